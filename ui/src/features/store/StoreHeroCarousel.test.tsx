import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { apiClient } from "../../api/client.ts";
import { StoreHeroCarousel } from "./StoreHeroCarousel.tsx";
import { HERO_AUTOPLAY_MS, HERO_STEP, type HeroTimer } from "./carousel.ts";
import type { Frames } from "./heroDriver.ts";
import type { CatalogContent } from "../../api/contents.ts";

const content = (i: number): CatalogContent => ({ id: i, slug: `oyun-${i}`, title: `Oyun ${i}` });

// The autoplay's steps wait here until the test runs them.
function manualTimer() {
  const pending = new Set<{ step: () => void; ms: number }>();
  const timer: HeroTimer = {
    start(step, ms) {
      const entry = { step, ms };
      pending.add(entry);
      return () => pending.delete(entry);
    },
  };
  const runDue = () =>
    act(() => {
      for (const entry of [...pending]) {
        pending.delete(entry);
        entry.step();
      }
    });
  return { timer, pending, runDue };
}

afterEach(() => vi.restoreAllMocks());

describe("StoreHeroCarousel autoplay", () => {
  it("steps on its timer, rests while the pointer is over it and starts again after", async () => {
    vi.spyOn(apiClient, "get").mockResolvedValue([1, 2, 3].map(content));
    const clock = manualTimer();
    render(<StoreHeroCarousel onNavigate={vi.fn()} timer={clock.timer} />);
    const hero = await screen.findByTestId("store-hero");
    await act(async () => {});
    expect(hero.dataset.active).toBe("0");
    expect(hero.dataset.autoplay).toBe("on");
    expect([...clock.pending].map((e) => e.ms)).toEqual([HERO_AUTOPLAY_MS]);

    await clock.runDue();
    expect(hero.dataset.active).toBe("1");
    expect(clock.pending.size).toBe(1); // the next step, from the new slide

    fireEvent.pointerEnter(hero);
    expect(hero.dataset.autoplay).toBe("resting");
    expect(clock.pending.size).toBe(0);
    await clock.runDue();
    expect(hero.dataset.active).toBe("1");

    fireEvent.pointerLeave(hero);
    expect(clock.pending.size).toBe(1);
    await clock.runDue();
    await clock.runDue();
    expect(hero.dataset.active).toBe("0"); // three slides: round to the first
  });

  it("at rest the cards nobody can see are not drawn, the others are", async () => {
    vi.spyOn(apiClient, "get").mockResolvedValue([1, 2, 3, 4, 5, 6].map(content));
    render(<StoreHeroCarousel onNavigate={vi.fn()} timer={manualTimer().timer} />);
    await screen.findByTestId("store-hero");
    await act(async () => {});
    const cards = screen.getAllByTestId("hero-card");
    // Offsets 0, 1, 2, 3, −2, −1: only the centre and its two neighbours can be seen.
    expect(cards.map((c) => c.style.visibility)).toEqual([
      "visible",
      "visible",
      "hidden",
      "hidden",
      "hidden",
      "visible",
    ]);
  });

  it("a key press springs the cards to the next slide in frames of their own, then rests", async () => {
    vi.spyOn(apiClient, "get").mockResolvedValue([1, 2, 3, 4, 5, 6].map(content));
    // The hero's frames come only when the test runs them.
    let clock = 0;
    let waiting: ((now: number) => void)[] = [];
    const frames: Frames = {
      request: (step) => waiting.push(step),
      cancel: () => {},
      now: () => clock,
    };
    const runFrame = () =>
      act(() => {
        clock += 1000 / 60;
        const due = waiting;
        waiting = [];
        for (const step of due) step(clock);
      });
    render(<StoreHeroCarousel onNavigate={vi.fn()} timer={manualTimer().timer} frames={frames} />);
    const hero = await screen.findByTestId("store-hero");
    await act(async () => {});
    const cards = screen.getAllByTestId("hero-card");
    expect(waiting).toHaveLength(0);

    fireEvent.keyDown(window, { key: "ArrowRight" });
    await act(async () => {});
    expect(hero.dataset.active).toBe("1");
    let count = 0;
    while (waiting.length > 0 && count < 600) {
      await runFrame();
      count++;
    }
    expect(count).toBeGreaterThan(10); // it moved over frames, not in one jump
    expect(cards[1].style.transform).toBe("translateX(0px) scale(1)");
    expect(cards[0].style.transform).toBe(`translateX(${-HERO_STEP}px) scale(0.85)`);
    expect(cards[1].dataset.centred).toBe("true");
    expect(cards[0].dataset.centred).toBe("false");
    // Offsets −1, 0, 1, 2, 3, −2: the card that came round the back is not drawn.
    expect(cards.map((c) => c.style.visibility)).toEqual([
      "visible",
      "visible",
      "visible",
      "hidden",
      "hidden",
      "hidden",
    ]);
  });
});

import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { apiClient } from "../../api/client.ts";
import { StoreHeroCarousel } from "./StoreHeroCarousel.tsx";
import { HERO_AUTOPLAY_MS, type HeroTimer } from "./carousel.ts";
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
});

import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { apiClient } from "../../api/client.ts";
import { StorePage } from "./StorePage.tsx";
import type { CatalogContent, FilterOption } from "../../api/contents.ts";

const settle = () => act(async () => {});
// The wide sidebar opens while the pointer is over it.
const openFilters = () => fireEvent.mouseEnter(screen.getByTestId("filter-sidebar"));

const GENRES: FilterOption[] = [
  { id: 1, name: "Aksiyon", _count: { contents: 3 } },
  { id: 2, name: "Macera", _count: { contents: 1 } },
  { id: 3, name: "Rol Yapma", _count: { contents: 2 } },
  { id: 7, name: "Simülasyon", _count: { contents: 0 } },
];
const TAGS: FilterOption[] = [{ id: 4, name: "İkili Oyun", _count: { contents: 1 } }];

const content = (i: number, extra: Partial<CatalogContent> = {}): CatalogContent => ({
  id: i,
  slug: `oyun-${i}`,
  title: `Oyun ${i}`,
  genres: [{ genre: { id: 1, name: "Aksiyon" } }],
  ...extra,
});
const CATALOG = Array.from({ length: 10 }, (_, i) => content(i + 1));

// Answers by path; a path listed in `held` waits until released.
function serve(lists: Record<string, unknown> = {}) {
  const held = new Map<string, (v: unknown) => void>();
  const holdNext = new Set<string>();
  const get = vi.spyOn(apiClient, "get").mockImplementation(async (path: string) => {
    if (path.startsWith("/admin/genres")) return GENRES;
    if (path.startsWith("/admin/tags")) return TAGS;
    if (holdNext.has(path)) {
      holdNext.delete(path);
      return new Promise((resolve) => held.set(path, resolve));
    }
    return lists[path] ?? CATALOG;
  });
  return {
    get,
    hold: (path: string) => holdNext.add(path),
    release: (path: string, value: unknown) => act(async () => held.get(path)?.(value)),
    filterCalls: () =>
      get.mock.calls.map(([p]) => p).filter((p) => p.startsWith("/contents/filter")),
  };
}

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => vi.useRealTimers());

describe("StorePage", () => {
  it("asks for the filter lists once and the catalogue at mount", async () => {
    const s = serve();
    render(<StorePage onNavigate={vi.fn()} />);
    await settle();
    expect(s.get).toHaveBeenCalledWith("/admin/genres?lang=tr");
    expect(s.get).toHaveBeenCalledWith("/admin/tags?lang=tr");
    // hero, spotlight and grid each ask once
    expect(s.filterCalls()).toEqual([
      "/contents/filter?lang=tr",
      "/contents/filter?lang=tr",
      "/contents/filter?lang=tr",
    ]);
  });

  it("the hero shows six slides, the spotlight eight, the grid the whole answer", async () => {
    serve();
    render(<StorePage onNavigate={vi.fn()} />);
    await settle();
    expect(screen.getAllByTestId("hero-card")).toHaveLength(6);
    expect(screen.getAllByTestId("spotlight-item")).toHaveLength(8);
    expect(within(screen.getByTestId("content-grid")).getAllByTestId("content-card")).toHaveLength(
      10,
    );
  });

  it("two genres: ids in the order chosen, names in the list's order, and only the latest answer", async () => {
    const s = serve({
      "/contents/filter?lang=tr&genreIds=3": [content(30)],
      "/contents/filter?lang=tr&genreIds=3%2C1": [content(31), content(13)],
    });
    render(<StorePage onNavigate={vi.fn()} />);
    await settle();
    expect(screen.getByTestId("grid-title").textContent).toBe("Tüm İçerikler");
    openFilters();

    s.hold("/contents/filter?lang=tr&genreIds=3");
    fireEvent.click(screen.getByRole("button", { name: /Rol Yapma/ }));
    expect(screen.getByText("İçerikler Yükleniyor")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /Aksiyon/ }));
    await settle();
    expect(screen.getByTestId("grid-title").textContent).toBe("Aksiyon, Rol Yapma Oyunları");
    expect(s.filterCalls().slice(-2)).toEqual([
      "/contents/filter?lang=tr&genreIds=3",
      "/contents/filter?lang=tr&genreIds=3%2C1",
    ]);
    // The slow answer for the first selection arrives last and is dropped.
    await s.release("/contents/filter?lang=tr&genreIds=3", [content(99)]);
    const grid = screen.getByTestId("content-grid");
    expect(within(grid).queryByText("Oyun 99")).toBeNull();
    expect(within(grid).getByText("Oyun 31")).toBeTruthy();

    // A tag narrows the list but leaves the title alone.
    fireEvent.click(screen.getByRole("button", { name: /İkili Oyun/ }));
    await settle();
    expect(s.filterCalls().at(-1)).toBe("/contents/filter?lang=tr&genreIds=3%2C1&tagIds=4");
    expect(screen.getByTestId("grid-title").textContent).toBe("Aksiyon, Rol Yapma Oyunları");
  });

  it("a failed list keeps the previous one", async () => {
    const s = serve();
    render(<StorePage onNavigate={vi.fn()} />);
    await settle();
    s.get.mockRejectedValueOnce(new Error("503"));
    openFilters();
    fireEvent.click(screen.getByRole("button", { name: /Macera/ }));
    await settle();
    expect(within(screen.getByTestId("content-grid")).getAllByTestId("content-card")).toHaveLength(
      10,
    );
    expect(console.error).toHaveBeenCalledWith(
      "Failed to fetch filtered contents:",
      expect.any(Error),
    );
  });

  it("an empty answer shows the empty box", async () => {
    serve({ "/contents/filter?lang=tr&genreIds=7": [] });
    render(<StorePage onNavigate={vi.fn()} />);
    await settle();
    openFilters();
    fireEvent.click(screen.getByRole("button", { name: /Simülasyon/ }));
    await settle();
    expect(screen.getByText("Bu kriterlere uygun içerik bulunamadı.")).toBeTruthy();
  });
});

describe("FilterMultiSelect in the sidebar", () => {
  it("hides a zero count, searches in Turkish lower case, and says when nothing matches", async () => {
    serve();
    render(<StorePage onNavigate={vi.fn()} />);
    await settle();
    openFilters();
    const sim = screen.getByRole("button", { name: /Simülasyon/ });
    expect(sim.textContent).toBe("Simülasyon");
    expect(screen.getByRole("button", { name: /Aksiyon/ }).textContent).toBe("Aksiyon3");

    const tagSearch = screen.getByPlaceholderText("Etiketler ara...");
    fireEvent.change(tagSearch, { target: { value: "iki" } });
    expect(screen.getByRole("button", { name: /İkili Oyun/ })).toBeTruthy();
    fireEvent.change(tagSearch, { target: { value: "zzz" } });
    expect(screen.getByText("Sonuç bulunamadı")).toBeTruthy();
  });
});

describe("ContentCard", () => {
  it("without genres reads Genç; hovering plays the clip from the start, leaving rewinds it", async () => {
    const play = vi.spyOn(HTMLMediaElement.prototype, "play").mockResolvedValue();
    const pause = vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => {});
    const onNavigate = vi.fn();
    serve({
      "/contents/filter?lang=tr": [
        content(1, {
          genres: [],
          movies: [{ webm480: "movies/a-480.webm", webmMax: "movies/a.webm" }],
        }),
      ],
    });
    render(<StorePage onNavigate={onNavigate} />);
    await settle();
    const card = within(screen.getByTestId("content-grid")).getByTestId("content-card");
    expect(within(card).getByText("Genç")).toBeTruthy();
    // No clip element, and so no player, before the first hover.
    expect(within(card).queryByTestId("card-preview")).toBeNull();

    play.mockClear();
    fireEvent.mouseEnter(within(card).getByRole("button", { name: "Oyun 1" }));
    await settle();
    const video = within(card).getByTestId("card-preview") as HTMLVideoElement;
    expect(video.getAttribute("src")).toBe("http://localhost:3001/movies/a-480.webm");
    expect(play).toHaveBeenCalledTimes(1);
    fireEvent.mouseLeave(within(card).getByRole("button", { name: "Oyun 1" }));
    await settle();
    expect(pause).toHaveBeenCalled();
    expect(video.currentTime).toBe(0);
    // It fades out, then lets its player go; a fade of another property keeps it.
    const faded = (propertyName: string) =>
      act(() => {
        // jsdom has no TransitionEvent.
        video.dispatchEvent(
          Object.assign(new Event("transitionend", { bubbles: true }), { propertyName }),
        );
      });
    faded("transform");
    expect(within(card).getByTestId("card-preview")).toBe(video);
    faded("opacity");
    expect(within(card).queryByTestId("card-preview")).toBeNull();

    fireEvent.click(within(card).getByRole("button", { name: "Oyun 1" }));
    expect(onNavigate).toHaveBeenCalledWith("oyun-1");
  });

  it("the detailed list has the action button as its only way in", async () => {
    const onNavigate = vi.fn();
    serve({ "/contents/filter?lang=tr": [content(1, { versions: [{ id: 1, projects: [] }] })] });
    render(<StorePage onNavigate={onNavigate} />);
    await settle();
    fireEvent.click(screen.getByTitle("Detaylı Liste"));
    const card = within(screen.getByTestId("content-grid")).getByTestId("content-card");
    fireEvent.click(within(card).getByText("Oyun 1"));
    expect(onNavigate).not.toHaveBeenCalled();
    fireEvent.click(within(card).getByRole("button", { name: "TEKLİF VER" }));
    expect(onNavigate).toHaveBeenCalledWith("oyun-1");
  });
});

describe("hero autoplay", () => {
  it("goes on after 5 s, rests while the pointer is over it, and follows the arrow keys", async () => {
    vi.useFakeTimers();
    serve();
    render(<StorePage onNavigate={vi.fn()} />);
    await settle();
    const hero = screen.getByTestId("store-hero");
    expect(hero.dataset.active).toBe("0");
    await act(async () => vi.advanceTimersByTime(4999));
    expect(hero.dataset.active).toBe("0");
    await act(async () => vi.advanceTimersByTime(1));
    expect(hero.dataset.active).toBe("1");

    fireEvent.pointerEnter(hero);
    await act(async () => vi.advanceTimersByTime(20000));
    expect(hero.dataset.active).toBe("1");
    fireEvent.pointerLeave(hero);
    await act(async () => vi.advanceTimersByTime(5000));
    expect(hero.dataset.active).toBe("2");

    fireEvent.keyDown(window, { key: "ArrowLeft" });
    fireEvent.keyDown(window, { key: "ArrowLeft" });
    fireEvent.keyDown(window, { key: "ArrowLeft" });
    await settle();
    expect(hero.dataset.active).toBe("5"); // cyclic
    // Typing in a search field does not turn the carousel.
    openFilters();
    fireEvent.keyDown(screen.getByPlaceholderText("Türler ara..."), { key: "ArrowRight" });
    expect(hero.dataset.active).toBe("5");
  });

  it("rests while the window is minimised and starts its 5 s again when it is back", async () => {
    vi.useFakeTimers();
    serve();
    render(<StorePage onNavigate={vi.fn()} />);
    await settle();
    const hero = screen.getByTestId("store-hero");
    await act(async () => vi.advanceTimersByTime(3000));
    setPageHidden(true);
    await act(async () => vi.advanceTimersByTime(20000));
    expect(hero.dataset.active).toBe("0");
    setPageHidden(false);
    await act(async () => vi.advanceTimersByTime(4999));
    expect(hero.dataset.active).toBe("0");
    await act(async () => vi.advanceTimersByTime(1));
    expect(hero.dataset.active).toBe("1");
  });
});

// The page as minimised (hidden) or shown again, as the web view reports it.
function setPageHidden(hidden: boolean) {
  Object.defineProperty(document, "visibilityState", {
    configurable: true,
    get: () => (hidden ? "hidden" : "visible"),
  });
  act(() => {
    document.dispatchEvent(new Event("visibilitychange"));
  });
}

// An IntersectionObserver whose reports the test gives: `report(true)` brings every observed
// element into view.
function fakeIntersection() {
  const observed = new Set<{ element: Element; callback: IntersectionObserverCallback }>();
  class Observer {
    constructor(private callback: IntersectionObserverCallback) {}
    observe(element: Element) {
      observed.add({ element, callback: this.callback });
    }
    disconnect() {
      for (const o of observed) if (o.callback === this.callback) observed.delete(o);
    }
    unobserve() {}
    takeRecords() {
      return [];
    }
  }
  vi.stubGlobal("IntersectionObserver", Observer);
  return (isIntersecting: boolean) =>
    act(() => {
      for (const o of observed)
        o.callback(
          [{ target: o.element, isIntersecting } as IntersectionObserverEntry],
          {} as IntersectionObserver,
        );
    });
}

describe("spotlight video", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    setPageHidden(false);
  });

  it("exists only in view, plays only while the window is shown, resumes where it was; the pause button still rules", async () => {
    const report = fakeIntersection();
    // What was last asked of each video element, and how often it was told to play.
    const asked = new Map<HTMLMediaElement, string>();
    const plays = new Map<HTMLMediaElement, number>();
    vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(function (
      this: HTMLMediaElement,
    ) {
      asked.set(this, "play");
      plays.set(this, (plays.get(this) ?? 0) + 1);
      return Promise.resolve();
    });
    vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(function (
      this: HTMLMediaElement,
    ) {
      asked.set(this, "pause");
    });
    serve({
      "/contents/filter?lang=tr": [
        content(1, { movies: [{ id: 9, webm480: "movies/a-480.webm", webmMax: "" }] }),
      ],
    });
    render(<StorePage onNavigate={vi.fn()} />);
    await settle();
    const clip = () => screen.queryByTestId("spotlight-video") as HTMLVideoElement | null;
    // Below the fold at first: no element, so no player.
    expect(clip()).toBeNull();
    report(true);
    const video = clip()!;
    expect(video.hasAttribute("autoplay")).toBe(false);
    expect(asked.get(video)).toBe("play");
    // Scrolled away it lets its player go, and comes back where it stopped.
    video.currentTime = 4.5;
    report(false);
    expect(clip()).toBeNull();
    expect(asked.get(video)).toBe("play");
    report(true);
    const again = clip()!;
    expect(again).not.toBe(video);
    expect(again.currentTime).toBe(4.5);
    expect(asked.get(again)).toBe("play");
    // Minimised, it waits where it is.
    setPageHidden(true);
    expect(clip()).toBe(again);
    expect(asked.get(again)).toBe("pause");
    setPageHidden(false);
    expect(asked.get(again)).toBe("play");
    expect(plays.get(again)).toBe(2);
    // Paused by the user: coming back into view does not start it.
    fireEvent.click(screen.getByRole("button", { name: "Duraklat" }));
    expect(asked.get(again)).toBe("pause");
    report(false);
    report(true);
    const third = clip()!;
    expect(asked.get(third)).toBe("pause");
    expect(plays.get(third) ?? 0).toBe(0);
  });
});

import { describe, expect, it } from "vitest";
import {
  dockPanel,
  dockPoppedOutPanel,
  dragSize,
  fitBottomHeight,
  fitSideWidths,
  MIN_CENTER_WIDTH,
  popOutPanel,
  RESIZE_BAR,
  setActivePanel,
  type Layout,
} from "./layoutOps.ts";

const layout = (): Layout => ({
  left: { panels: ["A"], size: 350, isVisible: true, activePanelId: "A" },
  right: { panels: ["M"], size: 450, isVisible: false, activePanelId: "M" },
  bottom: { panels: ["R", "K", "X"], size: 300, isVisible: true, activePanelId: "K" },
  center: { panels: ["V"], size: 0, isVisible: false, activePanelId: "V" },
});

describe("dockPanel", () => {
  it("moves a panel, makes it active and the target visible", () => {
    const before = layout();
    const next = dockPanel(before, "K", "right");
    expect(next.bottom).toMatchObject({ panels: ["R", "X"], activePanelId: "X" });
    expect(next.right).toMatchObject({ panels: ["M", "K"], activePanelId: "K", isVisible: true });
    expect(before.bottom.panels).toEqual(["R", "K", "X"]); // a copy, never the old record
  });

  it("moves a panel dropped on its own zone to the end", () => {
    expect(dockPanel(layout(), "R", "bottom").bottom).toMatchObject({
      panels: ["K", "X", "R"],
      activePanelId: "R",
    });
  });

  it("leaves the centre's visibility alone; an emptied zone has no active panel", () => {
    const next = dockPanel(layout(), "A", "center");
    expect(next.center).toMatchObject({ panels: ["V", "A"], isVisible: false });
    expect(next.left).toMatchObject({ panels: [], activePanelId: null });
  });
});

describe("pop out and dock back", () => {
  it("takes the bottom zone's active panel out and puts it back at its index", () => {
    const out = popOutPanel(layout(), [], "K");
    expect(out.layout.bottom).toMatchObject({ panels: ["R", "X"], activePanelId: "R" });
    expect(out.popped).toEqual([{ panelId: "K", originalZone: "bottom", originalIndex: 1 }]);
    const back = dockPoppedOutPanel(setActivePanel(out.layout, "bottom", "X"), out.popped, "K");
    expect(back.layout.bottom).toMatchObject({ panels: ["R", "K", "X"], activePanelId: "K" });
    expect(back.popped).toEqual([]);
  });

  it("does nothing for a panel already out or in no zone", () => {
    const out = popOutPanel(layout(), [], "K");
    expect(popOutPanel(out.layout, out.popped, "K")).toEqual(out);
    const none = popOutPanel(layout(), [], "NOPE");
    expect(none.popped).toEqual([]);
  });

  it("an unknown zone changes nothing", () => {
    const l = layout();
    expect(setActivePanel(l, "top", "A")).toBe(l);
  });
});

describe("resizing", () => {
  it.each<["left" | "right" | "bottom", number, number, number | null]>([
    ["left", 350, 50, 400],
    ["right", 450, 50, 400],
    ["bottom", 300, -100, 400],
    ["left", 200, -50, null], // 150 is not more than 150
    ["left", 200, -49, 151],
    ["right", 700, -100, null], // 800 is not less than 800
    ["bottom", 700, -99, 799],
  ])("%s from %d by %d", (zone, start, delta, size) => {
    expect(dragSize(zone, start, delta)).toBe(size);
  });

  it.each([
    [800, 350, 450],
    [1440, 350, 450],
    [1000, 350, 450],
    [769, 350, 450],
  ])("at %d px the centre keeps its minimum", (width, left, right) => {
    const fitted = fitSideWidths(width, left, right);
    expect(width - fitted.left - fitted.right - 2 * RESIZE_BAR).toBeGreaterThanOrEqual(
      MIN_CENTER_WIDTH,
    );
    if (width - left - right - 2 * RESIZE_BAR >= MIN_CENTER_WIDTH)
      expect(fitted).toEqual({ left, right });
  });

  it("gives only drawn zones their width", () => {
    expect(fitSideWidths(800, 350, null)).toEqual({ left: 350, right: 0 });
  });
});

describe("the bottom zone on a low window", () => {
  it.each([
    // window height, set size, drawn size
    [900, 300, 300], // room enough
    [600, 300, 236], // the zones above keep 360 pixels and the bar
    [480, 300, 151], // never below what a resize accepts
    [600, 120, 120], // a small zone stays as set
    [0, 300, 300], // not measured yet
  ])("at %i pixels a bottom zone of %i is drawn %i high", (height, size, drawn) => {
    expect(fitBottomHeight(height, size)).toBe(drawn);
  });
});

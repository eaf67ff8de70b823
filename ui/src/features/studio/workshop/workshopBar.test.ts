import { describe, expect, it } from "vitest";
import {
  TOAST_GAP,
  TOAST_MAX_WIDTH,
  TOAST_MIN_WIDTH,
  WORKSHOP_TITLE_LEFT,
  toastRegion,
  toastSlots,
} from "./workshopBar.ts";

describe("toasts in the workshop's bar", () => {
  it.each([
    // window width, the region's left edge, its width
    [800, WORKSHOP_TITLE_LEFT + 200 + 16, 800 - 12 - 288],
    [1440, WORKSHOP_TITLE_LEFT + 520 + 16, 1440 - 12 - 608],
    // Narrower than the title's rule: the title takes no room of its own.
    [360, WORKSHOP_TITLE_LEFT + 16, 360 - 12 - 88],
  ])("at %i px the free part starts right of the title's widest", (vw, left, width) => {
    expect(toastRegion(vw)).toEqual({ left, width });
  });

  it.each([
    ["one toast, at its widest", 500, 1, { shown: 1, width: TOAST_MAX_WIDTH }],
    ["two side by side at 800 × 600", 500, 2, { shown: 2, width: 246 }],
    ["a third waits at 800 × 600: the newest two show", 500, 3, { shown: 2, width: 246 }],
    ["three side by side at 1440 × 900", 820, 3, { shown: 3, width: 268 }],
    ["a window too narrow for two shows one", 300, 2, { shown: 1, width: 300 }],
    ["none", 500, 0, { shown: 0, width: 0 }],
  ])("%s", (_, region, count, expected) => {
    expect(toastSlots(region, count)).toEqual(expected);
  });

  it("shown toasts always fit the region side by side, each at least readable width", () => {
    for (let region = TOAST_MIN_WIDTH; region <= 1600; region += 7) {
      for (let count = 1; count <= 6; count++) {
        const { shown, width } = toastSlots(region, count);
        expect(shown).toBeGreaterThanOrEqual(1);
        expect(shown * width + (shown - 1) * TOAST_GAP).toBeLessThanOrEqual(region);
        expect(width).toBeGreaterThanOrEqual(Math.min(TOAST_MIN_WIDTH, region));
      }
    }
  });
});

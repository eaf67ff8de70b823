// The workshop's title bar, which takes the frame's toasts (the workshop hides the frame's
// header): the studio's floating menu button at its left end, the title after it, and the
// rest free of controls. Toasts stand side by side there, as many as fit readably, the newest
// ones; a toast's text may take two lines.
export const WORKSHOP_BAR_HEIGHT = 64;
// Where the title starts: right of the studio's floating menu button.
export const WORKSHOP_TITLE_LEFT = 72;
// The title's widest, as CSS (it is cut with an ellipsis beyond).
export const WORKSHOP_TITLE_MAX = "calc(50vw - 200px)";
export const TOAST_GAP = 8;
export const TOAST_EDGE = 12;
export const TOAST_MIN_WIDTH = 200;
export const TOAST_MAX_WIDTH = 340;

// The free part of the bar for a window `viewportWidth` pixels wide: from a little after the
// title's widest right end to a little before the window's edge.
export function toastRegion(viewportWidth: number): { left: number; width: number } {
  const left = WORKSHOP_TITLE_LEFT + Math.max(0, viewportWidth / 2 - 200) + 16;
  return { left, width: Math.max(0, viewportWidth - TOAST_EDGE - left) };
}

// How many of `count` toasts the region shows (the newest ones) and how wide each is.
export function toastSlots(regionWidth: number, count: number): { shown: number; width: number } {
  if (count <= 0) return { shown: 0, width: 0 };
  const fit = Math.max(1, Math.floor((regionWidth + TOAST_GAP) / (TOAST_MIN_WIDTH + TOAST_GAP)));
  const shown = Math.min(count, fit);
  const width = Math.min(TOAST_MAX_WIDTH, (regionWidth - TOAST_GAP * (shown - 1)) / shown);
  return { shown, width: Math.max(0, Math.floor(width)) };
}

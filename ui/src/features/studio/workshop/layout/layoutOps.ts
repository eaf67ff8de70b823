// The dockable layout's operations on plain records: each takes the layout and gives a new one.
export type ZoneId = "left" | "right" | "bottom" | "center";
export const ZONES: ZoneId[] = ["left", "right", "bottom", "center"];

export interface LayoutZone {
  panels: string[];
  size: number;
  isVisible: boolean;
  activePanelId: string | null;
}
export type Layout = Record<ZoneId, LayoutZone>;

export interface PoppedOutPanelInfo {
  panelId: string;
  originalZone: ZoneId;
  originalIndex: number;
}

export const MIN_ZONE_SIZE = 150;
export const MAX_ZONE_SIZE = 800;
// What the centre keeps on a desktop window, however wide the side zones were set.
export const MIN_CENTER_WIDTH = 320;
export const RESIZE_BAR = 4;
// What the zones above the bottom one keep in height (the mixer's timeline lives there).
export const MIN_UPPER_HEIGHT = 360;

const copy = (layout: Layout): Layout => structuredClone(layout);
const isZone = (zone: string): zone is ZoneId => (ZONES as string[]).includes(zone);

export function emptyLayout(): Layout {
  const zone = (): LayoutZone => ({ panels: [], size: 0, isVisible: true, activePanelId: null });
  return { left: zone(), right: zone(), bottom: zone(), center: zone() };
}

export function zoneOf(layout: Layout, panelId: string): ZoneId | null {
  return ZONES.find((z) => layout[z].panels.includes(panelId)) ?? null;
}

export function dockPanel(layout: Layout, panelId: string, zone: ZoneId): Layout {
  const next = copy(layout);
  for (const z of ZONES) {
    const target = next[z];
    if (!target.panels.includes(panelId)) continue;
    target.panels = target.panels.filter((p) => p !== panelId);
    if (target.activePanelId === panelId) target.activePanelId = target.panels.at(-1) ?? null;
  }
  next[zone].panels.push(panelId);
  next[zone].activePanelId = panelId;
  if (zone !== "center") next[zone].isVisible = true;
  return next;
}

export function setActivePanel(layout: Layout, zone: string, panelId: string): Layout {
  if (!isZone(zone)) return layout;
  const next = copy(layout);
  next[zone].activePanelId = panelId;
  return next;
}

export function popOutPanel(
  layout: Layout,
  popped: PoppedOutPanelInfo[],
  panelId: string,
): { layout: Layout; popped: PoppedOutPanelInfo[] } {
  const zone = zoneOf(layout, panelId);
  if (zone === null || popped.some((p) => p.panelId === panelId)) return { layout, popped };
  const next = copy(layout);
  const from = next[zone];
  const originalIndex = from.panels.indexOf(panelId);
  from.panels.splice(originalIndex, 1);
  if (from.activePanelId === panelId) from.activePanelId = from.panels[0] ?? null;
  return { layout: next, popped: [...popped, { panelId, originalZone: zone, originalIndex }] };
}

export function dockPoppedOutPanel(
  layout: Layout,
  popped: PoppedOutPanelInfo[],
  panelId: string,
): { layout: Layout; popped: PoppedOutPanelInfo[] } {
  const info = popped.find((p) => p.panelId === panelId);
  if (!info) return { layout, popped };
  const next = copy(layout);
  const zone = next[info.originalZone];
  if (!zone.panels.includes(panelId)) {
    zone.panels.splice(Math.min(info.originalIndex, zone.panels.length), 0, panelId);
  }
  zone.activePanelId = panelId;
  return { layout: next, popped: popped.filter((p) => p.panelId !== panelId) };
}

export function resizeZone(layout: Layout, zone: ZoneId, size: number): Layout {
  const next = copy(layout);
  next[zone].size = size;
  return next;
}

// The size a resize drag gives, or null when it leaves the accepted range.
export function dragSize(zone: ZoneId, startSize: number, delta: number): number | null {
  const size = zone === "left" ? startSize + delta : startSize - delta;
  return size > MIN_ZONE_SIZE && size < MAX_ZONE_SIZE ? size : null;
}

// The widths the side zones are drawn at: as set, unless together they would leave the centre
// less than its minimum; then both give way in proportion.
export function fitSideWidths(
  width: number,
  left: number | null,
  right: number | null,
): { left: number; right: number } {
  const l = left ?? 0;
  const r = right ?? 0;
  const bars = (left !== null ? RESIZE_BAR : 0) + (right !== null ? RESIZE_BAR : 0);
  const room = Math.max(0, width - MIN_CENTER_WIDTH - bars);
  if (l + r <= room) return { left: l, right: r };
  const scale = room / (l + r);
  const fittedLeft = Math.floor(l * scale);
  return { left: fittedLeft, right: Math.floor(room - fittedLeft) };
}

// The height the bottom zone is drawn at: as set, unless it would leave the zones above less
// than their minimum on a low window; never below the smallest size a resize accepts.
export function fitBottomHeight(height: number, bottom: number): number {
  if (height <= 0) return bottom;
  const room = height - MIN_UPPER_HEIGHT - RESIZE_BAR;
  return Math.max(Math.min(bottom, MIN_ZONE_SIZE + 1), Math.min(bottom, room));
}

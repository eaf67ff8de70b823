// The line timeline's rules apart from wavesurfer: which lines get regions, how they look,
// and the wheel's zoom.
import type { MixingLine } from "./types.ts";

export const isVideoAssetLine = (line: MixingLine | null | undefined) =>
  typeof line?.videoSourceId === "string" && line.videoSourceId.startsWith("video-asset-");

const num = (v: unknown): number | null => {
  if (v === null || v === undefined || v === "") return null;
  const n = typeof v === "number" ? v : Number(v);
  return Number.isFinite(n) ? n : null;
};

export interface LineRegion {
  id: string;
  lineId: number;
  start: number;
  end: number;
}

export function regionsForLines(lines: MixingLine[]): LineRegion[] {
  const out: LineRegion[] = [];
  for (const line of lines) {
    if (isVideoAssetLine(line)) continue;
    const start = num(line.videoStartTime);
    if (start === null) continue;
    const end = num(line.videoEndTime);
    out.push({
      id: `line-${line.id}`,
      lineId: line.id,
      start,
      end: end !== null && end > start ? end : start + 0.5,
    });
  }
  return out;
}

export const startOf = (line: MixingLine) => num(line.videoStartTime);

export interface RegionLook {
  background: string;
  border: string;
  zIndex: number;
}

export function regionLook(lineId: number, currentId: number | null, hoveredId: number | null) {
  if (lineId === currentId)
    return { background: "rgba(168, 85, 247, 0.4)", border: "2px solid #c084fc", zIndex: 10 };
  if (lineId === hoveredId)
    return { background: "rgba(59, 130, 246, 0.4)", border: "2px solid #3b82f6", zIndex: 5 };
  return {
    background: "rgba(59, 130, 246, 0.1)",
    border: "1px solid rgba(59, 130, 246, 0.3)",
    zIndex: 1,
  };
}

export const MIN_TIMELINE_ZOOM = 10;
export const MAX_TIMELINE_ZOOM = 200;

export function wheelZoom(zoom: number, deltaY: number): number {
  return Math.min(MAX_TIMELINE_ZOOM, Math.max(MIN_TIMELINE_ZOOM, zoom - 0.1 * deltaY));
}

export const regionLabel = (line: MixingLine, start: number) =>
  `🎙️ ${line.character?.name || "Metin"} - ${start.toFixed(1)}s`;

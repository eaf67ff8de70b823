// The multitrack mixer's state as a pure reducer: everything the panel changes goes through
// `mixerReducer`, so the rules (trims, splits, drops, channels, effects) are testable alone.
// Ids come in with the actions, so the reducer itself never reads the clock.
export interface MixerTake {
  id: number | string;
  url: string;
  lineId: number | string;
  lineName: string;
  characterName: string;
  characterId: number | string | null;
  uploadedBy: string;
  duration: number;
}

export type EffectType = "reverb" | "delay" | "eq" | "compressor";
export interface MixerEffect {
  id: string;
  type: EffectType;
  label: string;
  isEnabled: boolean;
}

export interface MixerTrack {
  id: string;
  label: string;
  color: string;
  type: "dubbing";
  isMuted: boolean;
  effects: MixerEffect[];
}

export interface MixerClip {
  id: string;
  take: MixerTake;
  startTime: number;
  duration: number;
  trackId: string;
  offset: number;
  sourceDuration: number;
}

export type Tool = "cursor" | "cut";
export type ReferenceKey = "original" | "backing" | "vocal";

export interface MixerState {
  zoom: number;
  currentTime: number;
  totalDuration: number;
  isPlaying: boolean;
  playbackSpeed: number;
  activeTool: Tool;
  tracks: MixerTrack[];
  clips: MixerClip[];
  nextTrackNumber: number;
  selectedTrackId: string | null;
  draggedClipId: string | null;
  dragOffsetPx: number;
  dropTargetTrackId: string | null;
  referenceMutes: Record<ReferenceKey, boolean>;
  referenceDuration: number;
}

export const TRACK_COLORS = ["#a855f7", "#3b82f6", "#10b981", "#f59e0b", "#ef4444", "#ec4899"];
export const HEADER_WIDTH = 100;
export const TRACK_HEIGHT = 60;
export const STEM_ROW_HEIGHT = 52;
export const MIN_ZOOM = 20;
export const MAX_ZOOM = 200;
export const ZOOM_STEP = 20;
export const MAX_EFFECTS = 4;
export const SPEEDS = [1, 1.25, 1.5, 2, 0.5, 0.75];
export const MIN_CLIP = 0.1;

export const EFFECT_LABELS: Record<EffectType, string> = {
  reverb: "REVERB",
  delay: "DELAY",
  eq: "EQ",
  compressor: "COMPRESSOR",
};

export function initialMixerState(): MixerState {
  return {
    zoom: 100,
    currentTime: 0,
    totalDuration: 30,
    isPlaying: false,
    playbackSpeed: 1,
    activeTool: "cursor",
    tracks: [
      {
        id: "track-1",
        label: "A1",
        color: TRACK_COLORS[0],
        type: "dubbing",
        isMuted: false,
        effects: [],
      },
    ],
    clips: [],
    nextTrackNumber: 2,
    selectedTrackId: "track-1",
    draggedClipId: null,
    dragOffsetPx: 0,
    dropTargetTrackId: null,
    referenceMutes: { original: false, backing: false, vocal: false },
    referenceDuration: 0,
  };
}

export function totalDurationOf(clips: MixerClip[], referenceDuration: number): number {
  let end = referenceDuration;
  for (const c of clips) end = Math.max(end, c.startTime + c.duration);
  return Math.max(10, end + 2);
}

export type TrimEdge = "left" | "right";
export interface TrimStart {
  startTime: number;
  duration: number;
  offset: number;
}

export type MixerAction =
  | { type: "zoomIn" }
  | { type: "zoomOut" }
  | { type: "setCurrentTime"; time: number }
  | { type: "togglePlay" }
  | { type: "stopPlayback"; time: number }
  | { type: "cycleSpeed" }
  | { type: "setTool"; tool: Tool }
  | { type: "addTrack"; id: string }
  | { type: "removeTrack"; trackId: string }
  | { type: "selectTrack"; trackId: string }
  | { type: "toggleTrackMute"; trackId: string }
  | { type: "addEffect"; trackId: string; effectType: EffectType; id: string }
  | { type: "toggleEffect"; trackId: string; effectId: string }
  | { type: "removeEffect"; trackId: string; effectId: string }
  | { type: "dragStart"; clipId: string; offsetPx: number }
  | { type: "dragEnd" }
  | { type: "setDropTarget"; trackId: string | null }
  | { type: "dropClip"; clipId: string; trackId: string; x: number }
  | { type: "dropTake"; take: MixerTake; trackId: string; time: number; id: string }
  | { type: "clipAudioLoaded"; clipId: string; duration: number }
  | { type: "trim"; clipId: string; edge: TrimEdge; from: TrimStart; deltaSeconds: number }
  | { type: "split"; clipId: string; time: number }
  | { type: "removeClip"; clipId: string }
  | { type: "toggleReferenceMute"; key: ReferenceKey }
  | { type: "setReferenceDuration"; duration: number }
  | { type: "restore"; arrangement: MixerArrangement }
  | { type: "refreshTakes"; takes: MixerTake[] };

// Refused removals leave the state as it is; the panel tells the user.
export const canRemoveTrack = (s: MixerState) => s.tracks.length > 1;

const mapTrack = (s: MixerState, id: string, f: (t: MixerTrack) => MixerTrack): MixerState => ({
  ...s,
  tracks: s.tracks.map((t) => (t.id === id ? f(t) : t)),
});
const mapClip = (s: MixerState, id: string, f: (c: MixerClip) => MixerClip): MixerState => ({
  ...s,
  clips: s.clips.map((c) => (c.id === id ? f(c) : c)),
});

function step(s: MixerState, a: MixerAction): MixerState {
  switch (a.type) {
    case "zoomIn":
      return { ...s, zoom: Math.min(MAX_ZOOM, s.zoom + ZOOM_STEP) };
    case "zoomOut":
      return { ...s, zoom: Math.max(MIN_ZOOM, s.zoom - ZOOM_STEP) };
    case "setCurrentTime":
      return { ...s, currentTime: Math.max(0, a.time) };
    case "togglePlay":
      return { ...s, isPlaying: !s.isPlaying };
    case "stopPlayback":
      return { ...s, isPlaying: false, currentTime: Math.max(0, a.time) };
    case "cycleSpeed": {
      const i = SPEEDS.indexOf(s.playbackSpeed);
      return { ...s, playbackSpeed: SPEEDS[(i + 1) % SPEEDS.length] };
    }
    case "setTool":
      return { ...s, activeTool: a.tool };
    case "addTrack": {
      const n = s.nextTrackNumber;
      const track: MixerTrack = {
        id: a.id,
        label: `A${n}`,
        color: TRACK_COLORS[n % TRACK_COLORS.length],
        type: "dubbing",
        isMuted: false,
        effects: [],
      };
      return { ...s, tracks: [...s.tracks, track], nextTrackNumber: n + 1 };
    }
    case "removeTrack":
      if (!canRemoveTrack(s) || !s.tracks.some((t) => t.id === a.trackId)) return s;
      return {
        ...s,
        tracks: s.tracks.filter((t) => t.id !== a.trackId),
        clips: s.clips.filter((c) => c.trackId !== a.trackId),
        selectedTrackId: s.selectedTrackId === a.trackId ? null : s.selectedTrackId,
      };
    case "selectTrack":
      return { ...s, selectedTrackId: a.trackId };
    case "toggleTrackMute":
      return mapTrack(s, a.trackId, (t) => ({ ...t, isMuted: !t.isMuted }));
    case "addEffect":
      return mapTrack(s, a.trackId, (t) =>
        t.effects.length >= MAX_EFFECTS
          ? t
          : {
              ...t,
              effects: [
                ...t.effects,
                {
                  id: a.id,
                  type: a.effectType,
                  label: EFFECT_LABELS[a.effectType],
                  isEnabled: true,
                },
              ],
            },
      );
    case "toggleEffect":
      return mapTrack(s, a.trackId, (t) => ({
        ...t,
        effects: t.effects.map((e) =>
          e.id === a.effectId ? { ...e, isEnabled: !e.isEnabled } : e,
        ),
      }));
    case "removeEffect":
      return mapTrack(s, a.trackId, (t) => ({
        ...t,
        effects: t.effects.filter((e) => e.id !== a.effectId),
      }));
    case "dragStart":
      return { ...s, draggedClipId: a.clipId, dragOffsetPx: a.offsetPx };
    case "dragEnd":
      return { ...s, draggedClipId: null };
    case "setDropTarget":
      return { ...s, dropTargetTrackId: a.trackId };
    case "dropClip": {
      const moved = mapClip(s, a.clipId, (c) => ({
        ...c,
        trackId: a.trackId,
        startTime: Math.max(0, (a.x - s.dragOffsetPx) / s.zoom),
      }));
      return { ...moved, draggedClipId: null, dropTargetTrackId: null };
    }
    case "dropTake": {
      const clip: MixerClip = {
        id: a.id,
        take: a.take,
        startTime: Math.max(0, a.time),
        duration: a.take.duration || 1,
        trackId: a.trackId,
        offset: 0,
        sourceDuration: a.take.duration,
      };
      return { ...s, clips: [...s.clips, clip], draggedClipId: null, dropTargetTrackId: null };
    }
    case "clipAudioLoaded":
      return mapClip(s, a.clipId, (c) =>
        !c.sourceDuration && c.offset === 0 && Math.abs(a.duration - c.duration) > 0.1
          ? { ...c, duration: a.duration, sourceDuration: a.duration }
          : c,
      );
    case "trim":
      return mapClip(s, a.clipId, (c) => {
        if (a.edge === "right") {
          return { ...c, duration: Math.max(MIN_CLIP, a.from.duration + a.deltaSeconds) };
        }
        const startTime = Math.max(0, a.from.startTime + a.deltaSeconds);
        const shift = startTime - a.from.startTime;
        return {
          ...c,
          startTime,
          duration: Math.max(MIN_CLIP, a.from.duration - shift),
          offset: Math.max(0, a.from.offset + shift),
        };
      });
    case "split": {
      const c = s.clips.find((x) => x.id === a.clipId);
      if (!c || !(a.time > c.startTime && a.time < c.startTime + c.duration)) return s;
      const cut = a.time - c.startTime;
      const first: MixerClip = { ...c, id: `${c.id}-1`, duration: cut };
      const second: MixerClip = {
        ...c,
        id: `${c.id}-2`,
        startTime: a.time,
        duration: c.startTime + c.duration - a.time,
        offset: c.offset + cut,
      };
      return { ...s, clips: [...s.clips.filter((x) => x.id !== c.id), first, second] };
    }
    case "removeClip":
      return { ...s, clips: s.clips.filter((c) => c.id !== a.clipId) };
    case "toggleReferenceMute":
      return {
        ...s,
        referenceMutes: { ...s.referenceMutes, [a.key]: !s.referenceMutes[a.key] },
      };
    case "setReferenceDuration":
      return { ...s, referenceDuration: a.duration };
    case "restore":
      return {
        ...s,
        tracks: a.arrangement.tracks,
        clips: a.arrangement.clips,
        nextTrackNumber: a.arrangement.nextTrackNumber,
        zoom: a.arrangement.zoom,
        selectedTrackId: a.arrangement.tracks.some((t) => t.id === s.selectedTrackId)
          ? s.selectedTrackId
          : (a.arrangement.tracks[0]?.id ?? null),
      };
    case "refreshTakes": {
      // Restored clips carry the takes of an earlier run; the current ones have this run's URLs.
      const fresh = new Map(a.takes.map((t) => [`${t.lineId}/${t.id}`, t]));
      let changed = false;
      const clips = s.clips.map((c) => {
        const t = fresh.get(`${c.take.lineId}/${c.take.id}`);
        if (!t || t.url === c.take.url) return c;
        changed = true;
        return { ...c, take: { ...c.take, url: t.url } };
      });
      return changed ? { ...s, clips } : s;
    }
  }
}

export function mixerReducer(s: MixerState, a: MixerAction): MixerState {
  const next = step(s, a);
  if (next === s) return s;
  if (next.clips !== s.clips || next.referenceDuration !== s.referenceDuration) {
    return { ...next, totalDuration: totalDurationOf(next.clips, next.referenceDuration) };
  }
  return next;
}

// The part of the state that "Kaydet" keeps: what the user laid out.
export interface MixerArrangement {
  version: 1;
  tracks: MixerTrack[];
  clips: MixerClip[];
  nextTrackNumber: number;
  zoom: number;
}

export const arrangementKey = (projectId: number | string) => `kavrin_mixer_${projectId}`;

// `localPrefix`: the page's local-file URL base, which holds a secret of the run; such URLs
// are not kept (the clip gets its take's URL again when the take is shown).
export function arrangementOf(s: MixerState, localPrefix?: string): MixerArrangement {
  return {
    version: 1,
    tracks: s.tracks,
    clips: localPrefix
      ? s.clips.map((c) =>
          c.take.url.startsWith(localPrefix) ? { ...c, take: { ...c.take, url: "" } } : c,
        )
      : s.clips,
    nextTrackNumber: s.nextTrackNumber,
    zoom: s.zoom,
  };
}

const isObj = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);
const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

// A stored arrangement is read back only when its shape holds; anything else is dropped.
export function parseArrangement(text: string | null): MixerArrangement | null {
  if (!text) return null;
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isObj(v) || v.version !== 1 || !Array.isArray(v.tracks) || !Array.isArray(v.clips))
    return null;
  if (!isNum(v.nextTrackNumber) || !isNum(v.zoom)) return null;
  const tracks = v.tracks.filter(
    (t): t is MixerTrack =>
      isObj(t) &&
      typeof t.id === "string" &&
      typeof t.label === "string" &&
      Array.isArray(t.effects),
  );
  if (tracks.length === 0) return null;
  const ids = new Set(tracks.map((t) => t.id));
  const clips = v.clips.filter(
    (c): c is MixerClip =>
      isObj(c) &&
      typeof c.id === "string" &&
      isObj(c.take) &&
      typeof (c.take as { url?: unknown }).url === "string" &&
      ids.has(c.trackId as string) &&
      isNum(c.startTime) &&
      isNum(c.duration) &&
      isNum(c.offset),
  );
  return {
    version: 1,
    tracks,
    clips,
    nextTrackNumber: v.nextTrackNumber,
    zoom: Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, v.zoom)),
  };
}

// "1:15.4" for 75.46 s.
export function formatClock(seconds: number): string {
  const s = Math.max(0, seconds);
  const m = Math.floor(s / 60);
  const rest = s - m * 60;
  const whole = Math.floor(rest);
  const tenths = Math.floor((rest - whole) * 10 + 1e-9);
  return `${m}:${String(whole).padStart(2, "0")}.${tenths}`;
}

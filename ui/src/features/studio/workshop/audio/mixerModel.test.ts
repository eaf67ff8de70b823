import { describe, expect, it } from "vitest";
import {
  arrangementOf,
  formatClock,
  initialMixerState,
  mixerReducer,
  parseArrangement,
  totalDurationOf,
  type MixerAction,
  type MixerClip,
  type MixerState,
  type MixerTake,
} from "./mixerModel.ts";

const take: MixerTake = {
  id: 907,
  url: "http://localhost:3001/t.wav",
  lineId: 41,
  lineName: "Line 41",
  characterName: "Guard",
  characterId: 3,
  uploadedBy: "demo",
  duration: 0,
};
const run = (actions: MixerAction[], from: MixerState = initialMixerState()) =>
  actions.reduce(mixerReducer, from);
const clip = (over: Partial<MixerClip> = {}): MixerClip => ({
  id: "c",
  take,
  startTime: 0,
  duration: 4,
  trackId: "track-1",
  offset: 0,
  sourceDuration: 4,
  ...over,
});
const withClips = (...clips: MixerClip[]): MixerState => ({ ...initialMixerState(), clips });

describe("mixer reducer", () => {
  it("splitting a 4 s clip at 1.5 s gives 1.5 s and 2.5 s, the second with offset 1.5", () => {
    const s = run(
      [
        { type: "split", clipId: "c", time: 1.5 },
        { type: "clipAudioLoaded", clipId: "c-1", duration: 4 },
        { type: "clipAudioLoaded", clipId: "c-2", duration: 4 },
      ],
      withClips(clip()),
    );
    expect(s.clips.map((c) => [c.id, c.startTime, c.duration, c.offset])).toEqual([
      ["c-1", 0, 1.5, 0],
      ["c-2", 1.5, 2.5, 1.5],
    ]);
  });

  it.each([0, 4, -1, 5])("a split at %s (outside the open interval) changes nothing", (t) => {
    const s = withClips(clip());
    expect(mixerReducer(s, { type: "split", clipId: "c", time: t })).toBe(s);
  });

  it("a dropped take starts 1 s long and takes its decoded length once", () => {
    const s = run([
      { type: "dropTake", take, trackId: "track-1", time: -2, id: "clip-1" },
      { type: "clipAudioLoaded", clipId: "clip-1", duration: 3.2 },
      { type: "clipAudioLoaded", clipId: "clip-1", duration: 9 },
    ]);
    expect(s.clips[0]).toMatchObject({ startTime: 0, duration: 3.2, sourceDuration: 3.2 });
    expect(s.dropTargetTrackId).toBeNull();
  });

  it.each([
    [
      "left past the right edge leaves 0.1 s",
      "left",
      10,
      { startTime: 12, duration: 0.1, offset: 10 },
    ],
    ["left before 0 clamps at 0", "left", -5, { startTime: 0, duration: 6, offset: 0 }],
    ["left inwards moves start and offset", "left", 1, { startTime: 3, duration: 3, offset: 1 }],
    ["right may outgrow the source", "right", 3, { startTime: 2, duration: 7, offset: 0 }],
    ["right below 0.1 stops at 0.1", "right", -9, { startTime: 2, duration: 0.1, offset: 0 }],
  ] as const)("trim %s", (_n, edge, d, expected) => {
    const c = clip({ startTime: 2 });
    const s = mixerReducer(withClips(c), {
      type: "trim",
      clipId: "c",
      edge,
      from: { startTime: 2, duration: 4, offset: 0 },
      deltaSeconds: d,
    });
    expect(s.clips[0]).toMatchObject(expected);
  });

  it("moving a clip honours the noted pointer offset and the zoom", () => {
    const s = run(
      [
        { type: "dragStart", clipId: "c", offsetPx: 50 },
        { type: "dropClip", clipId: "c", trackId: "track-2", x: 350 },
      ],
      withClips(clip()),
    );
    expect(s.clips[0]).toMatchObject({ trackId: "track-2", startTime: 3 });
    expect(s.draggedClipId).toBeNull();
  });

  it.each([
    [[], 0, 10],
    [[], 5, 10],
    [[clip({ startTime: 8, duration: 4 })], 0, 14],
    [[clip({ startTime: 1 })], 20, 22],
  ])("total duration of %j with reference %s is %s", (clips, ref, total) => {
    expect(totalDurationOf(clips as MixerClip[], ref)).toBe(total);
  });

  it("the state's total follows clips and the reference duration", () => {
    const s = run([
      { type: "setReferenceDuration", duration: 5 },
      { type: "dropTake", take: { ...take, duration: 11 }, trackId: "track-1", time: 1, id: "k" },
    ]);
    expect(s.totalDuration).toBe(14);
  });

  it("zoom stays between 20 and 200; the speed cycles back to 1 after six presses", () => {
    expect(run([{ type: "zoomIn" }], { ...initialMixerState(), zoom: 190 }).zoom).toBe(200);
    expect(run([{ type: "zoomOut" }], { ...initialMixerState(), zoom: 30 }).zoom).toBe(20);
    const speeds: number[] = [];
    let s = initialMixerState();
    for (let i = 0; i < 6; i++) {
      s = mixerReducer(s, { type: "cycleSpeed" });
      speeds.push(s.playbackSpeed);
    }
    expect(speeds).toEqual([1.25, 1.5, 2, 0.5, 0.75, 1]);
  });

  it("channels: A2 takes the third colour; the last one cannot go; removing the selected clears it", () => {
    let s = run([{ type: "addTrack", id: "t2" }]);
    expect(s.tracks[1]).toMatchObject({ label: "A2", color: "#10b981" });
    s = run([{ type: "removeTrack", trackId: "t2" }], s);
    expect(run([{ type: "removeTrack", trackId: "track-1" }], s).tracks).toHaveLength(1);
    s = run([
      { type: "addTrack", id: "t2" },
      { type: "dropTake", take, trackId: "track-1", time: 0, id: "k" },
      { type: "removeTrack", trackId: "track-1" },
    ]);
    expect(s.selectedTrackId).toBeNull();
    expect(s.clips).toEqual([]);
  });

  it("a fifth effect cannot be added; toggling and removing work by id", () => {
    const adds: MixerAction[] = ["reverb", "delay", "eq", "compressor", "reverb"].map((t, i) => ({
      type: "addEffect",
      trackId: "track-1",
      effectType: t as "reverb",
      id: `fx-${i}`,
    }));
    let s = run(adds);
    expect(s.tracks[0].effects.map((e) => e.label)).toEqual([
      "REVERB",
      "DELAY",
      "EQ",
      "COMPRESSOR",
    ]);
    s = run(
      [
        { type: "toggleEffect", trackId: "track-1", effectId: "fx-1" },
        { type: "removeEffect", trackId: "track-1", effectId: "fx-0" },
      ],
      s,
    );
    expect(s.tracks[0].effects.map((e) => [e.id, e.isEnabled])).toEqual([
      ["fx-1", false],
      ["fx-2", true],
      ["fx-3", true],
    ]);
  });

  it("a saved arrangement reads back; a damaged one is dropped", () => {
    const s = run([
      { type: "addTrack", id: "t2" },
      { type: "dropTake", take, trackId: "t2", time: 2, id: "k" },
      { type: "zoomIn" },
    ]);
    const text = JSON.stringify(arrangementOf(s));
    const restored = run([{ type: "restore", arrangement: parseArrangement(text)! }]);
    expect(restored.tracks.map((t) => t.label)).toEqual(["A1", "A2"]);
    expect(restored.clips[0]).toMatchObject({ id: "k", trackId: "t2", startTime: 2 });
    expect(restored.nextTrackNumber).toBe(3);
    expect(restored.zoom).toBe(120);
    expect(restored.totalDuration).toBe(10);
    for (const bad of [
      null,
      "",
      "{",
      "[]",
      '{"version":2}',
      '{"version":1,"tracks":[],"clips":[],"nextTrackNumber":2,"zoom":100}',
    ])
      expect(parseArrangement(bad)).toBeNull();
  });

  it("local-file URLs (they hold the run's secret) are not kept; the shown take gives them back", () => {
    const local = { ...take, url: "http://127.0.0.1:4100/s3cr3t/%2Fev%2Ftake.wav" };
    const s = run([{ type: "dropTake", take: local, trackId: "track-1", time: 0, id: "k" }]);
    const saved = arrangementOf(s, "http://127.0.0.1:4100/s3cr3t/");
    expect(JSON.stringify(saved)).not.toContain("s3cr3t");
    const restored = run([{ type: "restore", arrangement: saved }]);
    expect(restored.clips[0].take.url).toBe("");
    const fresh = { ...take, url: "http://127.0.0.1:4200/n3w/%2Fev%2Ftake.wav" };
    const rebound = run([{ type: "refreshTakes", takes: [{ ...fresh, id: 1 }, fresh] }], restored);
    expect(rebound.clips[0].take.url).toBe(fresh.url);
    expect(mixerReducer(rebound, { type: "refreshTakes", takes: [fresh] })).toBe(rebound);
  });

  it("formatClock", () => {
    expect([formatClock(75.46), formatClock(0), formatClock(600.05)]).toEqual([
      "1:15.4",
      "0:00.0",
      "10:00.0",
    ]);
  });
});

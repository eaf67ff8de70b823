import { describe, expect, it } from "vitest";
import { initialMixerState, type MixerClip, type MixerState } from "../../audio/mixerModel.ts";
import {
  FOLLOW_LEAD_PX,
  followScrollLeft,
  playbackItems,
  scheduleItem,
  type PlaybackItem,
} from "./mixerPlayback.ts";

const clip = (id: string, trackId: string, startTime: number, duration: number, offset = 0) =>
  ({
    id,
    trackId,
    startTime,
    duration,
    offset,
    sourceDuration: 4,
    take: {
      id: 1,
      url: `/${id}.wav`,
      lineId: 41,
      lineName: "Line 41",
      characterName: "Guard",
      characterId: null,
      uploadedBy: "User",
      duration: 0,
    },
  }) as MixerClip;

describe("mixer playback", () => {
  it("plays the clips of unmuted channels and the reference unless it is muted", () => {
    const base = initialMixerState();
    const state: MixerState = {
      ...base,
      tracks: [base.tracks[0], { ...base.tracks[0], id: "track-2", label: "A2", isMuted: true }],
      clips: [clip("a", "track-1", 1, 2, 0.5), clip("b", "track-2", 0, 1)],
    };
    expect(playbackItems(state, "/ref.wav").map((i) => i.url)).toEqual(["/a.wav", "/ref.wav"]);
    const muted = { ...state, referenceMutes: { ...state.referenceMutes, original: true } };
    expect(playbackItems(muted, "/ref.wav")).toEqual([
      { url: "/a.wav", at: 1, offset: 0.5, length: 2 },
    ]);
  });

  it.each<[string, PlaybackItem, number, number, ReturnType<typeof scheduleItem>]>([
    // a clip at 2 s showing 1.5 s of its take from 0.5 s; the take is 4 s long
    [
      "waits for a clip ahead",
      { url: "", at: 2, offset: 0.5, length: 1.5 },
      0,
      1,
      { delay: 2, offset: 0.5, duration: 1.5 },
    ],
    [
      "starts inside a clip",
      { url: "", at: 2, offset: 0.5, length: 1.5 },
      3,
      1,
      { delay: 0, offset: 1.5, duration: 0.5 },
    ],
    [
      "skips a clip behind the playhead",
      { url: "", at: 2, offset: 0.5, length: 1.5 },
      3.5,
      1,
      null,
    ],
    [
      "at double speed waits half as long",
      { url: "", at: 2, offset: 0, length: 1 },
      1,
      2,
      { delay: 0.5, offset: 0, duration: 1 },
    ],
    [
      "never plays past the take's end",
      { url: "", at: 0, offset: 3, length: 5 },
      0,
      1,
      { delay: 0, offset: 3, duration: 1 },
    ],
    [
      "plays the whole reference",
      { url: "", at: 0, offset: 0, length: Infinity },
      1,
      1,
      { delay: 0, offset: 1, duration: 3 },
    ],
  ])("%s", (_, item, from, speed, expected) => {
    expect(scheduleItem(item, 4, from, speed)).toEqual(expected);
  });
});

describe("the timeline's view following the playhead", () => {
  // A 400-pixel view with its 100-pixel header column over 30 s at 100 px/s.
  const view = 400;
  const content = 30 * 100 + 100;
  const at = (t: number) => 100 + t * 100;
  it.each<[string, number, number, number | null]>([
    ["stays while the playhead is in the lanes' view", 0, at(1.5), null],
    ["turns a page at the right end", 0, at(2.8), at(2.8) - 100 - FOLLOW_LEAD_PX],
    ["comes back to a playhead left of the view (a jump back)", 1000, at(2), at(2) - 100 - 24],
    ["goes back to the start for a playhead at 0", 500, at(0), 0],
    ["never scrolls past the content's end", 0, at(29.9), content - view],
    ["keeps a view scrolled by hand that still shows the playhead", 700, at(8), null],
  ])("%s", (_, scrollLeft, playheadX, expected) => {
    expect(followScrollLeft(scrollLeft, view, content, playheadX, 100)).toBe(expected);
  });

  it("a playhead followed frame by frame is always in view", () => {
    let scroll = 0;
    for (let t = 0; t < 30; t += 1 / 60) {
      const next = followScrollLeft(scroll, view, content, at(t), 100);
      if (next !== null) scroll = next;
      const seen = at(t) - scroll;
      expect(seen).toBeGreaterThanOrEqual(100);
      expect(seen).toBeLessThanOrEqual(view);
    }
  });

  it("does nothing when the view has no room for lanes", () => {
    expect(followScrollLeft(0, 80, content, at(5), 100)).toBeNull();
  });
});

import { describe, expect, it, vi } from "vitest";
import { parseYouTubeMessage, youTubeEmbedUrl, youTubeIdFromUrl } from "./youtube.ts";
import { playsInYouTubeFrame } from "./KavrinVideoPlayer.tsx";
import { regionsForLines, wheelZoom, regionLook } from "./adrTimeline.ts";
import { displayIdOf, searchGroups } from "./lineList.ts";
import { takeRows } from "./takes.ts";
import {
  MEDIA_SETTLE_LIMIT_MS,
  loadTimelineMedia,
  releaseWhenSettled,
  wavBlobOf,
  type TimelineMediaDeps,
} from "./timelineMedia.ts";
import type { MixingLine, MixingLineGroup } from "./types.ts";

describe("YouTube video ids", () => {
  it.each([
    ["", null],
    ["https://www.youtube.com/watch?v=dQw4w9WgXcQ", "dQw4w9WgXcQ"],
    ["https://www.youtube.com/watch?v=dQw4w9WgXc", null],
    ["https://youtu.be/dQw4w9WgXcQ?t=3", "dQw4w9WgXcQ"],
    ["https://www.youtube.com/watch?feature=x&v=dQw4w9WgXcQ#t=1", "dQw4w9WgXcQ"],
    ["https://www.youtube.com/v/dQw4w9WgXcQ", "dQw4w9WgXcQ"],
    ["https://www.youtube.com/u/w/dQw4w9WgXcQ", "dQw4w9WgXcQ"],
    ["https://www.youtube.com/embed/short?rel=0", "short"],
    ["https://www.youtube-nocookie.com/embed/?x", null],
    ["http://127.0.0.1:5000/videos/intro.mp4", null],
  ])("%s → %s", (url, id) => {
    expect(youTubeIdFromUrl(url)).toBe(id);
  });

  it("a watch link plays in the frame; with the frame not forced only embed links do", () => {
    const watch = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";
    expect(playsInYouTubeFrame(watch, true)).toBe(true);
    expect(playsInYouTubeFrame(watch, false)).toBe(false);
    expect(playsInYouTubeFrame("https://www.youtube.com/embed/dQw4w9WgXcQ", false)).toBe(true);
    expect(playsInYouTubeFrame("https://www.youtube.com/watch?v=dQw4w9WgXc", true)).toBe(false);
  });

  it("the frame's address and the messages it accepts", () => {
    expect(
      youTubeEmbedUrl("abc", { origin: "http://app.local", controls: false, start: 12.7 }),
    ).toBe(
      "https://www.youtube-nocookie.com/embed/abc?rel=0&modestbranding=1&origin=http%3A%2F%2Fapp.local" +
        "&enablejsapi=1&widgetid=1&controls=0&iv_load_policy=3&disablekb=1&fs=0&playsinline=1&start=12",
    );
    const yt = "https://www.youtube-nocookie.com";
    expect(parseYouTubeMessage(yt, '{"event":"onReady"}')).toEqual({ event: "onReady" });
    expect(parseYouTubeMessage("https://evil.example", '{"event":"onReady"}')).toBeNull();
    expect(parseYouTubeMessage(yt, "not json")).toBeNull();
    expect(parseYouTubeMessage(yt, { event: "onStateChange", info: 1 })).toEqual({
      event: "onStateChange",
      info: 1,
    });
  });
});

const line = (id: number, over: Partial<MixingLine> = {}): MixingLine => ({ id, ...over });

describe("line timeline", () => {
  it("regions: missing or non-increasing ends get 0.5 s; video-asset lines get none", () => {
    const regions = regionsForLines([
      line(1, { videoStartTime: 2, videoEndTime: 4 }),
      line(2, { videoStartTime: 5 }),
      line(3, { videoStartTime: 6, videoEndTime: 6 }),
      line(4, { videoStartTime: "7", videoEndTime: "x" }),
      line(5, { videoStartTime: null }),
      line(6, { videoStartTime: "" }),
      line(7, { videoStartTime: 1, videoSourceId: "video-asset-3" }),
    ]);
    expect(regions.map((r) => [r.id, r.start, r.end])).toEqual([
      ["line-1", 2, 4],
      ["line-2", 5, 5.5],
      ["line-3", 6, 6.5],
      ["line-4", 7, 7.5],
    ]);
  });

  it("Ctrl-wheel zoom is kept between 10 and 200; current wins over hovered", () => {
    expect(wheelZoom(195, -100)).toBe(200);
    expect(wheelZoom(15, 100)).toBe(10);
    expect(regionLook(1, 1, 1).zIndex).toBe(10);
    expect(regionLook(1, 2, 1).zIndex).toBe(5);
  });
});

const group = (id: string, type: MixingLineGroup["type"], lines: MixingLine[], name = "Guard") => ({
  id,
  type,
  lines,
  representativeLine: lines[0],
  characterName: name,
  status: "PENDING_MIX",
});

describe("line list", () => {
  const groups = [
    group("seq-5", "SEQUENCE", [
      line(41, { sequenceId: 5, translatedText: "Dur! Kim var orada?" }),
    ]),
    group("line-1207", "SINGLE", [line(1207, { translatedText: "İyi geceler" })], "Işık"),
    group("audio-9", "ASSET_GROUP", [line(3, { originalVoiceReferenceAssetId: 9 }), line(4)]),
    group("video-video-asset-12", "VIDEO_SEQUENCE", [
      line(5, { sourceAsset: { name: "intro.mp4" } }),
    ]),
    group("video-video-group-2", "VIDEO_SEQUENCE", [line(6)]),
  ];
  it.each([
    ["", 5],
    ["120", 1],
    ["KİM", 1],
    ["ışık", 1],
    ["guard", 4],
  ])("search %j keeps %s groups", (q, n) => {
    expect(searchGroups(groups, q)).toHaveLength(n);
  });
  it("display ids by group type", () => {
    expect(groups.map(displayIdOf)).toEqual([
      "Sequence_5",
      "1207",
      "Audio_9",
      "intro.mp4",
      "video-group-2",
    ]);
  });
  it("takes are listed newest first, numbered from the oldest", () => {
    const rows = takeRows(
      line(1, {
        key: "K",
        rawRecordings: [
          { id: 1, url: "a", createdAt: "2025-06-02T10:00:00Z" },
          { id: 3, url: "c", createdAt: "2025-06-04T10:00:00Z" },
          { id: 2, url: "b", createdAt: "2025-06-03T10:00:00Z" },
        ],
      }),
    );
    expect(rows.map((r) => [r.recording.id, r.number, r.lineName])).toEqual([
      [3, 3, "K"],
      [2, 2, "K"],
      [1, 1, "K"],
    ]);
  });
});

describe("the timeline's media", () => {
  const decoded = (channels: number, duration: number) =>
    ({
      numberOfChannels: channels,
      duration,
      sampleRate: 8000,
      getChannelData: (c: number) => new Float32Array([c, c]),
    }) as unknown as AudioBuffer;

  function deps(res: () => Response, onFetch?: () => void) {
    const seen: string[] = [];
    const d: TimelineMediaDeps = {
      fetch: vi.fn(async (url: string) => {
        seen.push(url);
        onFetch?.();
        return res();
      }),
      decode: vi.fn(async (bytes: ArrayBuffer) => {
        expect(new Uint8Array(bytes)).toEqual(new Uint8Array([1, 2, 3]));
        return decoded(2, 12);
      }),
    };
    return { d, seen };
  }
  const url = "http://localhost:3001/projects/501/Videos/fener-kulesi.webm";

  it("is fetched by the workshop's own fetch and handed over with its decoded sound", async () => {
    const { d, seen } = deps(
      () => new Response(new Uint8Array([1, 2, 3]), { headers: { "Content-Type": "video/webm" } }),
    );
    const media = await loadTimelineMedia(url, new AbortController().signal, d);
    expect(seen).toEqual([url]);
    expect(media.duration).toBe(12);
    expect(media.channelData).toEqual([new Float32Array([0, 0]), new Float32Array([1, 1])]);
    // What the timeline plays is the decoded sound, not the video file.
    expect(media.blob.type).toBe("audio/wav");
    const wav = new DataView(await media.blob.arrayBuffer());
    expect([wav.getUint16(22, true), wav.getUint32(24, true), wav.getUint32(40, true)]).toEqual([
      2, 8000, 8,
    ]);
    expect(Array.from(new Int16Array(wav.buffer, 44))).toEqual([0, 32767, 0, 32767]);
  });

  it("the timeline's WAV: header, interleaved channels, samples clamped to 16 bits", async () => {
    const left = new Float32Array([0, 0.5, -0.5, 1, -1, 2, -2, NaN]);
    const right = new Float32Array([1, 0, 0, 0, 0, 0, 0, 0]);
    const blob = wavBlobOf([left, right], 8000);
    const v = new DataView(await blob.arrayBuffer());
    const text = (at: number) => String.fromCharCode(...new Uint8Array(v.buffer, at, 4));
    expect([text(0), text(8), text(12), text(36)]).toEqual(["RIFF", "WAVE", "fmt ", "data"]);
    expect(v.getUint32(4, true)).toBe(v.byteLength - 8);
    expect(v.byteLength).toBe(44 + 8 * 2 * 2);
    // PCM, two channels, 8000 Hz, 32000 bytes a second, 4 bytes a frame, 16 bits.
    expect([
      v.getUint16(20, true),
      v.getUint16(22, true),
      v.getUint32(24, true),
      v.getUint32(28, true),
      v.getUint16(32, true),
      v.getUint16(34, true),
    ]).toEqual([1, 2, 8000, 32000, 4, 16]);
    const pcm = Array.from(new Int16Array(v.buffer, 44));
    expect(pcm.filter((_, i) => i % 2 === 0)).toEqual([
      0, 16384, -16384, 32767, -32768, 32767, -32768, 0,
    ]);
    expect(pcm.filter((_, i) => i % 2 === 1)).toEqual([32767, 0, 0, 0, 0, 0, 0, 0]);
    expect(wavBlobOf([], 8000).size).toBe(44);
  });

  it("an unsuccessful answer fails with its status and decodes nothing", async () => {
    const { d } = deps(() => new Response("", { status: 404 }));
    await expect(loadTimelineMedia(url, new AbortController().signal, d)).rejects.toThrow(
      "Video alınamadı (404)",
    );
    expect(d.decode).not.toHaveBeenCalled();
  });

  it.each([
    "https://www.youtube.com/watch?v=kavrinLim01",
    "https://youtu.be/dQw4w9WgXcQ",
    "https://www.youtube.com/embed/dQw4w9WgXcQ?rel=0",
  ])("a YouTube page (%s) fails at once, asking nobody", async (page) => {
    const { d } = deps(() => new Response(new Uint8Array([1, 2, 3])));
    await expect(loadTimelineMedia(page, new AbortController().signal, d)).rejects.toThrow();
    expect(d.fetch).not.toHaveBeenCalled();
    expect(d.decode).not.toHaveBeenCalled();
  });

  it("a load given up while it fetches ends as an abort, before decoding", async () => {
    const controller = new AbortController();
    const { d } = deps(
      () => new Response(new Uint8Array([1, 2, 3])),
      () => controller.abort(),
    );
    await expect(loadTimelineMedia(url, controller.signal, d)).rejects.toMatchObject({
      name: "AbortError",
    });
    expect(d.decode).not.toHaveBeenCalled();
  });
});

describe("letting go of the timeline's sound element", () => {
  function element(state: { src?: string; readyState?: number; networkState?: number }) {
    const target = new EventTarget();
    const calls: string[] = [];
    const media = Object.assign(target, {
      readyState: state.readyState ?? 0,
      networkState: state.networkState ?? 2,
      error: null as MediaError | null,
      getAttribute: (name: string) => (name === "src" ? (state.src ?? null) : null),
      pause: () => calls.push("pause"),
      removeAttribute: (name: string) => calls.push(`remove ${name}`),
      load: () => calls.push("load"),
    });
    return { media: media as unknown as HTMLMediaElement, calls };
  }
  function clock() {
    const pending: { fn: () => void; ms: number }[] = [];
    return {
      pending,
      timers: {
        setTimeout: (fn: () => void, ms: number) => pending.push({ fn, ms }),
        clearTimeout: () => pending.splice(0),
      },
    };
  }
  const released = ["pause", "remove src", "load"];

  it.each([
    ["without a source", {}],
    ["with its first data", { src: "blob:x", readyState: 2 }],
    ["with no source it can play", { src: "blob:x", networkState: 3 }],
  ])("%s it goes at once", (_name, state) => {
    const { media, calls } = element(state);
    const c = clock();
    releaseWhenSettled(media, c.timers);
    expect(calls).toEqual(released);
    expect(c.pending).toEqual([]);
  });

  it.each(["loadeddata", "error"])(
    "while it starts it is left untouched until %s, then let go once",
    (event) => {
      const { media, calls } = element({ src: "blob:x", readyState: 0 });
      const c = clock();
      releaseWhenSettled(media, c.timers);
      expect(calls).toEqual([]);
      media.dispatchEvent(new Event(event));
      media.dispatchEvent(new Event("loadeddata"));
      expect(calls).toEqual(released);
      expect(c.pending).toEqual([]);
    },
  );

  it("one that never settles is let go after its limit", () => {
    const { media, calls } = element({ src: "blob:x", readyState: 1 });
    const c = clock();
    releaseWhenSettled(media, c.timers);
    expect(c.pending.map((p) => p.ms)).toEqual([MEDIA_SETTLE_LIMIT_MS]);
    c.pending[0].fn();
    media.dispatchEvent(new Event("loadeddata"));
    expect(calls).toEqual(released);
  });
});

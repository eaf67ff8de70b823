import { describe, expect, it, vi } from "vitest";
import { computePeaks, sampledPeaks, type ChannelSource } from "./peaks.ts";
import { createAudioCache } from "./audioCache.ts";
import { audioAuthHeaders, fetchAudioResponse, type AudioFetchDeps } from "./loadAudio.ts";
import { tickLabel, waveformTicks, formatClipTime } from "./waveformDrawing.ts";
import { clockId } from "./clockIds.ts";
import { downloadFile } from "./download.ts";

const channel = (samples: number[]): ChannelSource => ({
  length: samples.length,
  getChannelData: () => Float32Array.from(samples),
});

describe("peak summaries", () => {
  it.each([
    ["fewer samples than bars gives zeros", [0.5, -0.5], 4, [0, 0, 0, 0]],
    ["silence stays zero", [0, 0, 0, 0], 2, [0, 0]],
    ["mean of absolute values, largest is 1", [0.5, -0.5, 0.25, -0.25], 2, [1, 0.5]],
    ["a remainder beyond the last block is left out", [1, 1, 0.5, 0.5, 9], 2, [1, 0.5]],
    ["negative-only block counts by magnitude", [-1, -1, 0.5, 0.5], 2, [1, 0.5]],
  ])("computePeaks: %s", (_name, samples, count, expected) => {
    expect(computePeaks(channel(samples), count)).toEqual(expected);
  });

  it("the clip player's summary samples at most about 200 values a bar", () => {
    // One bar of 1000 samples: step 5, so only every fifth sample is read.
    const samples = Array.from({ length: 2000 }, (_, i) => (i % 5 === 0 ? 1 : 0));
    const seen = sampledPeaks(channel(samples), 2);
    expect(seen).toEqual([1, 1]);
    expect(computePeaks(channel(samples), 2)).toEqual([1, 1]);
    // Shifted by one: the sampled summary sees only zeros and stays flat.
    const shifted = Array.from({ length: 2000 }, (_, i) => (i % 5 === 1 ? 1 : 0));
    expect(sampledPeaks(channel(shifted), 2)).toEqual([0, 0]);
    expect(sampledPeaks(channel([0.2]), 3)).toEqual([0, 0, 0]);
  });
});

type Deferred = { resolve: (b: AudioBuffer) => void; reject: (e: unknown) => void };
function cacheUnderTest(limit = 20) {
  let clock = 1000;
  const pending = new Map<string, Deferred[]>();
  const fetchAndDecode = vi.fn(
    (url: string) =>
      new Promise<AudioBuffer>((resolve, reject) => {
        pending.set(url, [...(pending.get(url) ?? []), { resolve, reject }]);
      }),
  );
  const cache = createAudioCache({ fetchAndDecode, now: () => clock, limit });
  const buffer = (n: number) => channel(Array(n).fill(0.5)) as unknown as AudioBuffer;
  const finish = (url: string, n = 4) => pending.get(url)!.shift()!.resolve(buffer(n));
  const fail = (url: string, e: unknown) => pending.get(url)!.shift()!.reject(e);
  const tick = (ms = 1) => (clock += ms);
  return { cache, fetchAndDecode, finish, fail, tick };
}

describe("decoded-audio cache", () => {
  it("evicts the least recently used; a hit moves an entry to the recent end", async () => {
    const t = cacheUnderTest(3);
    for (const u of ["a", "b", "c"]) {
      const p = t.cache.load(u, 2);
      t.finish(u);
      await p;
      t.tick();
    }
    await t.cache.load("a"); // a is now the most recent
    t.tick();
    const p = t.cache.load("d", 2);
    t.finish("d");
    await p;
    expect([...t.cache.entries.keys()]).toEqual(["a", "c", "d"]);
    expect(t.fetchAndDecode).toHaveBeenCalledTimes(4);
  });

  it("a tie in lastAccessed evicts the first inserted", async () => {
    const t = cacheUnderTest(2);
    const loads = ["x", "y"].map((u) => t.cache.load(u));
    t.finish("x");
    t.finish("y");
    await Promise.all(loads);
    const p = t.cache.load("z");
    t.finish("z");
    await p;
    expect([...t.cache.entries.keys()]).toEqual(["y", "z"]);
  });

  it("concurrent loads of one URL share one fetch; the bar count is the first load's", async () => {
    const t = cacheUnderTest();
    const a = t.cache.load("u", 2);
    const b = t.cache.load("u", 4);
    expect(t.cache.inFlight.size).toBe(1);
    t.finish("u");
    const [ra, rb] = await Promise.all([a, b]);
    expect(t.fetchAndDecode).toHaveBeenCalledTimes(1);
    expect(ra.buffer).toBe(rb.buffer);
    expect(rb.waveform).toHaveLength(2);
    expect(t.cache.inFlight.size).toBe(0);
  });

  it("only the caller that aborted sees the abort; the shared decode goes on", async () => {
    const t = cacheUnderTest();
    const first = new AbortController();
    const a = t.cache.load("u", 2, first.signal);
    const b = t.cache.load("u", 2, new AbortController().signal);
    first.abort();
    await expect(a).rejects.toMatchObject({ name: "AbortError" });
    t.finish("u");
    await expect(b).resolves.toMatchObject({ waveform: [1, 1] });
    expect(t.cache.entries.has("u")).toBe(true);
  });

  it("a failed load rejects every waiter, stores nothing, and the next request retries", async () => {
    const t = cacheUnderTest();
    const a = t.cache.load("u");
    const b = t.cache.load("u");
    t.fail("u", new Error("Fetch failed: 404"));
    await expect(a).rejects.toThrow("Fetch failed: 404");
    await expect(b).rejects.toThrow("Fetch failed: 404");
    expect(t.cache.entries.size).toBe(0);
    const c = t.cache.load("u");
    t.finish("u");
    await c;
    expect(t.fetchAndDecode).toHaveBeenCalledTimes(2);
  });
});

function fetchDeps(token: string | null, inApp = false): AudioFetchDeps & { calls: unknown[][] } {
  const calls: unknown[][] = [];
  const answer = (which: string) =>
    vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
      calls.push([which, String(input), init]);
      return new Response("x");
    });
  return {
    calls,
    inApp,
    nativeFetch: answer("native"),
    pageFetch: answer("page"),
    storage: {
      getItem: () => token,
      setItem: () => {},
      removeItem: () => {},
    },
    apiBaseUrl: "http://localhost:3000/api",
    pageOrigin: "http://app.local",
    localFileBase: () => "http://127.0.0.1:41234/s3cr3t/",
  };
}

describe("audio loading rule", () => {
  it.each([
    ["the API origin gets the token", "tok", "http://localhost:3000/api/drive/stream/x", true],
    ["a relative API path resolves against the page, not the API", "tok", "/api/x", false],
    ["the content host does not", "tok", "http://localhost:3001/a.wav", false],
    ["another host does not", "tok", "https://example.org/a.wav", false],
    ["a local asset URL does not", "tok", "http://127.0.0.1:41234/f/a.wav", false],
    ["the API host on another port does not", "tok", "http://localhost:3002/api/x", false],
    ["the sign-in marker is never sent", "iigqgpk_gmdnwo", "http://localhost:3000/api/x", false],
    ["no token, no header", null, "http://localhost:3000/api/x", false],
  ])("%s", (_name, token, url, sent) => {
    const h = audioAuthHeaders(url, fetchDeps(token));
    expect(h.Authorization).toBe(sent ? `Bearer ${token}` : undefined);
  });

  it("inside the program the native fetch goes first, the page's fetch after its failure", async () => {
    const deps = fetchDeps("tok", true);
    deps.nativeFetch = vi.fn(async () => {
      throw new TypeError("offline");
    });
    await fetchAudioResponse("http://localhost:3000/api/a", undefined, deps);
    expect(deps.nativeFetch).toHaveBeenCalledTimes(1);
    const [which, , init] = deps.calls[0] as [string, string, RequestInit];
    expect(which).toBe("page");
    expect(init.credentials).toBe("include");
    expect((init.headers as Record<string, string>).Authorization).toBe("Bearer tok");
  });

  it.each([
    [
      "a workspace file on the loopback file server",
      "http://127.0.0.1:41234/s3cr3t/%2Fw%2Fa.wav",
      "page",
    ],
    ["the loopback port without the run's token", "http://127.0.0.1:41234/other/a.wav", "native"],
    ["the content host", "http://localhost:3001/projects/1/a.wav", "native"],
    ["the service's API", "http://localhost:3000/api/drive/stream/x", "native"],
  ])("inside the program: %s goes by the %s fetch alone", async (_name, url, way) => {
    const deps = fetchDeps("tok", true);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await fetchAudioResponse(url, undefined, deps);
    expect(deps.calls.map((c) => c[0])).toEqual([way]);
    expect(warn).not.toHaveBeenCalled();
    warn.mockRestore();
  });

  it("the page's cookies go only to the API host (the loopback file server refuses them)", async () => {
    const deps = fetchDeps("tok");
    await fetchAudioResponse("http://127.0.0.1:41234/s3cr3t/%2Fev%2Fa.wav", undefined, deps);
    const [, , init] = deps.calls[0] as [string, string, RequestInit];
    expect(init.credentials).toBe("same-origin");
    expect(init.headers).toEqual({});
  });
});

describe("clip player drawing", () => {
  it.each([
    [8, 100, 1, 9, false],
    [12, 100, 5, 3, true],
    [60, 100, 5, 13, false],
  ])("a %s s clip in %s px: ticks every %s s, %s ticks, labelled %s", (d, w, step, n, labelled) => {
    const { step: s, ticks } = waveformTicks(d, w);
    expect(s).toBe(step);
    expect(ticks).toHaveLength(n);
    expect(ticks[1].label !== null).toBe(labelled);
  });

  it("labels read seconds within the minute; the clock reads mm:ss.hh", () => {
    expect([tickLabel(5), tickLabel(65), tickLabel(0)]).toEqual(["05.00", "05.00", "00.00"]);
    expect(formatClipTime(75.46)).toBe("01:15.46");
    expect(formatClipTime(3725.5)).toBe("02:05.50");
  });
});

describe("ids from the clock", () => {
  it("two ids in one millisecond differ", () => {
    const now = () => 1700000000000;
    const a = clockId("clip-", now);
    const b = clockId("clip-", now);
    expect(a).not.toBe(b);
    expect(a.startsWith("clip-1700000000000-")).toBe(true);
  });
});

describe("downloads", () => {
  it("go through a Blob and an object URL, never a navigation", async () => {
    const deps = fetchDeps(null);
    const clicks: string[] = [];
    const origClick = HTMLAnchorElement.prototype.click;
    HTMLAnchorElement.prototype.click = function (this: HTMLAnchorElement) {
      clicks.push(`${this.href}|${this.download}`);
    };
    const hrefBefore = window.location.href;
    try {
      const made: Blob[] = [];
      await downloadFile("http://localhost:3001/t.wav", "take_7.wav", {
        fetchDeps: deps,
        document,
        createObjectURL: (b) => {
          made.push(b);
          return "blob:http://app.local/1";
        },
        revokeObjectURL: () => {},
      });
      expect(made).toHaveLength(1);
      expect(clicks).toEqual(["blob:http://app.local/1|take_7.wav"]);
      expect(window.location.href).toBe(hrefBefore);
      expect(document.querySelector("a[download]")).toBeNull();
    } finally {
      HTMLAnchorElement.prototype.click = origClick;
    }
  });
});

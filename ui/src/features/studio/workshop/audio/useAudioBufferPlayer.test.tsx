import { afterEach, describe, expect, it, vi } from "vitest";
import { act, renderHook } from "@testing-library/react";
import toast from "react-hot-toast";
import { getClipAudioContext, useAudioBufferPlayer } from "./useAudioBufferPlayer.ts";
import { AUDIO_REPLACE_AFTER_MS, AUDIO_START_FAILED } from "./audioOutput.ts";
import { wavHeader } from "../../../../test/wav.ts";

// A decode that reads the duration from the WAV header the fake server wrote.
class FakeAudioContext {
  state = "running";
  currentTime = 0;
  destination = {};
  async decodeAudioData(bytes: ArrayBuffer) {
    const duration = wavHeaderSeconds(bytes);
    const length = Math.round(duration * 100);
    return { duration, length, getChannelData: () => new Float32Array(length).fill(0.5) };
  }
}

const wavHeaderSeconds = (bytes: ArrayBuffer) => {
  const v = new DataView(bytes);
  return v.getUint32(40, true) / v.getUint32(28, true);
};

function pageWithFiles(
  files: Record<string, { duration?: number; status?: number; delay?: number }>,
) {
  vi.stubGlobal("AudioContext", FakeAudioContext);
  vi.stubGlobal("OfflineAudioContext", FakeAudioContext);
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init?: RequestInit) => {
      const f = files[url];
      await new Promise((r) => setTimeout(r, f?.delay ?? 0));
      if (init?.signal?.aborted) throw new DOMException("aborted", "AbortError");
      if (!f || f.status) return new Response("", { status: f?.status ?? 404 });
      return new Response(wavHeader(f.duration ?? 0));
    }),
  );
}

afterEach(() => vi.unstubAllGlobals());

describe("clip player loads", () => {
  it("only the latest load's result is applied", async () => {
    pageWithFiles({ "/slow.wav": { duration: 9, delay: 50 }, "/fast.wav": { duration: 2 } });
    const { result } = renderHook(() => useAudioBufferPlayer());
    await act(async () => {
      const slow = result.current.loadAudio("/slow.wav");
      await result.current.loadAudio("/fast.wav");
      await slow;
    });
    expect(result.current.duration).toBe(2);
    expect(result.current.waveform).toHaveLength(100);
    expect(result.current.isLoading).toBe(false);
  });

  it("a failed load empties the player and says so in Turkish", async () => {
    pageWithFiles({ "/ok.wav": { duration: 3 }, "/gone.wav": { status: 404 } });
    const error = vi.spyOn(toast, "error").mockImplementation(() => "");
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { result } = renderHook(() => useAudioBufferPlayer());
    await act(() => result.current.loadAudio("/ok.wav"));
    expect(result.current.duration).toBe(3);
    await act(() => result.current.loadAudio("/gone.wav"));
    expect(result.current.duration).toBe(0);
    expect(result.current.audioBuffer).toBeNull();
    expect(result.current.waveform).toEqual([]);
    expect(error).toHaveBeenCalledWith("Ses dosyası yüklenemedi.", { id: "audio-load-failed" });
    act(() => result.current.play());
    expect(result.current.isPlaying).toBe(false);
  });
});

describe("clip player sound output", () => {
  it("is made at the first press, kept while it starts slowly, replaced and closed when it never starts", async () => {
    // Contexts made while there is no device stay suspended; their resume never settles.
    const device = { present: false };
    const made: Output[] = [];
    class Output extends FakeAudioContext {
      state = device.present ? "running" : "suspended";
      started = 0;
      resume = vi.fn(() => new Promise<void>(() => {}));
      close = vi.fn(async () => {
        this.state = "closed";
      });
      listeners = new Set<() => void>();
      addEventListener(_: string, l: () => void) {
        this.listeners.add(l);
      }
      removeEventListener(_: string, l: () => void) {
        this.listeners.delete(l);
      }
      runs() {
        this.state = "running";
        for (const l of [...this.listeners]) l();
      }
      createBufferSource = () => ({
        connect() {},
        disconnect() {},
        stop() {},
        start: () => void this.started++,
      });
      constructor() {
        super();
        made.push(this);
      }
    }
    pageWithFiles({ "/take.wav": { duration: 3 } });
    vi.stubGlobal("AudioContext", Output);
    vi.stubGlobal("requestAnimationFrame", () => 1);
    vi.stubGlobal("cancelAnimationFrame", () => {});
    // The context an earlier case left behind goes.
    (getClipAudioContext() as unknown as { state: string }).state = "closed";
    made.length = 0;
    const error = vi.spyOn(toast, "error").mockImplementation(() => "");
    const { result } = renderHook(() => useAudioBufferPlayer());
    await act(() => result.current.loadAudio("/take.wav"));
    expect(result.current.duration).toBe(3);
    // Decoding holds no sound output.
    expect(made).toHaveLength(0);

    vi.useFakeTimers();
    try {
      act(() => result.current.play());
      expect(made).toHaveLength(1);
      expect(result.current.isPlaying).toBe(true);
      await act(() => vi.advanceTimersByTimeAsync(3000));
      expect(error).toHaveBeenCalledWith(AUDIO_START_FAILED, { id: "audio-start-failed" });
      expect(result.current.isPlaying).toBe(false);

      // Pressed again while it is still starting: the same context, which then plays.
      act(() => result.current.play());
      expect(made).toHaveLength(1);
      act(() => made[0].runs());
      expect(made[0].started).toBe(1);
      expect(result.current.isPlaying).toBe(true);
      act(() => result.current.pause());

      // An output that has gone and never comes back: after a long while the next press
      // closes it and plays on a new one.
      made[0].state = "suspended";
      act(() => result.current.play());
      await act(() => vi.advanceTimersByTimeAsync(AUDIO_REPLACE_AFTER_MS));
      expect(made).toHaveLength(1);
      device.present = true;
      act(() => result.current.play());
      expect(made).toHaveLength(2);
      expect(made[0].close).toHaveBeenCalledTimes(1);
      expect(made[1].started).toBe(1);
      expect(result.current.isPlaying).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });
});

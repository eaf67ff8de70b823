import { afterEach, describe, expect, it, vi } from "vitest";
import { act, renderHook } from "@testing-library/react";
import toast from "react-hot-toast";
import { getClipAudioContext, useAudioBufferPlayer } from "./useAudioBufferPlayer.ts";
import { AUDIO_START_FAILED } from "./audioOutput.ts";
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
  it("says so when no device answers, and plays at the next press once one is there", async () => {
    // Contexts made while there is no device stay suspended; their resume never settles.
    const device = { present: false };
    const made: Output[] = [];
    class Output extends FakeAudioContext {
      state = device.present ? "running" : "suspended";
      started = 0;
      resume = vi.fn(() => new Promise<void>(() => {}));
      addEventListener() {}
      removeEventListener() {}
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
    const error = vi.spyOn(toast, "error").mockImplementation(() => "");
    const { result } = renderHook(() => useAudioBufferPlayer());
    await act(() => result.current.loadAudio("/take.wav"));
    expect(result.current.duration).toBe(3);

    vi.useFakeTimers();
    try {
      act(() => result.current.play());
      expect(result.current.isPlaying).toBe(true);
      await act(() => vi.advanceTimersByTimeAsync(3000));
      expect(error).toHaveBeenCalledWith(AUDIO_START_FAILED, { id: "audio-start-failed" });
      expect(result.current.isPlaying).toBe(false);

      device.present = true;
      act(() => result.current.play());
      const output = made[made.length - 1];
      expect(output.state).toBe("running");
      expect(output.started).toBe(1);
      expect(result.current.isPlaying).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });
});

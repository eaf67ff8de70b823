import { describe, expect, it, vi } from "vitest";
import { wavHeader } from "../../../../test/wav.ts";
import { decodeTake, decodeWithin, readTakeBytes, TakeCheckError } from "./takeCheck.ts";
import {
  AUDIO_REPLACE_AFTER_MS,
  outputSlot,
  slotContext,
  startOnSlot,
  whenRunning,
  type OutputContext,
} from "./audioOutput.ts";

// A body served in chunks, counting how much of it was read before the reader let go.
function streamed(bytes: Uint8Array, chunk = 4096) {
  let pulled = 0;
  let cancelled = false;
  const body = new ReadableStream<Uint8Array>({
    pull(controller) {
      if (pulled >= bytes.length) return controller.close();
      controller.enqueue(bytes.slice(pulled, pulled + chunk));
      pulled += chunk;
    },
    cancel() {
      cancelled = true;
    },
  });
  return { res: new Response(body), read: () => pulled, cancelled: () => cancelled };
}

const withData = (header: Uint8Array, dataBytes: number): Uint8Array<ArrayBuffer> => {
  const out = new Uint8Array(header.length + dataBytes);
  out.set(header);
  return out;
};

describe("take bytes", () => {
  it.each<[string, Uint8Array<ArrayBuffer>, string, string]>([
    ["an empty file", new Uint8Array(0), "/t.wav", "Dosya boş."],
    [
      "random bytes named .wav",
      Uint8Array.from({ length: 5000 }, (_, i) => (i * 7919) % 251),
      "/t.wav",
      "Dosya bir WAV ses dosyası değil.",
    ],
    [
      "an MP3 named .wav",
      new TextEncoder().encode("ID3\u0004\u0000\u0000 mp3 frames follow"),
      "/song.WAV?x=1",
      "Dosya bir WAV ses dosyası değil.",
    ],
    ["a header that stops short", wavHeader(2).slice(0, 30), "/t.wav", "WAV başlığı eksik."],
    ["a data chunk with no sound", wavHeader(0), "/t.wav", "WAV dosyasında ses yok."],
    [
      "a header claiming two hours",
      wavHeader(2 * 3600, 88200),
      "/t.wav",
      "Kayıt çok uzun (en fazla 5 dakika).",
    ],
  ])("refuses %s", async (_, bytes, url, message) => {
    await expect(readTakeBytes(new Response(bytes), url)).rejects.toEqual(
      new TakeCheckError(message),
    );
  });

  it("stops reading a two-hour WAV at its header, not at its end", async () => {
    const body = streamed(withData(wavHeader(2 * 3600, 8000), 8 * 1024 * 1024));
    await expect(readTakeBytes(body.res, "/long.wav")).rejects.toThrow("Kayıt çok uzun");
    expect(body.read()).toBeLessThanOrEqual(4096);
    expect(body.cancelled()).toBe(true);
  });

  it("stops a WAV whose body runs far past the size its header declares", async () => {
    const body = streamed(withData(wavHeader(1, 8000), 4 * 1024 * 1024), 64 * 1024);
    await expect(readTakeBytes(body.res, "/t.wav")).rejects.toThrow("izin verilenden büyük");
    expect(body.read()).toBeLessThan(2 * 1024 * 1024);
  });

  it("hands over a WAV within the limit whole, and a compressed clip by its size alone", async () => {
    const wav = withData(wavHeader(3, 8000), 24000);
    const got = await readTakeBytes(streamed(wav, 1000).res, "/ok.wav");
    expect(new Uint8Array(got)).toEqual(wav);
    const opus = new TextEncoder().encode("OggS opus pages");
    expect(new Uint8Array(await readTakeBytes(new Response(opus), "/t.opus"))).toEqual(opus);
    const huge = streamed(new Uint8Array(2 * 1024 * 1024), 256 * 1024);
    await expect(
      readTakeBytes(huge.res, "/t.opus", { maxCompressedBytes: 1024 * 1024 }),
    ).rejects.toThrow("izin verilenden büyük");
  });
});

describe("decode deadline", () => {
  it("gives up a decode that never ends, and passes a finished one through", async () => {
    vi.useFakeTimers();
    try {
      const hung = decodeWithin(() => new Promise<AudioBuffer>(() => {}), 8000);
      const outcome = hung.catch((e: unknown) => e);
      await vi.advanceTimersByTimeAsync(8000);
      expect(await outcome).toEqual(new TakeCheckError("Ses dosyası çözülemedi (süre doldu)."));
      const buffer = { duration: 1 } as AudioBuffer;
      await expect(decodeWithin(async () => buffer, 8000)).resolves.toBe(buffer);
    } finally {
      vi.useRealTimers();
    }
  });
});

// A context whose output starts only when the test says a device appeared.
class Output implements OutputContext {
  state = "suspended";
  private listeners = new Set<() => void>();
  resume = vi.fn(() => new Promise<void>(() => {})); // never settles without a device
  close = vi.fn(async () => {
    this.state = "closed";
  });
  addEventListener(_: "statechange", l: () => void) {
    this.listeners.add(l);
  }
  removeEventListener(_: "statechange", l: () => void) {
    this.listeners.delete(l);
  }
  deviceAppears() {
    this.state = "running";
    for (const l of [...this.listeners]) l();
  }
  get listening() {
    return this.listeners.size;
  }
}

describe("sound output start", () => {
  it("starts at once on a running context", () => {
    const ctx = new Output();
    ctx.state = "running";
    const start = vi.fn();
    expect(whenRunning(ctx, start, vi.fn())).toBeNull();
    expect(start).toHaveBeenCalledTimes(1);
    expect(ctx.resume).not.toHaveBeenCalled();
  });

  it("says so after the wait when no device answers, and starts when one appears", async () => {
    vi.useFakeTimers();
    try {
      const ctx = new Output();
      const start = vi.fn();
      const late = vi.fn();
      whenRunning(ctx, start, late, 3000);
      expect(ctx.resume).toHaveBeenCalledTimes(1);
      await vi.advanceTimersByTimeAsync(2999);
      expect(late).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1);
      expect(late).toHaveBeenCalledTimes(1);
      expect(start).not.toHaveBeenCalled();
      ctx.deviceAppears();
      expect(start).toHaveBeenCalledTimes(1);
      expect(ctx.listening).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });

  it("a cancelled wait neither reports nor starts", async () => {
    vi.useFakeTimers();
    try {
      const ctx = new Output();
      const start = vi.fn();
      const late = vi.fn();
      whenRunning(ctx, start, late, 3000)?.cancel();
      await vi.advanceTimersByTimeAsync(5000);
      ctx.deviceAppears();
      expect(late).not.toHaveBeenCalled();
      expect(start).not.toHaveBeenCalled();
    } finally {
      vi.useRealTimers();
    }
  });

  // A new context sees the device as it is when it is made.
  function outputs(device: { present: boolean }) {
    const made: Output[] = [];
    const create = () => {
      const ctx = new Output();
      if (device.present) ctx.state = "running";
      made.push(ctx);
      return ctx;
    };
    return { made, create };
  }

  it("a context slow to start is waited on by later presses, not replaced", async () => {
    vi.useFakeTimers();
    try {
      const { made, create } = outputs({ present: false });
      const slot = outputSlot<Output>();
      const start = vi.fn();
      const late = vi.fn();
      startOnSlot(slot, create, start, late)?.cancel();
      await vi.advanceTimersByTimeAsync(AUDIO_REPLACE_AFTER_MS - 1);
      // Pressed again and again while it starts: a new context would start from nothing.
      startOnSlot(slot, create, start, late)?.cancel();
      startOnSlot(slot, create, start, late);
      expect(made).toHaveLength(1);
      expect(made[0].close).not.toHaveBeenCalled();
      made[0].deviceAppears();
      expect(start).toHaveBeenCalledExactlyOnceWith(made[0]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("a context that has not started for a long while is closed and replaced at the next press", async () => {
    vi.useFakeTimers();
    try {
      const device = { present: false };
      const { made, create } = outputs(device);
      const slot = outputSlot<Output>();
      const start = vi.fn();
      const late = vi.fn();
      startOnSlot(slot, create, start, late);
      await vi.advanceTimersByTimeAsync(AUDIO_REPLACE_AFTER_MS);
      expect(late).toHaveBeenCalledTimes(1);

      device.present = true;
      startOnSlot(slot, create, start, late);
      expect(made).toHaveLength(2);
      expect(made[0].close).toHaveBeenCalledTimes(1);
      expect(start).toHaveBeenCalledExactlyOnceWith(made[1]);
      expect(slotContext(slot, create)).toBe(made[1]);
      // Running now: later presses keep it, however long ago it started.
      await vi.advanceTimersByTimeAsync(2 * AUDIO_REPLACE_AFTER_MS);
      startOnSlot(slot, create, start, late);
      expect(made).toHaveLength(2);
      expect(start).toHaveBeenCalledTimes(2);
      expect(late).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it("a late context that starts by itself plays and is kept", async () => {
    vi.useFakeTimers();
    try {
      const { made, create } = outputs({ present: false });
      const slot = outputSlot<Output>();
      const start = vi.fn();
      startOnSlot(slot, create, start, vi.fn());
      await vi.advanceTimersByTimeAsync(3000);
      made[0].deviceAppears();
      expect(start).toHaveBeenCalledExactlyOnceWith(made[0]);
      await vi.advanceTimersByTimeAsync(AUDIO_REPLACE_AFTER_MS);
      startOnSlot(slot, create, start, vi.fn());
      expect(made).toHaveLength(1);
      expect(start).toHaveBeenCalledTimes(2);
    } finally {
      vi.useRealTimers();
    }
  });

  it("a context made before any press is the one started", () => {
    const { made, create } = outputs({ present: false });
    const slot = outputSlot<Output>();
    expect(slotContext(slot, create)).toBe(made[0]);
    startOnSlot(slot, create, vi.fn(), vi.fn());
    expect(made).toHaveLength(1);
    expect(made[0].resume).toHaveBeenCalledTimes(1);
  });
});

describe("decoding a take", () => {
  // One byte a sample: the rate is the header's byte rate.
  const wav = (seconds: number, rate: number) => wavHeader(seconds, rate);

  it("gets a context of its own per decode, at the WAV's own rate, so a hung decode blocks no other", async () => {
    vi.useFakeTimers();
    try {
      const rates: (number | null)[] = [];
      const buffer = { duration: 1 } as AudioBuffer;
      let calls = 0;
      const makeContext = (rate: number | null) => {
        rates.push(rate);
        const hangs = calls++ === 0;
        return {
          decodeAudioData: () =>
            hangs ? new Promise<AudioBuffer>(() => {}) : Promise.resolve(buffer),
        };
      };
      const hung = decodeTake(new Response(wav(1, 22050)), "/a.wav", makeContext, {
        decodeMs: 8000,
      });
      const check = expect(hung).rejects.toBeInstanceOf(TakeCheckError);
      await expect(
        decodeTake(new Response(wav(1, 44100)), "/b.wav", makeContext, { decodeMs: 8000 }),
      ).resolves.toBe(buffer);
      await vi.advanceTimersByTimeAsync(8000);
      await check;
      await decodeTake(
        new Response(new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13])),
        "/c.opus",
        makeContext,
      );
      expect(rates).toEqual([22050, 44100, null]);
    } finally {
      vi.useRealTimers();
    }
  });
});

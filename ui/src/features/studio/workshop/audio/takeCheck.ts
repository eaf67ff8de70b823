// What a take must be before it reaches the decoder. WebKit's decoder neither finishes nor
// fails on some inputs (an empty file, random bytes, a header claiming hours), so the bytes
// are checked first and the decode is given a deadline.

// A take is one line's recording; five minutes is many times the longest line, and keeps one
// decoded take near 110 MB (48 kHz stereo, 32-bit floats) at worst.
export const MAX_TAKE_SECONDS = 5 * 60;
// A decode of a five-minute WAV takes well under a second; one that has not ended by then
// never will.
export const DECODE_TIME_LIMIT_MS = 8000;
// Files that are not WAV (a compressed clip streamed from the service) have no header to
// read their length from; their size is bounded instead (five minutes of 320 kbit/s).
export const MAX_COMPRESSED_BYTES = 12 * 1024 * 1024;

export class TakeCheckError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "TakeCheckError";
  }
}

export interface WavInfo {
  channels: number;
  sampleRate: number;
  byteRate: number;
  dataBytes: number;
  duration: number;
}

const text4 = (v: DataView, at: number) =>
  String.fromCharCode(v.getUint8(at), v.getUint8(at + 1), v.getUint8(at + 2), v.getUint8(at + 3));

export const looksLikeRiff = (head: Uint8Array) =>
  head.length >= 4 && head[0] === 0x52 && head[1] === 0x49 && head[2] === 0x46 && head[3] === 0x46;

// Reads the RIFF/WAVE chunks up to the data chunk. `head` may be only the first part of the
// file: the data chunk's payload is not needed, only its header. Null while more bytes are
// needed to decide (and `complete` is false).
export function readWavHeader(head: Uint8Array, complete: boolean): WavInfo | null {
  if (head.length === 0) throw new TakeCheckError("Dosya boş.");
  const need = () => {
    if (complete) throw new TakeCheckError("WAV başlığı eksik.");
    return null;
  };
  if (head.length < 12) return need();
  const v = new DataView(head.buffer, head.byteOffset, head.byteLength);
  if (text4(v, 0) !== "RIFF" || text4(v, 8) !== "WAVE")
    throw new TakeCheckError("Dosya bir WAV ses dosyası değil.");
  let at = 12;
  let fmt: { channels: number; sampleRate: number; byteRate: number } | null = null;
  for (;;) {
    if (at + 8 > head.length) return need();
    const id = text4(v, at);
    const size = v.getUint32(at + 4, true);
    if (id === "fmt ") {
      if (at + 8 + 16 > head.length) return need();
      const channels = v.getUint16(at + 10, true);
      const sampleRate = v.getUint32(at + 12, true);
      const byteRate = v.getUint32(at + 16, true);
      if (channels === 0 || sampleRate === 0 || byteRate === 0)
        throw new TakeCheckError("WAV biçim bilgisi geçersiz.");
      fmt = { channels, sampleRate, byteRate };
    } else if (id === "data") {
      if (!fmt) throw new TakeCheckError("WAV biçim bilgisi eksik.");
      if (size === 0) throw new TakeCheckError("WAV dosyasında ses yok.");
      return { ...fmt, dataBytes: size, duration: size / fmt.byteRate };
    }
    at += 8 + size + (size % 2);
    if (at > 64 * 1024 * 1024) throw new TakeCheckError("WAV başlığı okunamadı.");
  }
}

export function checkWavInfo(info: WavInfo, maxSeconds = MAX_TAKE_SECONDS): void {
  if (info.duration > maxSeconds) {
    const minutes = Math.round(maxSeconds / 60);
    throw new TakeCheckError(`Kayıt çok uzun (en fazla ${minutes} dakika).`);
  }
}

const isWavUrl = (url: string) => {
  const path = url.split(/[?#]/)[0] ?? "";
  return /\.wav$/i.test(path);
};

export interface TakeReadLimits {
  maxSeconds?: number;
  maxCompressedBytes?: number;
}

// Reads the body of a take, refusing it as soon as its first bytes show it cannot be one:
// a WAV name or a RIFF start must carry a WAV header with a data chunk within the limit,
// and the read stops at the size that header declares.
export async function readTakeBytes(
  res: Response,
  url: string,
  limits: TakeReadLimits = {},
): Promise<ArrayBuffer> {
  const maxSeconds = limits.maxSeconds ?? MAX_TAKE_SECONDS;
  const maxCompressed = limits.maxCompressedBytes ?? MAX_COMPRESSED_BYTES;
  const chunks: Uint8Array[] = [];
  let total = 0;
  let decided: "wav" | "other" | null = null;
  let allowed = maxCompressed;
  const reader = res.body?.getReader();

  const joined = () => {
    const out = new Uint8Array(total);
    let at = 0;
    for (const c of chunks) {
      out.set(c, at);
      at += c.length;
    }
    return out;
  };
  const decide = (complete: boolean) => {
    if (decided !== null) return;
    const head = joined();
    if (!complete && head.length < 12) return;
    if (head.length === 0) throw new TakeCheckError("Dosya boş.");
    if (isWavUrl(url) || looksLikeRiff(head)) {
      const info = readWavHeader(head, complete);
      if (!info) return;
      checkWavInfo(info, maxSeconds);
      decided = "wav";
      // The header, the data and whatever chunks follow it: never far beyond the data.
      allowed = info.dataBytes + 1024 * 1024 + 64 * 1024;
    } else {
      decided = "other";
    }
  };

  if (!reader) {
    const whole = new Uint8Array(await res.arrayBuffer());
    chunks.push(whole);
    total = whole.length;
    decide(true);
    if (total > allowed) throw new TakeCheckError("Dosya izin verilenden büyük.");
    return whole.buffer.slice(whole.byteOffset, whole.byteOffset + whole.byteLength);
  }
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (!value || value.length === 0) continue;
      chunks.push(value);
      total += value.length;
      decide(false);
      if (total > allowed) throw new TakeCheckError("Dosya izin verilenden büyük.");
    }
    decide(true);
  } catch (e) {
    void reader.cancel().catch(() => {});
    throw e;
  }
  const all = joined();
  return all.buffer;
}

// The decode, given up after the limit: the decoder may still run, its answer is dropped.
export function decodeWithin(
  decode: () => Promise<AudioBuffer>,
  ms = DECODE_TIME_LIMIT_MS,
  timers: {
    setTimeout: (fn: () => void, ms: number) => unknown;
    clearTimeout: (h: unknown) => void;
  } = {
    setTimeout: (fn, t) => setTimeout(fn, t),
    clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  },
): Promise<AudioBuffer> {
  return new Promise<AudioBuffer>((resolve, reject) => {
    const timer = timers.setTimeout(
      () => reject(new TakeCheckError("Ses dosyası çözülemedi (süre doldu).")),
      ms,
    );
    decode().then(
      (b) => {
        timers.clearTimeout(timer);
        resolve(b);
      },
      (e: unknown) => {
        timers.clearTimeout(timer);
        reject(e instanceof Error ? e : new TakeCheckError("Ses dosyası çözülemedi."));
      },
    );
  });
}

// The sample rate a WAV's header declares, or null (not a WAV, or no header).
export function wavSampleRate(bytes: ArrayBuffer): number | null {
  try {
    return (
      readWavHeader(new Uint8Array(bytes, 0, Math.min(bytes.byteLength, 64 * 1024)), true)
        ?.sampleRate ?? null
    );
  } catch {
    return null;
  }
}

// The whole road of one take after its response: checked bytes, then a bounded decode on a
// context made for it (an offline one: see `decodingContext`).
export async function decodeTake(
  res: Response,
  url: string,
  makeContext: (sampleRate: number | null) => Pick<BaseAudioContext, "decodeAudioData">,
  limits: TakeReadLimits & { decodeMs?: number } = {},
): Promise<AudioBuffer> {
  const bytes = await readTakeBytes(res, url, limits);
  const context = makeContext(wavSampleRate(bytes));
  return decodeWithin(() => context.decodeAudioData(bytes), limits.decodeMs);
}

export const takeFailureReason = (e: unknown): string | null =>
  e instanceof TakeCheckError ? e.message : null;

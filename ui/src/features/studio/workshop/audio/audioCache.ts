// The mixer's decoded audio: decoded on offline contexts, played through the mixer's own
// context, and a cache of at most 20 files with their peak summaries that also merges concurrent loads
// of one URL.
import { computePeaks } from "./peaks.ts";
import { abortError, fetchAudioResponse } from "./loadAudio.ts";
import { decodeTake } from "./takeCheck.ts";
import { decodingContext, outputSlot, slotContext } from "./audioOutput.ts";

export const AUDIO_CACHE_LIMIT = 20;

export interface DecodedAudio {
  buffer: AudioBuffer;
  waveform: number[];
}

interface CacheEntry extends DecodedAudio {
  lastAccessed: number;
}

export interface AudioCacheDeps {
  // Fetches and decodes; never given a caller's signal, since the load is shared.
  fetchAndDecode: (url: string) => Promise<AudioBuffer>;
  now: () => number;
  limit?: number;
}

export interface AudioCache {
  load(url: string, count?: number, signal?: AbortSignal): Promise<DecodedAudio>;
  evictOldest(): void;
  readonly entries: Map<string, CacheEntry>;
  readonly inFlight: Map<string, Promise<DecodedAudio>>;
}

// Settles with `work`, or rejects with an abort as soon as this caller's own signal fires.
function untilAborted<T>(work: Promise<T>, signal: AbortSignal | undefined): Promise<T> {
  if (!signal) return work;
  if (signal.aborted) return Promise.reject(abortError());
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(abortError());
    signal.addEventListener("abort", onAbort, { once: true });
    work.then(
      (v) => {
        signal.removeEventListener("abort", onAbort);
        if (signal.aborted) reject(abortError());
        else resolve(v);
      },
      (e) => {
        signal.removeEventListener("abort", onAbort);
        reject(signal.aborted ? abortError() : e);
      },
    );
  });
}

export function createAudioCache(deps: AudioCacheDeps): AudioCache {
  const limit = deps.limit ?? AUDIO_CACHE_LIMIT;
  const entries = new Map<string, CacheEntry>();
  const inFlight = new Map<string, Promise<DecodedAudio>>();

  // Smallest lastAccessed goes; a tie goes to the first in insertion order.
  function evictOldest() {
    if (entries.size < limit) return;
    let oldest: string | null = null;
    let at = Infinity;
    for (const [url, e] of entries) {
      if (e.lastAccessed < at) {
        at = e.lastAccessed;
        oldest = url;
      }
    }
    if (oldest !== null) entries.delete(oldest);
  }

  function load(url: string, count = 200, signal?: AbortSignal): Promise<DecodedAudio> {
    const cached = entries.get(url);
    if (cached) {
      if (signal?.aborted) return Promise.reject(abortError());
      cached.lastAccessed = deps.now();
      return Promise.resolve({ buffer: cached.buffer, waveform: cached.waveform });
    }
    let shared = inFlight.get(url);
    if (!shared) {
      shared = (async () => {
        try {
          const buffer = await deps.fetchAndDecode(url);
          const waveform = computePeaks(buffer, count);
          evictOldest();
          entries.set(url, { buffer, waveform, lastAccessed: deps.now() });
          return { buffer, waveform };
        } finally {
          inFlight.delete(url);
        }
      })();
      inFlight.set(url, shared);
    }
    return untilAborted(shared, signal);
  }

  return { load, evictOldest, entries, inFlight };
}

// The mixer's own context for playback, made at its first start, anew when it was closed or
// when it did not start for a long while (see audioOutput.ts).
export const mixerSlot = outputSlot<AudioContext>();
export const newMixerContext = () => new AudioContext();

export function getSharedAudioContext(): AudioContext {
  return slotContext(mixerSlot, newMixerContext);
}

async function fetchAndDecode(url: string): Promise<AudioBuffer> {
  const res = await fetchAudioResponse(url, undefined);
  if (!res.ok) throw new Error(`Fetch failed: ${res.status}`);
  return decodeTake(res, url, decodingContext);
}

export const audioCache: AudioCache = createAudioCache({ fetchAndDecode, now: () => Date.now() });

export const loadDecodedAudio = (url: string, count = 200, signal?: AbortSignal) =>
  audioCache.load(url, count, signal);
export const evictOldestAudio = () => audioCache.evictOldest();

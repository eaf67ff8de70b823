// The timeline's media: fetched the way the workshop fetches audio (the program's own HTTP
// inside the program), since a content host streams the video without a CORS header and
// the web view's own fetch of it fails. The URL already points at the workspace's copy when
// the video is synced. The sound is decoded on an offline context at a low rate: a waveform
// needs no more, and no sound output is held for a drawing.
//
// The timeline plays that decoded sound as a small WAV, never the video file itself: a media
// element given the video builds a second video pipeline beside the player's (demuxer, video
// decoder, video sink), and tearing that down when the line changes held the page's thread
// for seconds.
import { fetchAudioResponse, abortError } from "../audio/loadAudio.ts";
import { youTubeIdFromUrl } from "./youtube.ts";

// wavesurfer's own decoding rate for waveforms; the timeline's sound plays beside the
// video's own, so a telephone's rate serves it too.
export const TIMELINE_SAMPLE_RATE = 8000;

export interface TimelineMedia {
  // The decoded sound as 16-bit PCM WAV, for the timeline's own playback.
  blob: Blob;
  channelData: Float32Array[];
  duration: number;
}

export interface TimelineMediaDeps {
  fetch: (url: string, signal: AbortSignal) => Promise<Response>;
  decode: (bytes: ArrayBuffer) => Promise<AudioBuffer>;
}

const offlineDecode = (bytes: ArrayBuffer) =>
  new OfflineAudioContext(1, 1, TIMELINE_SAMPLE_RATE).decodeAudioData(bytes);

export const pageTimelineMediaDeps = (): TimelineMediaDeps => ({
  fetch: (url, signal) => fetchAudioResponse(url, signal),
  decode: offlineDecode,
});

// Channels of equal length as one interleaved 16-bit PCM WAV file.
export function wavBlobOf(channels: Float32Array[], sampleRate: number): Blob {
  const count = Math.max(1, channels.length);
  const frames = channels.length > 0 ? channels[0].length : 0;
  const dataBytes = frames * count * 2;
  const out = new DataView(new ArrayBuffer(44 + dataBytes));
  const text = (at: number, s: string) => {
    for (let i = 0; i < s.length; i++) out.setUint8(at + i, s.charCodeAt(i));
  };
  text(0, "RIFF");
  out.setUint32(4, 36 + dataBytes, true);
  text(8, "WAVE");
  text(12, "fmt ");
  out.setUint32(16, 16, true);
  out.setUint16(20, 1, true);
  out.setUint16(22, count, true);
  out.setUint32(24, sampleRate, true);
  out.setUint32(28, sampleRate * count * 2, true);
  out.setUint16(32, count * 2, true);
  out.setUint16(34, 16, true);
  text(36, "data");
  out.setUint32(40, dataBytes, true);
  // Our platforms are little-endian, as WAV is.
  const pcm = new Int16Array(out.buffer, 44, frames * count);
  for (let f = 0, at = 0; f < frames; f++) {
    for (let c = 0; c < count; c++, at++) {
      const v = channels[c]?.[f] ?? 0;
      const s = v >= 1 ? 1 : v <= -1 ? -1 : v || 0;
      pcm[at] = s < 0 ? Math.round(s * 0x8000) : Math.round(s * 0x7fff);
    }
  }
  return new Blob([out.buffer], { type: "audio/wav" });
}

export async function loadTimelineMedia(
  url: string,
  signal: AbortSignal,
  deps: TimelineMediaDeps = pageTimelineMediaDeps(),
): Promise<TimelineMedia> {
  if (signal.aborted) throw abortError();
  // A YouTube link is a web page, never media: asking for it only waits on YouTube (or on
  // no network at all) to end in the same failure.
  if (youTubeIdFromUrl(url) !== null) throw new Error("YouTube videosunun sesi çizilemez");
  const res = await deps.fetch(url, signal);
  if (!res.ok) throw new Error(`Video alınamadı (${res.status})`);
  const bytes = await res.arrayBuffer();
  if (signal.aborted) throw abortError();
  const buffer = await deps.decode(bytes);
  if (signal.aborted) throw abortError();
  const channelData: Float32Array[] = [];
  for (let c = 0; c < buffer.numberOfChannels; c++) channelData.push(buffer.getChannelData(c));
  return {
    blob: wavBlobOf(channelData, buffer.sampleRate),
    channelData,
    duration: buffer.duration,
  };
}

export interface ReleaseTimers {
  setTimeout: (fn: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
}

const HAVE_CURRENT_DATA = 2;
const NETWORK_NO_SOURCE = 3;

// How long a media element that never settles is waited for before it is let go anyway.
export const MEDIA_SETTLE_LIMIT_MS = 10000;

// Lets go of a media element's player once the element has settled. While a player starts
// (from its source up to its first frame of data) its streaming threads wait on the page's
// thread; a teardown from the page's thread in that moment deadlocks inside the web view's
// media player, and the page stops for tens of seconds. A line changed right after it was
// shown ends its timeline in exactly that moment.
export function releaseWhenSettled(
  media: HTMLMediaElement,
  timers: ReleaseTimers = {
    setTimeout: (fn, ms) => window.setTimeout(fn, ms),
    clearTimeout: (h) => window.clearTimeout(h as number),
  },
): void {
  let done = false;
  let timer: unknown = null;
  const release = () => {
    if (done) return;
    done = true;
    media.removeEventListener("loadeddata", release);
    media.removeEventListener("error", release);
    if (timer !== null) timers.clearTimeout(timer);
    media.pause();
    media.removeAttribute("src");
    media.load();
  };
  const settled =
    !media.getAttribute("src") ||
    media.readyState >= HAVE_CURRENT_DATA ||
    media.error !== null ||
    media.networkState === NETWORK_NO_SOURCE;
  if (settled) {
    release();
    return;
  }
  // Not playing yet, so nothing to pause: the element is not touched until it settles.
  media.addEventListener("loadeddata", release);
  media.addEventListener("error", release);
  timer = timers.setTimeout(release, MEDIA_SETTLE_LIMIT_MS);
}

// The timeline's media: fetched the way the workshop fetches audio (the program's own HTTP
// inside the program), since a content host streams the video without a CORS header and
// the web view's own fetch of it fails. The URL already points at the workspace's copy when
// the video is synced. The sound is decoded on an offline context at a low rate: a waveform
// needs no more, and no sound output is held for a drawing.
import { fetchAudioResponse, abortError } from "../audio/loadAudio.ts";

// wavesurfer's own decoding rate for waveforms.
export const TIMELINE_SAMPLE_RATE = 8000;

export interface TimelineMedia {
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

export async function loadTimelineMedia(
  url: string,
  signal: AbortSignal,
  deps: TimelineMediaDeps = pageTimelineMediaDeps(),
): Promise<TimelineMedia> {
  const res = await deps.fetch(url, signal);
  if (!res.ok) throw new Error(`Video alınamadı (${res.status})`);
  const blob = await res.blob();
  if (signal.aborted) throw abortError();
  const buffer = await deps.decode(await blob.arrayBuffer());
  if (signal.aborted) throw abortError();
  const channelData: Float32Array[] = [];
  for (let c = 0; c < buffer.numberOfChannels; c++) channelData.push(buffer.getChannelData(c));
  return { blob, channelData, duration: buffer.duration };
}

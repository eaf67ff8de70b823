// The mixer's play button: the clips of unmuted channels (and the reference lane unless it is
// muted) play from the playhead through Web Audio, and the playhead follows the context's
// clock at the playback speed until the end of the timeline.
import { useEffect, useRef } from "react";
import toast from "react-hot-toast";
import { loadDecodedAudio, mixerSlot, newMixerContext } from "../../audio/audioCache.ts";
import { AUDIO_START_FAILED, startOnSlot } from "../../audio/audioOutput.ts";
import type { MixerAction, MixerState } from "../../audio/mixerModel.ts";

export interface PlaybackItem {
  url: string;
  at: number; // timeline seconds where the item starts
  offset: number; // seconds skipped at the start of its audio
  length: number; // seconds shown on the timeline (Infinity: the whole file)
}

export function playbackItems(state: MixerState, referenceUrl: string | null): PlaybackItem[] {
  const muted = new Set(state.tracks.filter((t) => t.isMuted).map((t) => t.id));
  const items: PlaybackItem[] = state.clips
    .filter((c) => !muted.has(c.trackId) && state.tracks.some((t) => t.id === c.trackId))
    .map((c) => ({ url: c.take.url, at: c.startTime, offset: c.offset, length: c.duration }));
  if (referenceUrl && !state.referenceMutes.original)
    items.push({ url: referenceUrl, at: 0, offset: 0, length: Infinity });
  return items;
}

// When (seconds of context time after the start), from where and for how long one item plays
// when playback starts at timeline time `from`; null when it has nothing left to play.
export function scheduleItem(
  item: PlaybackItem,
  bufferDuration: number,
  from: number,
  speed: number,
): { delay: number; offset: number; duration: number } | null {
  const audible = Math.min(item.length, bufferDuration - item.offset);
  if (!(audible > 0)) return null;
  const skip = Math.max(0, from - item.at);
  if (skip >= audible) return null;
  return {
    delay: Math.max(0, item.at - from) / speed,
    offset: item.offset + skip,
    duration: audible - skip,
  };
}

export function useMixerPlayback(
  state: MixerState,
  dispatch: (a: MixerAction) => void,
  referenceUrl: string | null,
) {
  const latest = useRef(state);
  latest.current = state;
  const reference = useRef(referenceUrl);
  reference.current = referenceUrl;

  useEffect(() => {
    if (!state.isPlaying) return;
    let over = false;
    let frame: number | null = null;
    const sources: AudioBufferSourceNode[] = [];
    const from = latest.current.currentTime;
    const speed = latest.current.playbackSpeed;

    const begin = async (ctx: AudioContext) => {
      const items = playbackItems(latest.current, reference.current);
      const decoded = await Promise.all(
        items.map((item) =>
          loadDecodedAudio(item.url).then(
            (d) => ({ item, buffer: d.buffer }),
            (e: unknown) => {
              console.error("Miksaj çalınamadı:", e);
              return null;
            },
          ),
        ),
      );
      if (over) return;
      const t0 = ctx.currentTime;
      for (const d of decoded) {
        if (!d) continue;
        const plan = scheduleItem(d.item, d.buffer.duration, from, speed);
        if (!plan) continue;
        const source = ctx.createBufferSource();
        source.buffer = d.buffer;
        source.playbackRate.value = speed;
        source.connect(ctx.destination);
        source.start(t0 + plan.delay, plan.offset, plan.duration);
        sources.push(source);
      }
      const tick = () => {
        if (over) return;
        const time = from + (ctx.currentTime - t0) * speed;
        if (time >= latest.current.totalDuration) {
          dispatch({ type: "stopPlayback", time: 0 });
          return;
        }
        dispatch({ type: "setCurrentTime", time });
        frame = requestAnimationFrame(tick);
      };
      frame = requestAnimationFrame(tick);
    };

    const pending = startOnSlot(
      mixerSlot,
      newMixerContext,
      (ctx) => void begin(ctx),
      () => {
        toast.error(AUDIO_START_FAILED, { id: "audio-start-failed" });
        dispatch({ type: "stopPlayback", time: from });
      },
    );
    return () => {
      over = true;
      pending?.cancel();
      if (frame !== null) cancelAnimationFrame(frame);
      for (const s of sources) {
        try {
          s.stop();
          s.disconnect();
        } catch {
          // already ended
        }
      }
    };
  }, [state.isPlaying, dispatch]);
}

// While playing, the timeline's view turns a page when the playhead reaches the right end of
// the lanes (or lies left of them, after a jump back): the playhead then stands a little way
// into the lanes' visible part. Null keeps the view where it is, so a view the user scrolled
// stays while the playhead is in it.
export const FOLLOW_LEAD_PX = 24;

export function followScrollLeft(
  scrollLeft: number,
  viewWidth: number,
  contentWidth: number,
  playheadX: number,
  header: number,
): number | null {
  const lanes = viewWidth - header;
  if (lanes <= 0) return null;
  const seen = playheadX - scrollLeft;
  if (seen >= header && seen <= viewWidth - FOLLOW_LEAD_PX) return null;
  const max = Math.max(0, contentWidth - viewWidth);
  const lead = Math.min(FOLLOW_LEAD_PX, lanes / 4);
  const target = Math.min(max, Math.max(0, playheadX - header - lead));
  return Math.abs(target - scrollLeft) < 0.5 ? null : target;
}

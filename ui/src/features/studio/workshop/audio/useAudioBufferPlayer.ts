// The clip players' playback on Web Audio: one page-wide context, one buffer source at a
// time, progress on animation frames.
import { useCallback, useEffect, useRef, useState } from "react";
import toast from "react-hot-toast";
import { sampledPeaks } from "./peaks.ts";
import { fetchAudioResponse, isAbortError } from "./loadAudio.ts";
import { decodeTake, takeFailureReason } from "./takeCheck.ts";
import {
  AUDIO_START_FAILED,
  decodingContext,
  outputSlot,
  slotContext,
  startOnSlot,
  type PendingStart,
} from "./audioOutput.ts";

const clipSlot = outputSlot<AudioContext>();
const newContext = () => new AudioContext();

export function getClipAudioContext(): AudioContext {
  return slotContext(clipSlot, newContext);
}

export interface AudioBufferPlayer {
  waveform: number[];
  progress: number;
  isPlaying: boolean;
  isLoading: boolean;
  duration: number;
  // Why the last load gave nothing playable (shown on the card), or null.
  loadError: string | null;
  audioBuffer: AudioBuffer | null;
  loadAudio: (url: string | null | undefined) => Promise<void>;
  play: () => void;
  pause: () => void;
  stop: () => void;
  seekTo: (percent: number) => void;
  reprocessWaveform: (count: number) => void;
}

export function useAudioBufferPlayer(): AudioBufferPlayer {
  const [audioBuffer, setAudioBuffer] = useState<AudioBuffer | null>(null);
  const [waveform, setWaveform] = useState<number[]>([]);
  const [duration, setDuration] = useState(0);
  const [progress, setProgress] = useState(0);
  const [isPlaying, setIsPlaying] = useState(false);
  const [isLoading, setIsLoading] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);

  const bufferRef = useRef<AudioBuffer | null>(null);
  const positionRef = useRef(0);
  const startedAtRef = useRef(0);
  const sourceRef = useRef<AudioBufferSourceNode | null>(null);
  // The context the playing source runs on, for the position reached at a pause.
  const playingOnRef = useRef<AudioContext | null>(null);
  const frameRef = useRef<number | null>(null);
  const loadRef = useRef<AbortController | null>(null);
  const playingRef = useRef(false);
  const pendingRef = useRef<PendingStart | null>(null);

  const stopSource = useCallback(() => {
    pendingRef.current?.cancel();
    pendingRef.current = null;
    const source = sourceRef.current;
    sourceRef.current = null;
    if (source) {
      source.onended = null;
      try {
        source.stop();
      } catch {
        // already ended
      }
      try {
        source.disconnect();
      } catch {
        // already disconnected
      }
    }
    if (frameRef.current !== null) {
      cancelAnimationFrame(frameRef.current);
      frameRef.current = null;
    }
  }, []);

  const pause = useCallback(() => {
    const wasPlaying = playingRef.current;
    stopSource();
    const ctx = playingOnRef.current;
    if (wasPlaying && ctx) {
      const d = bufferRef.current?.duration ?? 0;
      positionRef.current = Math.min(d, Math.max(0, ctx.currentTime - startedAtRef.current));
    }
    playingRef.current = false;
    setIsPlaying(false);
  }, [stopSource]);

  const stop = useCallback(() => {
    pause();
    positionRef.current = 0;
    setProgress(0);
  }, [pause]);

  const startAt = useCallback(
    (position: number) => {
      const buffer = bufferRef.current;
      if (!buffer) return;
      stopSource();
      const run = (ctx: AudioContext) => {
        pendingRef.current = null;
        const from = position >= buffer.duration ? 0 : Math.max(0, position);
        const source = ctx.createBufferSource();
        source.buffer = buffer;
        source.connect(ctx.destination);
        source.start(0, from);
        sourceRef.current = source;
        playingOnRef.current = ctx;
        startedAtRef.current = ctx.currentTime - from;
        positionRef.current = from;
        playingRef.current = true;
        setIsPlaying(true);
        const tick = () => {
          const p = ((ctx.currentTime - startedAtRef.current) / buffer.duration) * 100;
          if (p >= 100) {
            stopSource();
            playingRef.current = false;
            positionRef.current = 0;
            setProgress(100);
            setIsPlaying(false);
            return;
          }
          setProgress(Math.max(0, p));
          frameRef.current = requestAnimationFrame(tick);
        };
        frameRef.current = requestAnimationFrame(tick);
      };
      // The button shows the pause state while the output starts; a context that does not
      // start in time is reported, and playback begins when it does.
      setIsPlaying(true);
      pendingRef.current = startOnSlot(clipSlot, newContext, run, () => {
        setIsPlaying(false);
        toast.error(AUDIO_START_FAILED, { id: "audio-start-failed" });
      });
    },
    [stopSource],
  );

  const play = useCallback(() => startAt(positionRef.current), [startAt]);

  const seekTo = useCallback(
    (percent: number) => {
      const d = bufferRef.current?.duration ?? 0;
      const p = Math.min(100, Math.max(0, percent));
      positionRef.current = (p / 100) * d;
      setProgress(p);
      if (playingRef.current) startAt(positionRef.current);
    },
    [startAt],
  );

  const clear = useCallback(() => {
    bufferRef.current = null;
    setAudioBuffer(null);
    setWaveform([]);
    setDuration(0);
  }, []);

  const loadAudio = useCallback(
    async (url: string | null | undefined) => {
      loadRef.current?.abort();
      const controller = new AbortController();
      loadRef.current = controller;
      stop();
      if (!url) {
        clear();
        setLoadError(null);
        setIsLoading(false);
        return;
      }
      setIsLoading(true);
      setLoadError(null);
      try {
        const res = await fetchAudioResponse(url, controller.signal);
        if (!res.ok) throw new Error(`Ses dosyası alınamadı (${res.status})`);
        const buffer = await decodeTake(res, url, decodingContext);
        if (loadRef.current !== controller) return;
        bufferRef.current = buffer;
        positionRef.current = 0;
        setAudioBuffer(buffer);
        setDuration(buffer.duration);
        setWaveform(sampledPeaks(buffer, 100));
        setProgress(0);
      } catch (e) {
        if (loadRef.current !== controller || isAbortError(e)) return;
        console.error("Load Audio Error:", e);
        clear();
        setLoadError(takeFailureReason(e) ?? "Dosya okunamadı.");
        // One toast for a burst: every clip player of a line may fail at once.
        toast.error("Ses dosyası yüklenemedi.", { id: "audio-load-failed" });
      } finally {
        if (loadRef.current === controller) setIsLoading(false);
      }
    },
    [stop, clear],
  );

  const reprocessWaveform = useCallback((count: number) => {
    const buffer = bufferRef.current;
    if (buffer && count > 0) setWaveform(sampledPeaks(buffer, count));
  }, []);

  useEffect(
    () => () => {
      loadRef.current?.abort();
      stopSource();
    },
    [stopSource],
  );

  return {
    waveform,
    progress,
    isPlaying,
    isLoading,
    duration,
    loadError,
    audioBuffer,
    loadAudio,
    play,
    pause,
    stop,
    seekTo,
    reprocessWaveform,
  };
}

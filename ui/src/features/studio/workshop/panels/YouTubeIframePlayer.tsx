// YouTube's embed player driven through window messages (no script of YouTube's is loaded
// into the page).
import { useCallback, useEffect, useImperativeHandle, useMemo, useRef, type Ref } from "react";
import { playbackSettings, type PlaybackProps, type PlayerHandle } from "./playerTypes.ts";
import {
  parseYouTubeMessage,
  youTubeCommand,
  youTubeEmbedUrl,
  youTubeIdFromUrl,
  YT_PLAYER_STATE,
} from "./youtube.ts";

// YouTube's player answers "listening" within a second or two; a frame that has said nothing
// by then is an unreachable or refused video (its load event fires for error pages too).
export const YOUTUBE_ANSWER_LIMIT_MS = 10000;

export interface YouTubeIframePlayerProps extends PlaybackProps {
  ref?: Ref<PlayerHandle>;
}

export function YouTubeIframePlayer(props: YouTubeIframePlayerProps) {
  const { url, ref } = props;
  const { width, height, playing, muted, volume, controls, progressInterval } = playbackSettings(
    props,
    250,
  );
  const frameRef = useRef<HTMLIFrameElement | null>(null);
  const positionRef = useRef(0);
  const durationRef = useRef(0);
  const stateRef = useRef<number>(YT_PLAYER_STATE.UNSTARTED);
  const readyRef = useRef(false);
  const durationReportedRef = useRef(false);
  const callbacks = useRef(props);
  callbacks.current = props;
  const id = youTubeIdFromUrl(url);

  const post = useCallback((func: string, args: unknown[] = []) => {
    frameRef.current?.contentWindow?.postMessage(youTubeCommand(func, args), "*");
  }, []);

  // A new URL starts from nothing (before its frame address is built).
  const urlRef = useRef(url);
  if (urlRef.current !== url) {
    urlRef.current = url;
    positionRef.current = 0;
    durationRef.current = 0;
    stateRef.current = YT_PLAYER_STATE.UNSTARTED;
    readyRef.current = false;
    durationReportedRef.current = false;
  }

  // Rebuilt only when the id or the controls change; it starts at the last known position.
  const src = useMemo(
    () =>
      id
        ? youTubeEmbedUrl(id, {
            origin: window.location.origin,
            controls,
            start: positionRef.current,
          })
        : "",
    [id, controls],
  );

  // Until the player has spoken once, its silence is bounded.
  const heardRef = useRef(false);
  useEffect(() => {
    heardRef.current = false;
    if (!src) return;
    const timer = setTimeout(() => {
      if (!heardRef.current)
        callbacks.current.onError?.(new Error("YouTube player did not answer"));
    }, YOUTUBE_ANSWER_LIMIT_MS);
    return () => clearTimeout(timer);
  }, [src]);

  useEffect(() => {
    const announce = (state: number) => {
      if (state === YT_PLAYER_STATE.PLAYING) callbacks.current.onPlay?.();
      else if (state === YT_PLAYER_STATE.PAUSED) callbacks.current.onPause?.();
      else if (state === YT_PLAYER_STATE.ENDED) callbacks.current.onEnded?.();
    };
    const onMessage = (e: MessageEvent) => {
      if (frameRef.current && e.source !== frameRef.current.contentWindow) return;
      const m = parseYouTubeMessage(e.origin, e.data);
      if (!m) return;
      heardRef.current = true;
      if (m.event === "onReady") {
        readyRef.current = true;
        callbacks.current.onReady?.();
        post("getDuration");
      } else if (m.event === "onStateChange") {
        stateRef.current = m.info;
        announce(m.info);
      } else {
        const { currentTime, duration, playerState } = m.info;
        if (typeof currentTime === "number") positionRef.current = currentTime;
        if (typeof duration === "number" && duration > 0) {
          durationRef.current = duration;
          if (!durationReportedRef.current) {
            durationReportedRef.current = true;
            callbacks.current.onDuration?.(duration);
          }
        }
        if (typeof playerState === "number" && playerState !== stateRef.current) {
          stateRef.current = playerState;
          announce(playerState);
        }
      }
    };
    window.addEventListener("message", onMessage);
    return () => window.removeEventListener("message", onMessage);
  }, [post]);

  const hasProgress = props.onProgress !== undefined;
  useEffect(() => {
    if (!hasProgress) return;
    const timer = setInterval(() => {
      const d = durationRef.current;
      callbacks.current.onProgress?.({
        playedSeconds: positionRef.current,
        played: d > 0 ? positionRef.current / d : 0,
        loadedSeconds: 0,
        loaded: 0,
      });
    }, progressInterval);
    return () => clearInterval(timer);
  }, [hasProgress, progressInterval]);

  // Changes before the player is ready are not replayed later.
  useEffect(() => {
    if (readyRef.current) post(playing ? "playVideo" : "pauseVideo");
  }, [playing, post]);
  useEffect(() => {
    if (readyRef.current) post("setVolume", [volume]);
  }, [volume, post]);
  useEffect(() => {
    if (readyRef.current) post(muted ? "mute" : "unMute");
  }, [muted, post]);

  useImperativeHandle(
    ref,
    () => ({
      seekTo: (seconds: number) => {
        positionRef.current = seconds;
        post("seekTo", [seconds, true]);
      },
      getCurrentTime: () => positionRef.current,
      getDuration: () => durationRef.current,
      getInternalPlayer: () => frameRef.current,
    }),
    [post],
  );

  const listenTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (listenTimer.current) clearTimeout(listenTimer.current);
    },
    [],
  );

  if (!id) return null;
  return (
    <div style={{ width, height }} className="relative overflow-hidden bg-black">
      <iframe
        ref={frameRef}
        src={src}
        title="YouTube video player"
        className="absolute inset-0 h-full w-full"
        style={{ border: 0, pointerEvents: controls ? "auto" : "none" }}
        allow="accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture; web-share"
        allowFullScreen
        referrerPolicy="no-referrer-when-downgrade"
        onLoad={() => {
          callbacks.current.onReady?.();
          if (listenTimer.current) clearTimeout(listenTimer.current);
          listenTimer.current = setTimeout(() => {
            frameRef.current?.contentWindow?.postMessage(
              JSON.stringify({ event: "listening", id: 1 }),
              "*",
            );
          }, 500);
        }}
      />
    </div>
  );
}

// The reference video: YouTube links go to the embedded frame, everything else to
// react-player (hls.js and dash.js for streams). No pixels are read from the video, so it is
// requested without CORS: a content host that sends no CORS header still plays.
import { useEffect, useImperativeHandle, useRef, type Ref } from "react";
import ReactPlayer from "react-player";
import { playbackSettings, type PlaybackProps, type PlayerHandle } from "./playerTypes.ts";
import { YouTubeIframePlayer } from "./YouTubeIframePlayer.tsx";
import { youTubeIdFromUrl } from "./youtube.ts";

export interface KavrinVideoPlayerProps extends PlaybackProps {
  light?: boolean;
  config?: Record<string, unknown>;
  forceSafeYoutube?: boolean;
  ref?: Ref<PlayerHandle>;
}

export const playsInYouTubeFrame = (url: string, forceSafeYoutube: boolean) =>
  youTubeIdFromUrl(url) !== null && (forceSafeYoutube || url.includes("/embed/"));

export function KavrinVideoPlayer(props: KavrinVideoPlayerProps) {
  const { url, light = false, config, forceSafeYoutube = true, ref } = props;
  const { width, height, playing, muted, volume, controls, progressInterval } = playbackSettings(
    props,
    100,
  );
  const embedded = playsInYouTubeFrame(url, forceSafeYoutube);
  const frameRef = useRef<PlayerHandle | null>(null);
  const mediaRef = useRef<HTMLVideoElement | null>(null);
  const callbacks = useRef(props);
  callbacks.current = props;

  useImperativeHandle(
    ref,
    () => ({
      seekTo: (seconds: number) => {
        if (embedded) frameRef.current?.seekTo(seconds);
        else if (mediaRef.current) mediaRef.current.currentTime = seconds;
      },
      getCurrentTime: () =>
        embedded ? (frameRef.current?.getCurrentTime() ?? 0) : (mediaRef.current?.currentTime ?? 0),
      getDuration: () => {
        if (embedded) return frameRef.current?.getDuration() ?? 0;
        const d = mediaRef.current?.duration ?? 0;
        return Number.isFinite(d) ? d : 0;
      },
      getInternalPlayer: () =>
        embedded ? frameRef.current?.getInternalPlayer() : mediaRef.current,
    }),
    [embedded],
  );

  // react-player reports time by media events; the workshop samples it on its own interval.
  const hasProgress = props.onProgress !== undefined;
  useEffect(() => {
    if (embedded || !hasProgress) return;
    const timer = setInterval(() => {
      const m = mediaRef.current;
      if (!m) return;
      const d = Number.isFinite(m.duration) ? m.duration : 0;
      const loadedSeconds =
        m.buffered && m.buffered.length > 0 ? m.buffered.end(m.buffered.length - 1) : 0;
      callbacks.current.onProgress?.({
        playedSeconds: m.currentTime,
        played: d > 0 ? m.currentTime / d : 0,
        loadedSeconds,
        loaded: d > 0 ? loadedSeconds / d : 0,
      });
    }, progressInterval);
    return () => clearInterval(timer);
  }, [embedded, hasProgress, progressInterval, url]);

  if (embedded) {
    return <YouTubeIframePlayer {...props} ref={frameRef} progressInterval={progressInterval} />;
  }
  const given = (config ?? {}) as Record<string, Record<string, unknown> | undefined>;
  const playerConfig = {
    ...given,
    youtube: {
      origin: window.location.origin,
      rel: 0 as const,
      modestbranding: 1 as const,
      ...(given.youtube ?? {}),
    },
  };
  return (
    <ReactPlayer
      ref={mediaRef}
      src={url}
      width={width}
      height={height}
      playing={playing}
      muted={muted}
      volume={volume / 100}
      controls={controls}
      light={light}
      config={playerConfig as never}
      onReady={() => callbacks.current.onReady?.()}
      onPlay={() => callbacks.current.onPlay?.()}
      onPause={() => callbacks.current.onPause?.()}
      onEnded={() => callbacks.current.onEnded?.()}
      onError={(e) => callbacks.current.onError?.(e)}
      onDurationChange={(e) => {
        const d = e.currentTarget.duration;
        if (Number.isFinite(d)) callbacks.current.onDuration?.(d);
      }}
    />
  );
}

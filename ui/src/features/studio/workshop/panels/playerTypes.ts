export interface ProgressState {
  playedSeconds: number;
  played: number;
  loadedSeconds: number;
  loaded: number;
}

export interface PlayerHandle {
  seekTo: (seconds: number) => void;
  getCurrentTime: () => number;
  getDuration: () => number;
  getInternalPlayer: () => unknown;
}

// What both players do with a setting their caller leaves out (the sampling rate is each one's own).
const PLAYER_DEFAULTS = {
  width: "100%",
  height: "100%",
  playing: false,
  muted: false,
  volume: 100,
  controls: true,
} as const satisfies Partial<PlaybackProps>;

export function playbackSettings(props: PlaybackProps, progressInterval: number) {
  const d = PLAYER_DEFAULTS;
  return {
    width: props.width ?? d.width,
    height: props.height ?? d.height,
    playing: props.playing ?? d.playing,
    muted: props.muted ?? d.muted,
    volume: props.volume ?? d.volume,
    controls: props.controls ?? d.controls,
    progressInterval: props.progressInterval ?? progressInterval,
  };
}

export interface PlaybackProps {
  url: string;
  width?: string | number;
  height?: string | number;
  playing?: boolean;
  muted?: boolean;
  volume?: number;
  controls?: boolean;
  progressInterval?: number;
  onReady?: () => void;
  onProgress?: (state: ProgressState) => void;
  onDuration?: (seconds: number) => void;
  onPlay?: () => void;
  onPause?: () => void;
  onEnded?: () => void;
  onError?: (error: unknown) => void;
}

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

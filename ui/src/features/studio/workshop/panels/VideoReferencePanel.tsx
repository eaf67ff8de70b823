import { useEffect, useRef, useState } from "react";
import type { MixingLine, MixingLineGroup } from "./types.ts";
import type { PlayerHandle } from "./playerTypes.ts";
import { KavrinVideoPlayer, playsInYouTubeFrame } from "./KavrinVideoPlayer.tsx";
import { AdrTimeline } from "./AdrTimeline.tsx";
import { startOf } from "./adrTimeline.ts";

export const VIDEO_READY_LIMIT_MS = 20000;

export interface VideoReferencePanelProps {
  selectedLine: MixingLine | null;
  selectedGroup: MixingLineGroup | null;
  isMuted?: boolean;
}

export function VideoReferencePanel({
  selectedLine,
  selectedGroup,
  isMuted = false,
}: VideoReferencePanelProps) {
  const playerRef = useRef<PlayerHandle | null>(null);
  const [playing, setPlaying] = useState(false);
  const [played, setPlayed] = useState(0);
  const [ready, setReady] = useState(false);
  const [failed, setFailed] = useState(false);
  const videoUrl = selectedLine?.videoUrl ?? null;

  useEffect(() => {
    setReady(false);
    setFailed(false);
  }, [videoUrl]);
  // A source that never gets ready (a player whose script cannot load, a host that never
  // answers) is as unplayable as one that fails.
  useEffect(() => {
    if (!videoUrl || ready || failed) return;
    const timer = setTimeout(() => setFailed(true), VIDEO_READY_LIMIT_MS);
    return () => clearTimeout(timer);
  }, [videoUrl, ready, failed]);

  useEffect(() => {
    if (!ready || !selectedLine) return;
    if (selectedLine.videoStartTime == null || selectedLine.videoEndTime == null) return;
    const start = startOf(selectedLine);
    if (start !== null) playerRef.current?.seekTo(start);
  }, [ready, selectedLine]);

  if (!selectedLine || !videoUrl) {
    return (
      <div className="flex h-full flex-col items-center justify-center gap-2 text-zinc-500">
        <span className="text-3xl">🎬</span>
        <span className="text-sm">Video referansı bulunmuyor.</span>
      </div>
    );
  }
  const lines = selectedGroup?.lines?.length ? selectedGroup.lines : [selectedLine];
  return (
    <div className="relative flex h-full flex-col bg-black">
      {/* Over the timeline too: it follows the same source, and a low window leaves the
          video itself too little room for the message. */}
      {failed && (
        <div
          role="alert"
          data-testid="video-failed"
          className="absolute inset-0 z-20 flex flex-col items-center justify-center gap-2 bg-black px-4 text-center text-zinc-300"
        >
          <span className="text-3xl">🎬</span>
          <span className="text-sm font-bold">
            {playsInYouTubeFrame(videoUrl, true)
              ? "YouTube videosu yüklenemedi."
              : "Video oynatılamadı."}
          </span>
          <span className="text-xs text-zinc-500">
            Bağlantınızı denetleyin ya da çalışma dizinini yeniden senkronize edin.
          </span>
        </div>
      )}
      <div className="relative min-h-0 flex-1 overflow-hidden">
        <div className="absolute inset-0">
          <KavrinVideoPlayer
            ref={playerRef}
            url={videoUrl}
            controls
            muted={isMuted}
            playing={playing}
            progressInterval={100}
            onReady={() => {
              setReady(true);
              setFailed(false);
            }}
            onError={(e) => {
              console.error("Video error:", e);
              setFailed(true);
            }}
            onPlay={() => setPlaying(true)}
            onPause={() => setPlaying(false)}
            onProgress={(p) => setPlayed(p.playedSeconds)}
          />
        </div>
      </div>
      <div className="h-64 shrink-0 border-t border-white/10">
        <AdrTimeline
          url={videoUrl}
          lines={lines}
          currentLineId={selectedLine.id}
          onLineSelect={(id) => {
            const line = lines.find((l) => l.id === id);
            const start = line ? startOf(line) : null;
            if (start !== null) playerRef.current?.seekTo(start);
          }}
          externalTime={played}
          externalPlaying={playing}
          onTogglePlay={() => setPlaying((p) => !p)}
          onSeek={(s) => playerRef.current?.seekTo(s)}
        />
      </div>
    </div>
  );
}

// The clip player card: plays, seeks and offers the file for download; it edits nothing.
import { useEffect, useState } from "react";
import toast from "react-hot-toast";
import { Download, Loader2, Pause, Play } from "lucide-react";
import { useAudioBufferPlayer } from "./useAudioBufferPlayer.ts";
import { useDebouncedResizeObserver } from "./useDebouncedResizeObserver.ts";
import { WaveformCanvas } from "./WaveformCanvas.tsx";
import { formatClipTime } from "./waveformDrawing.ts";
import { downloadFile } from "./download.ts";

export interface AudioClipEditorProps {
  url: string;
  filename?: string;
  height?: number;
}

export function AudioClipEditor({ url, filename, height = 128 }: AudioClipEditorProps) {
  const player = useAudioBufferPlayer();
  const { loadAudio, reprocessWaveform, audioBuffer } = player;
  const [width, setWidth] = useState(0);

  useEffect(() => {
    void loadAudio(url);
  }, [url, loadAudio]);

  const boxRef = useDebouncedResizeObserver<HTMLDivElement>(({ width: w }) => setWidth(w));
  // One bar per 5 pixels, after each load and on every (debounced) resize.
  useEffect(() => {
    const w = width || boxRef.current?.clientWidth || 0;
    if (audioBuffer && w >= 5) reprocessWaveform(Math.floor(w / 5));
  }, [audioBuffer, width, reprocessWaveform, boxRef]);

  const position = (player.progress / 100) * player.duration;
  const save = () => {
    downloadFile(url, filename || "audio.wav").catch((e: unknown) => {
      console.error("Download error:", e);
      toast.error("Dosya indirilemedi.");
    });
  };

  return (
    <div
      className="group relative flex flex-col gap-2 rounded-lg border border-white/5 bg-black/30 p-2"
      data-testid="audio-clip-editor"
    >
      <button
        type="button"
        title="Orijinal dosyayı indir"
        onClick={save}
        className="absolute right-2 top-2 z-10 hidden items-center gap-1 rounded bg-black/60 px-2 py-0.5 text-[10px] font-bold text-zinc-300 hover:text-white group-hover:flex"
      >
        <Download size={12} /> İndir
      </button>
      <div ref={boxRef} className="relative w-full overflow-hidden rounded" style={{ height }}>
        <div className={player.isLoading ? "h-full opacity-20" : "h-full"}>
          <WaveformCanvas
            duration={player.duration}
            waveform={player.waveform}
            progress={player.progress}
            onCanvasClick={(f) => player.seekTo(f * 100)}
          />
        </div>
        {!player.isLoading && player.loadError && (
          <div
            className="absolute inset-0 flex flex-col items-center justify-center gap-0.5 bg-red-950/40 px-2 text-center text-xs text-red-200"
            data-testid="clip-unusable"
          >
            <span className="font-bold">Ses dosyası yüklenemedi.</span>
            <span className="text-[10px] text-red-300">{player.loadError}</span>
          </div>
        )}
        {player.isLoading && (
          <div className="absolute inset-0 flex items-center justify-center gap-2 text-xs text-zinc-400">
            <Loader2 size={14} className="animate-spin" /> Yükleniyor
          </div>
        )}
        <div
          className="pointer-events-none absolute bottom-1 left-1 rounded bg-black/60 px-1 font-mono text-[10px] text-zinc-300"
          data-testid="clip-time"
        >
          {formatClipTime(position)} / {formatClipTime(player.duration)}
        </div>
      </div>
      <div className="flex justify-center">
        <button
          type="button"
          aria-label={player.isPlaying ? "Duraklat" : "Oynat"}
          disabled={player.isLoading || player.loadError !== null}
          onClick={() => (player.isPlaying ? player.pause() : player.play())}
          className="flex h-8 w-8 items-center justify-center rounded-full bg-purple-600 text-white hover:bg-purple-500 disabled:opacity-40"
        >
          {player.isPlaying ? <Pause size={14} /> : <Play size={14} />}
        </button>
      </div>
    </div>
  );
}

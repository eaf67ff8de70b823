import { memo, useEffect, useRef, useState } from "react";
import { loadDecodedAudio } from "../../audio/audioCache.ts";
import { isAbortError } from "../../audio/loadAudio.ts";
import { takeFailureReason } from "../../audio/takeCheck.ts";

export interface MiniWaveformProps {
  url: string;
  width: number;
  height: number;
  color?: string;
  bgColor?: string;
  showProgress?: boolean;
  progress?: number;
  onWaveformLoaded?: (duration: number, peaks: number[]) => void;
}

export const MiniWaveform = memo(function MiniWaveform(props: MiniWaveformProps) {
  const { url, width, height, color = "#a855f7", bgColor = "transparent" } = props;
  const { showProgress = false, progress = 0 } = props;
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const [peaks, setPeaks] = useState<number[] | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const loaded = useRef(props.onWaveformLoaded);
  loaded.current = props.onWaveformLoaded;

  useEffect(() => {
    if (!url) {
      setPeaks([]);
      return;
    }
    setPeaks(null);
    setFailure(null);
    const controller = new AbortController();
    let reported = false;
    loadDecodedAudio(url, 200, controller.signal).then(
      ({ buffer, waveform }) => {
        if (controller.signal.aborted) return;
        setPeaks(waveform);
        if (!reported) {
          reported = true;
          loaded.current?.(buffer.duration, waveform);
        }
      },
      (e: unknown) => {
        if (controller.signal.aborted || isAbortError(e)) return;
        console.error("MiniWaveform load error:", e);
        setPeaks([]);
        setFailure(takeFailureReason(e) ?? "Dosya okunamadı.");
      },
    );
    return () => controller.abort();
  }, [url]);

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas || !peaks || width <= 0 || height <= 0) return;
    const frame = requestAnimationFrame(() => {
      const ratio = window.devicePixelRatio || 1;
      canvas.width = Math.round(width * ratio);
      canvas.height = Math.round(height * ratio);
      const ctx = canvas.getContext("2d");
      if (!ctx) return;
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      ctx.clearRect(0, 0, width, height);
      ctx.fillStyle = bgColor;
      ctx.fillRect(0, 0, width, height);
      const bars = Math.floor(width / 3);
      for (let i = 0; i < bars && peaks.length > 0; i++) {
        const v = peaks[Math.min(peaks.length - 1, Math.floor((i * peaks.length) / bars))];
        const h = Math.max(2, v * height * 0.85);
        const x = i * 3;
        const played = showProgress && (x / width) * 100 <= progress;
        ctx.globalAlpha = played ? 1 : 0.6;
        ctx.fillStyle = played ? "#ffffff" : color;
        ctx.beginPath();
        if (typeof ctx.roundRect === "function") ctx.roundRect(x, (height - h) / 2, 2, h, 2);
        else ctx.rect(x, (height - h) / 2, 2, h);
        ctx.fill();
      }
      ctx.globalAlpha = 1;
    });
    return () => cancelAnimationFrame(frame);
  }, [peaks, width, height, color, bgColor, showProgress, progress]);

  if (peaks === null) {
    return (
      <div
        style={{ width, height }}
        className="flex items-center justify-center"
        data-testid="mini-waveform-loading"
      >
        <span className="h-3 w-3 animate-spin rounded-full border border-white/30 border-t-white" />
      </div>
    );
  }
  if (failure !== null) {
    // An unusable take keeps its box, with the reason in place of the waveform.
    return (
      <div
        style={{ width, height }}
        title={failure}
        className="flex items-center overflow-hidden whitespace-nowrap px-2 text-[9px] text-red-300"
        data-testid="mini-waveform-failed"
      >
        Ses dosyası yüklenemedi. {failure}
      </div>
    );
  }
  return <canvas ref={canvasRef} style={{ width, height }} data-testid="mini-waveform" />;
});

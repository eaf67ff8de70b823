import { memo, useEffect, useRef, useState } from "react";
import { drawWaveform } from "./waveformDrawing.ts";

export interface WaveformCanvasProps {
  duration: number;
  waveform: number[];
  progress: number;
  onCanvasClick?: (fraction: number) => void;
}

export const WaveformCanvas = memo(function WaveformCanvas(props: WaveformCanvasProps) {
  const { duration, waveform, progress, onCanvasClick } = props;
  const boxRef = useRef<HTMLDivElement | null>(null);
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const [size, setSize] = useState({ width: 0, height: 0 });

  useEffect(() => {
    const box = boxRef.current;
    if (!box) return;
    const measure = () => setSize({ width: box.clientWidth, height: box.clientHeight });
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(box);
    return () => observer.disconnect();
  }, []);

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas || size.width === 0 || size.height === 0) return;
    const ratio = window.devicePixelRatio || 1;
    canvas.width = Math.round(size.width * ratio);
    canvas.height = Math.round(size.height * ratio);
    const ctx = canvas.getContext("2d");
    if (!ctx) return;
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    drawWaveform(ctx, { width: size.width, height: size.height, waveform, progress, duration });
  }, [waveform, progress, duration, size]);

  return (
    <div ref={boxRef} className="relative h-full w-full">
      <canvas
        ref={canvasRef}
        data-testid="waveform-canvas"
        className="absolute inset-0 h-full w-full cursor-pointer"
        onClick={(e) => {
          if (e.buttons !== 0 || !onCanvasClick) return;
          const r = e.currentTarget.getBoundingClientRect();
          if (r.width <= 0) return;
          onCanvasClick(Math.min(1, Math.max(0, (e.clientX - r.left) / r.width)));
        }}
      />
    </div>
  );
});

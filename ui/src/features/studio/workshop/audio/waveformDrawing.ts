// What the clip player's canvas draws, apart from the canvas itself (so it can be tested).
export interface Tick {
  time: number;
  x: number;
  label: string | null;
}

// Seconds within the minute, two digits, point, hundredths: 5 s and 65 s both read 05.00.
export const tickLabel = (seconds: number) =>
  new Date(seconds * 1000).toISOString().substring(17, 22);

export function waveformTicks(duration: number, width: number): { step: number; ticks: Tick[] } {
  if (!(duration > 0)) return { step: 0, ticks: [] };
  const step = duration < 10 ? 1 : 5;
  const spacing = (step / duration) * width;
  const ticks: Tick[] = [];
  for (let t = 0; t <= duration + 1e-9; t += step) {
    ticks.push({ time: t, x: (t / duration) * width, label: spacing > 30 ? tickLabel(t) : null });
  }
  return { step, ticks };
}

export interface WaveformScene {
  width: number;
  height: number;
  waveform: number[];
  progress: number;
  duration: number;
}

type Ctx = CanvasRenderingContext2D & {
  roundRect?: (x: number, y: number, w: number, h: number, r: number) => void;
};

export function drawWaveform(ctx: Ctx, s: WaveformScene): void {
  const { width: W, height: H, waveform } = s;
  ctx.clearRect(0, 0, W, H);
  if (waveform.length === 0) return;
  ctx.strokeStyle = "rgba(255, 255, 255, 0.05)";
  ctx.lineWidth = 1;
  ctx.beginPath();
  ctx.moveTo(0, H / 2);
  ctx.lineTo(W, H / 2);
  ctx.stroke();

  for (const tick of waveformTicks(s.duration, W).ticks) {
    ctx.strokeStyle = "rgba(255, 255, 255, 0.1)";
    ctx.beginPath();
    ctx.moveTo(tick.x, H);
    ctx.lineTo(tick.x, H - 6);
    ctx.stroke();
    if (tick.label) {
      ctx.fillStyle = "rgba(255, 255, 255, 0.2)";
      ctx.font = '10px "Inter", sans-serif';
      ctx.fillText(tick.label, tick.x + 2, H - 8);
    }
  }

  const E = waveform.length;
  const slot = W / E;
  const barWidth = slot * 0.6;
  let largest = 0;
  for (const v of waveform) if (v > largest) largest = v;
  const gradient = ctx.createLinearGradient(0, 0, W, 0);
  gradient.addColorStop(0, "#a855f7");
  gradient.addColorStop(1, "#6366f1");
  for (let i = 0; i < E; i++) {
    const x = i * slot;
    const h = Math.max(2, (waveform[i] * 0.8 * H) / Math.max(largest, 0.01));
    ctx.fillStyle = (x / W) * 100 <= s.progress ? gradient : "#3f3f46";
    const y = (H - h) / 2;
    if (typeof ctx.roundRect === "function") {
      ctx.beginPath();
      ctx.roundRect(x, y, barWidth, h, barWidth / 2);
      ctx.fill();
    } else {
      ctx.fillRect(x, y, barWidth, h);
    }
  }

  const px = (s.progress / 100) * W;
  ctx.save();
  ctx.strokeStyle = "#fff";
  ctx.shadowColor = "#fff";
  ctx.shadowBlur = 5;
  ctx.beginPath();
  ctx.moveTo(px, 0);
  ctx.lineTo(px, H);
  ctx.stroke();
  ctx.restore();
}

// Position and duration as mm:ss.hh (minutes within the hour).
export function formatClipTime(seconds: number): string {
  // Whole hundredths first, so 75.46 s does not read 75.45 through binary rounding.
  const total = Math.floor(Math.max(0, seconds) * 100 + 1e-6);
  const two = (n: number) => String(n).padStart(2, "0");
  const s = Math.floor(total / 100);
  return `${two(Math.floor(s / 60) % 60)}:${two(s % 60)}.${two(total % 100)}`;
}

import { useEffect, useRef, type CSSProperties, type RefObject } from "react";

// The picture's grey copy, drawn once at the size it is shown and kept: a live grey-scale filter
// is a render pass of its own on every frame the card moves.
const GROUND = "#161313"; // the picture's ground (bg-kavrin-medium), greyed with it

// Draws the grey copy for `canvas`'s shown size on a canvas of its own.
function greyCopy(canvas: HTMLCanvasElement, image: HTMLImageElement) {
  const scale = window.devicePixelRatio || 1;
  const width = Math.max(1, Math.round(canvas.clientWidth * scale));
  const height = Math.max(1, Math.round(canvas.clientHeight * scale));
  const copy = document.createElement("canvas");
  copy.width = width;
  copy.height = height;
  const ctx = copy.getContext("2d", { alpha: false });
  if (!ctx) return null;
  // The CSS filter itself where the canvas has it; else the picture's luminosity with no colour.
  const filtered = typeof ctx.filter === "string";
  if (filtered) ctx.filter = "grayscale(100%)";
  ctx.fillStyle = GROUND;
  ctx.fillRect(0, 0, width, height);
  // object-fit: cover, as the colour picture beside it.
  const iw = image.naturalWidth || width;
  const ih = image.naturalHeight || height;
  const fit = Math.max(width / iw, height / ih);
  ctx.drawImage(image, (width - iw * fit) / 2, (height - ih * fit) / 2, iw * fit, ih * fit);
  if (!filtered) {
    ctx.globalCompositeOperation = "saturation";
    ctx.fillStyle = "#808080";
    ctx.fillRect(0, 0, width, height);
  }
  return copy;
}

// Hands the copy over as a finished bitmap where the browser takes one: a 2D canvas on screen is
// copied again on every frame the cards move. The copy's own pixels go once it is handed over:
// left to the collector, they stay as long as the page is at rest.
async function show(canvas: HTMLCanvasElement, copy: HTMLCanvasElement, current: () => boolean) {
  const release = () => {
    copy.width = 0;
    copy.height = 0;
  };
  if (typeof createImageBitmap === "function") {
    const bitmap = await createImageBitmap(copy).catch(() => null);
    if (!current()) {
      bitmap?.close();
      release();
      return;
    }
    const renderer = bitmap && canvas.getContext("bitmaprenderer", { alpha: false });
    if (bitmap && renderer) {
      renderer.transferFromImageBitmap(bitmap);
      release();
      return;
    }
    bitmap?.close();
  }
  canvas.width = copy.width;
  canvas.height = copy.height;
  canvas.getContext("2d", { alpha: false })?.drawImage(copy, 0, 0);
  release();
}

// Without `opacity` the canvas's opacity is left to whoever holds `canvasRef`.
export function GreyPicture({
  src,
  opacity,
  canvasRef,
  style,
  className,
  testId = "hero-card-grey",
}: {
  src: string;
  opacity?: number;
  canvasRef?: RefObject<HTMLCanvasElement | null>;
  style?: CSSProperties;
  className: string;
  testId?: string;
}) {
  const own = useRef<HTMLCanvasElement>(null);
  const ref = canvasRef ?? own;
  useEffect(() => {
    const canvas = ref.current;
    if (!canvas) return;
    let image: HTMLImageElement | null = null;
    let size = "";
    let alive = true;
    const redraw = () => {
      const now = `${canvas.clientWidth}x${canvas.clientHeight}x${window.devicePixelRatio}`;
      if (!image || now === size) return;
      size = now;
      const copy = greyCopy(canvas, image);
      if (copy) void show(canvas, copy, () => alive && size === now);
    };
    const loading = new Image();
    loading.decoding = "async";
    loading.onload = () => {
      image = loading;
      redraw();
    };
    loading.src = src;
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(redraw) : null;
    observer?.observe(canvas);
    return () => {
      alive = false;
      loading.onload = null;
      observer?.disconnect();
    };
  }, [src, ref]);
  return (
    <canvas
      ref={ref}
      aria-hidden
      data-testid={testId}
      style={opacity === undefined ? style : { opacity, ...style }}
      className={className}
    />
  );
}

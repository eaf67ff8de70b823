import { cubicBezier } from "motion/react";
import { useEffect, useRef, type RefObject } from "react";

// The picture shrunk to a few dozen pixels and drawn back over the whole area, slightly
// enlarged: as soft as a heavy blur, made once per picture and kept.
//
// One opaque canvas, handed a finished bitmap for everything it shows and scaled without
// smoothing. A change cross-fades by mixing the picture shown so far with the incoming one off
// the page, once a frame for the fade's length, and handing each mix over; a change in the
// middle of a fade starts from the mix on screen. Two stacked full-width canvases would cost
// the software compositor twice the area on every frame the cards move, a 2D canvas on screen is
// copied again on every such frame, smoothing a canvas costs a software compositor about ten
// times as much as copying it, and a CSS blur is drawn again whenever its layer is.
const SMALL_WIDTH = 48;
const SMALL_HEIGHT = 27;
const SOFT_WIDTH = 192;
const SOFT_HEIGHT = 108;
const ENLARGE = 1.1;
const PAGE_COLOUR = "#1d1d1f";
const FADE_MS = 1200;
// The page's default fade curve.
const FADE_EASE = cubicBezier(0.25, 0.1, 0.35, 1);
const KEPT_PICTURES = 8;
// The canvas holds half the area's pixels each way, each shown as a 2×2 block (on a dense
// screen, one per CSS pixel): nothing to see on a picture this soft, and a quarter of the work
// and memory.
const BACKING_SCALE = 0.5;

const CANVAS = "absolute inset-0 h-full w-full [image-rendering:pixelated]";

function context(width: number, height: number, alpha = true) {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  return canvas.getContext("2d", { alpha });
}

// A picture ready to hand to a canvas: a bitmap where the browser has them.
type Picture = ImageBitmap | HTMLCanvasElement;

// Softened pictures by address and size. Opaque: the page colour under the picture at 40 %, so
// nothing below them needs drawing.
const kept = new Map<string, Picture>();

// Dropped pictures are left to the collector: a canvas may still be showing one.
function keep(key: string, picture: Picture) {
  if (kept.size >= KEPT_PICTURES) kept.delete(kept.keys().next().value!);
  kept.set(key, picture);
}

function soften(image: HTMLImageElement, width: number, height: number) {
  const small = context(SMALL_WIDTH, SMALL_HEIGHT);
  const soft = context(SOFT_WIDTH, SOFT_HEIGHT, false);
  const full = context(width, height, false);
  if (!small || !soft || !full) return null;
  small.imageSmoothingQuality = "high";
  small.drawImage(image, 0, 0, SMALL_WIDTH, SMALL_HEIGHT);
  soft.fillStyle = PAGE_COLOUR;
  soft.fillRect(0, 0, SOFT_WIDTH, SOFT_HEIGHT);
  soft.globalAlpha = 0.4;
  soft.imageSmoothingQuality = "high";
  soft.drawImage(small.canvas, 0, 0, SOFT_WIDTH, SOFT_HEIGHT);
  const w = width * ENLARGE;
  const h = height * ENLARGE;
  full.imageSmoothingQuality = "low";
  full.drawImage(soft.canvas, (width - w) / 2, (height - h) / 2, w, h);
  return full.canvas;
}

// Loads and softens `src` at `width`×`height` unless that is done, then calls `done` (at once
// when it was). Returns a function that drops the wait.
function withPicture(
  src: string,
  width: number,
  height: number,
  done: (picture: Picture) => void,
): () => void {
  const key = `${width}x${height} ${src}`;
  const known = kept.get(key);
  if (known) {
    done(known);
    return () => {};
  }
  let alive = true;
  const image = new Image();
  image.decoding = "async";
  image.onload = () => {
    const full = alive ? soften(image, width, height) : null;
    if (!full) return;
    const ready = (picture: Picture) => {
      keep(key, picture);
      if (alive) done(picture);
    };
    if (typeof createImageBitmap !== "function") ready(full);
    else createImageBitmap(full).then(ready, () => ready(full));
  };
  image.src = src;
  return () => {
    alive = false;
  };
}

// The area's size in CSS pixels as last laid out, kept up to date by a resize observer: reading
// the canvas's size at each change would lay the whole page out again in the middle of a move.
type Area = RefObject<{ width: number; height: number } | null>;

function useArea(canvas: RefObject<HTMLCanvasElement | null>): Area {
  const area = useRef<{ width: number; height: number } | null>(null);
  useEffect(() => {
    const target = canvas.current;
    if (!target || typeof ResizeObserver !== "function") return;
    const observer = new ResizeObserver((entries) => {
      const box = entries[entries.length - 1]?.contentRect;
      if (box) area.current = { width: box.width, height: box.height };
    });
    observer.observe(target);
    return () => observer.disconnect();
  }, [canvas]);
  return area;
}

// The canvases' size for the area now.
function backingSize(canvas: HTMLCanvasElement, area: Area) {
  const scale = Math.min(1, BACKING_SCALE * (window.devicePixelRatio || 1));
  const shown = (area.current ??= { width: canvas.clientWidth, height: canvas.clientHeight });
  return {
    width: Math.max(1, Math.round(shown.width * scale)),
    height: Math.max(1, Math.round(shown.height * scale)),
  };
}

// A surface to mix on off the page, and how to hand what it holds to the canvas: as a bitmap
// where the browser has them, else drawn on the canvas itself.
interface Mixer {
  ctx: OffscreenCanvasRenderingContext2D | CanvasRenderingContext2D;
  show: () => void;
}

function mixer(canvas: HTMLCanvasElement, width: number, height: number): Mixer | null {
  if (typeof OffscreenCanvas === "function") {
    const surface = new OffscreenCanvas(width, height);
    const ctx = surface.getContext("2d", { alpha: false });
    const renderer = canvas.getContext("bitmaprenderer", { alpha: false });
    if (ctx && renderer)
      return { ctx, show: () => renderer.transferFromImageBitmap(surface.transferToImageBitmap()) };
  }
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext("2d", { alpha: false });
  return ctx ? { ctx, show: () => {} } : null;
}

interface Stage {
  mixer: Mixer | null;
  // What was shown when the fade began (after a fade, what is shown), at the canvas's size.
  from: CanvasRenderingContext2D | null;
  // The incoming picture and when its fade began.
  to: Picture | null;
  start: number;
  frame: number;
}

// Softens the pictures of all slides while the page is idle, so that a change of slide only
// hands over what is ready.
function usePrepared(pictures: string[], canvas: RefObject<HTMLCanvasElement | null>, area: Area) {
  const list = pictures.join("\n");
  useEffect(() => {
    const target = canvas.current;
    if (!target) return;
    const queue = list.split("\n").filter(Boolean);
    let cancel = () => {};
    const idle = (run: () => void) => {
      if (typeof requestIdleCallback === "function") {
        const id = requestIdleCallback(run, { timeout: 2000 });
        return () => cancelIdleCallback(id);
      }
      const id = setTimeout(run, 200);
      return () => clearTimeout(id);
    };
    const next = () => {
      const src = queue.shift();
      if (src === undefined) return;
      cancel = idle(() => {
        const { width, height } = backingSize(target, area);
        cancel = withPicture(src, width, height, next);
      });
    };
    next();
    return () => cancel();
  }, [list, canvas, area]);
}

// `slide` tells one slide from the next even where two share a picture: each change fades.
// `pictures` are those of all slides, made ready ahead.
export function BlurredBackdrop({
  src,
  slide,
  pictures,
}: {
  src: string;
  slide: number;
  pictures: string[];
}) {
  const ref = useRef<HTMLCanvasElement>(null);
  const stage = useRef<Stage>({ mixer: null, from: null, to: null, start: 0, frame: 0 });
  const area = useArea(ref);
  usePrepared(pictures, ref, area);
  useEffect(() => () => cancelAnimationFrame(stage.current.frame), []);

  useEffect(() => {
    const canvas = ref.current;
    if (!canvas) return;
    const { width, height } = backingSize(canvas, area);
    return withPicture(src, width, height, (picture) => {
      const s = stage.current;
      const old = s.from;
      if (!old || old.canvas.width !== width || old.canvas.height !== height) {
        // A new surface for the area's size, starting from what the old one showed; the first
        // picture is there at once.
        if (old && s.to) {
          old.globalAlpha = fadeAt(s.start, performance.now());
          old.drawImage(s.to, 0, 0);
          old.globalAlpha = 1;
          s.to = null;
        }
        s.mixer = mixer(canvas, width, height);
        s.from = context(width, height, false);
        if (!s.mixer || !s.from) return;
        if (old) s.from.drawImage(old.canvas, 0, 0, width, height);
        else {
          s.from.drawImage(picture, 0, 0);
          s.mixer.ctx.drawImage(picture, 0, 0);
          s.mixer.show();
          return;
        }
      }
      const { mixer: mix, from } = s;
      if (!mix || !from) return;
      const now = performance.now();
      if (s.to) {
        // In the middle of a fade: what is on screen becomes the starting point.
        from.globalAlpha = fadeAt(s.start, now);
        from.drawImage(s.to, 0, 0);
        from.globalAlpha = 1;
      }
      s.to = picture;
      s.start = now;
      cancelAnimationFrame(s.frame);
      const step = (time: number) => {
        const to = s.to;
        if (!to) return;
        const alpha = fadeAt(s.start, time);
        mix.ctx.globalAlpha = 1;
        mix.ctx.drawImage(from.canvas, 0, 0);
        mix.ctx.globalAlpha = alpha;
        mix.ctx.drawImage(to, 0, 0);
        mix.ctx.globalAlpha = 1;
        mix.show();
        if (alpha < 1) {
          s.frame = requestAnimationFrame(step);
          return;
        }
        from.drawImage(to, 0, 0);
        s.to = null;
      };
      s.frame = requestAnimationFrame(step);
    });
  }, [src, slide, area]);

  return (
    <div data-testid="hero-backdrop" aria-hidden className="pointer-events-none absolute inset-0">
      <canvas ref={ref} className={CANVAS} />
    </div>
  );
}

// How far a fade begun at `start` has come at `now`, 0 to 1.
function fadeAt(start: number, now: number): number {
  const t = Math.min(1, Math.max(0, (now - start) / FADE_MS));
  return t >= 1 ? 1 : FADE_EASE(t);
}

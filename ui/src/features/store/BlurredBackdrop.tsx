import { animate, type AnimationPlaybackControls } from "motion/react";
import { useEffect, useRef, type RefObject } from "react";

// The picture shrunk to a few dozen pixels and drawn back over the whole area, slightly
// enlarged: as soft as a heavy blur, made once per picture and kept.
//
// Two canvases, whatever the pace of the slides: the incoming picture fades in over a still,
// opaque one that holds everything shown so far. Both are handed finished bitmaps, which the
// compositor keeps as they are, and are scaled without smoothing. A 2D canvas on screen would be
// copied again on every frame the cards move, smoothing a canvas costs a software compositor
// about ten times as much as copying it, a CSS blur is drawn again whenever its layer is, and a
// stack of half-faded layers is blended on every frame.
const SMALL_WIDTH = 48;
const SMALL_HEIGHT = 27;
const SOFT_WIDTH = 192;
const SOFT_HEIGHT = 108;
const ENLARGE = 1.1;
const PAGE_COLOUR = "#1d1d1f";
const FADE_SECONDS = 1.2;
const KEPT_PICTURES = 8;
// The canvases hold half the area's pixels each way, each shown as a 2×2 block (on a dense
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

// A snapshot of `picture` for a canvas to take over; null when the browser refuses one.
async function copyOf(picture: Picture): Promise<Picture | null> {
  if (typeof createImageBitmap !== "function") return picture;
  return createImageBitmap(picture).catch(() => null);
}

// Shows `picture` on `target` from the next frame on.
function put(target: HTMLCanvasElement, picture: Picture) {
  if (!(picture instanceof HTMLCanvasElement) && target.dataset.mode !== "2d") {
    const renderer = target.getContext("bitmaprenderer", { alpha: false });
    if (renderer) {
      renderer.transferFromImageBitmap(picture);
      return;
    }
  }
  target.dataset.mode = "2d";
  target.width = picture.width;
  target.height = picture.height;
  target.getContext("2d", { alpha: false })?.drawImage(picture, 0, 0);
  if (!(picture instanceof HTMLCanvasElement)) picture.close();
}

interface Stage {
  // What the still canvas shows, to fold a half-faded picture into; `stillAhead` while the
  // still canvas has yet to get it.
  still: CanvasRenderingContext2D | null;
  stillAhead: boolean;
  // The picture on the fading canvas while it is shown.
  fading: Picture | null;
  fade: AnimationPlaybackControls | null;
  // Bumped by every change, so that the late copies of an older one are dropped.
  change: number;
  // A change whose copies are not on screen yet.
  pending: boolean;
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

// A still surface of the given size, keeping what the old one held.
function stillSurface(old: CanvasRenderingContext2D | null, width: number, height: number) {
  if (old && old.canvas.width === width && old.canvas.height === height) return old;
  const ctx = context(width, height, false);
  if (ctx && old) ctx.drawImage(old.canvas, 0, 0, width, height);
  return ctx;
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
  const underRef = useRef<HTMLCanvasElement>(null);
  const overRef = useRef<HTMLCanvasElement>(null);
  const stage = useRef<Stage>({
    still: null,
    stillAhead: false,
    fading: null,
    fade: null,
    change: 0,
    pending: false,
  });

  const area = useArea(underRef);
  usePrepared(pictures, underRef, area);
  useEffect(() => () => stage.current.fade?.stop(), []);

  useEffect(() => {
    const underCanvas = underRef.current;
    const overCanvas = overRef.current;
    if (!underCanvas || !overCanvas) return;
    const { width, height } = backingSize(underCanvas, area);
    return withPicture(src, width, height, (picture) => {
      const s = stage.current;
      const first = !s.still;
      const still = (s.still = stillSurface(s.still, width, height));
      if (!still) return;
      const change = ++s.change;

      if (first) {
        // The first picture is there at once.
        still.drawImage(picture, 0, 0, width, height);
        s.stillAhead = true;
        void copyOf(still.canvas).then((p) => {
          if (!p || change !== s.change) return;
          put(underCanvas, p);
          s.stillAhead = false;
        });
        return;
      }
      if (s.fading && !s.pending) {
        // Whatever is fading in now becomes part of the still picture, as far as it has come;
        // it holds there until the hand-over.
        const reached = Number(getComputedStyle(overCanvas).opacity);
        s.fade?.stop();
        s.fade = null;
        overCanvas.style.opacity = String(reached);
        still.globalAlpha = reached;
        still.drawImage(s.fading, 0, 0, still.canvas.width, still.canvas.height);
        still.globalAlpha = 1;
        s.stillAhead = true;
      }
      s.pending = true;
      const base = s.stillAhead ? copyOf(still.canvas) : Promise.resolve(null);
      void Promise.all([base, copyOf(picture)]).then(([folded, incoming]) => {
        if (change !== s.change) return;
        if (!incoming || (s.stillAhead && !folded)) {
          // Skipped; the next change starts from what the screen shows.
          s.pending = false;
          return;
        }
        // Both in one frame: the still canvas now holds what was shown, and the new picture
        // starts from nothing above it.
        if (folded) put(underCanvas, folded);
        s.stillAhead = false;
        put(overCanvas, incoming);
        s.pending = false;
        s.fading = picture;
        overCanvas.style.opacity = "0";
        overCanvas.style.visibility = "visible";
        const fade = animate(overCanvas, { opacity: [0, 1] }, { duration: FADE_SECONDS });
        s.fade = fade;
        void fade.finished.then(() => {
          if (s.fade !== fade) return;
          s.fade = null;
          // Faded in: the still canvas takes the picture and the fading one rests unseen.
          s.still?.drawImage(picture, 0, 0, s.still.canvas.width, s.still.canvas.height);
          void copyOf(picture).then((last) => {
            if (!last || change !== s.change) return;
            put(underCanvas, last);
            s.fading = null;
            overCanvas.style.visibility = "hidden";
          });
        });
      });
    });
  }, [src, slide, area]);

  return (
    <div data-testid="hero-backdrop" aria-hidden className="pointer-events-none absolute inset-0">
      <canvas ref={underRef} className={CANVAS} />
      <canvas ref={overRef} className={`${CANVAS} invisible opacity-0`} />
    </div>
  );
}

import { useEffect, useRef, type RefObject } from "react";

// The picture shrunk to a few dozen pixels and drawn back over the whole area, slightly
// enlarged: as soft as a heavy blur, made once per picture and kept.
//
// One opaque canvas, handed a finished bitmap for everything it shows and scaled without
// smoothing. A change cross-fades: the incoming picture goes on a second canvas above it, which
// the compositor fades in on its own (mixing on the page once a frame held the page's thread
// for the whole fade), and when it is in, the canvas below takes it over and the one above is
// hidden again, so at rest there is one canvas. A change in the middle of a fade starts
// from the mix on screen. A 2D canvas on screen is copied again on every frame the cards move,
// smoothing a canvas costs a software compositor about ten times as much as copying it, and a
// CSS blur is drawn again whenever its layer is.
const SMALL_WIDTH = 48;
const SMALL_HEIGHT = 27;
const SOFT_WIDTH = 192;
const SOFT_HEIGHT = 108;
const ENLARGE = 1.1;
const PAGE_COLOUR = "#1d1d1f";
const FADE_MS = 1200;
// The page's default fade curve.
const FADE_EASE = "cubic-bezier(0.25, 0.1, 0.35, 1)";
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
  release(small.canvas);
  release(soft.canvas);
  return full.canvas;
}

// A scratch canvas's pixels go now: left to the collector, they stay as long as the page is
// at rest, where nothing else allocates enough to start it.
function release(canvas: HTMLCanvasElement) {
  canvas.width = 0;
  canvas.height = 0;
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
    else
      createImageBitmap(full).then(
        (bitmap) => {
          release(full);
          ready(bitmap);
        },
        () => ready(full),
      );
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
  // Hands a finished bitmap of the canvas's size straight to the canvas, where it takes one.
  put?: (bitmap: ImageBitmap) => void;
}

function mixer(canvas: HTMLCanvasElement, width: number, height: number): Mixer | null {
  if (typeof OffscreenCanvas === "function") {
    const surface = new OffscreenCanvas(width, height);
    const ctx = surface.getContext("2d", { alpha: false });
    const renderer = canvas.getContext("bitmaprenderer", { alpha: false });
    if (ctx && renderer)
      return {
        ctx,
        show: () => renderer.transferFromImageBitmap(surface.transferToImageBitmap()),
        put: (bitmap) => renderer.transferFromImageBitmap(bitmap),
      };
  }
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext("2d", { alpha: false });
  return ctx ? { ctx, show: () => {} } : null;
}

interface Stage {
  // The canvas below, and a copy of what it shows at the canvas's size.
  below: Mixer | null;
  shown: CanvasRenderingContext2D | null;
  // The canvas above and the picture fading in on it.
  above: Mixer | null;
  to: Picture | null;
  fade: Animation | null;
  // Counts changes, so that a change's bitmaps that come after the next change are dropped.
  change: number;
  // The canvas below has yet to be handed what is on screen (a fade stopped half way).
  belowStale: boolean;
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
  const aboveRef = useRef<HTMLCanvasElement>(null);
  const stage = useRef<Stage>({
    below: null,
    shown: null,
    above: null,
    to: null,
    fade: null,
    change: 0,
    belowStale: false,
  });
  const area = useArea(ref);
  usePrepared(pictures, ref, area);
  useEffect(() => () => stage.current.fade?.cancel(), []);

  useEffect(() => {
    const canvas = ref.current;
    const aboveCanvas = aboveRef.current;
    if (!canvas || !aboveCanvas) return;
    const { width, height } = backingSize(canvas, area);
    return withPicture(src, width, height, (picture) => {
      const s = stage.current;
      // What is on screen now becomes what the canvas below shows.
      const settle = () => {
        if (s.shown && s.to) {
          s.shown.globalAlpha = fadeDone(s.fade);
          s.shown.drawImage(s.to, 0, 0, s.shown.canvas.width, s.shown.canvas.height);
          s.shown.globalAlpha = 1;
        }
        s.to = null;
      };
      const change = ++s.change;
      const old = s.shown;
      if (!old || old.canvas.width !== width || old.canvas.height !== height) {
        // New surfaces for the area's size, starting from what the old ones showed; the first
        // picture is there at once.
        settle();
        s.below = mixer(canvas, width, height);
        s.above = mixer(aboveCanvas, width, height);
        s.shown = context(width, height, false);
        if (!s.below || !s.above || !s.shown) return;
        s.shown.drawImage(old ? old.canvas : picture, 0, 0, width, height);
        s.below.ctx.drawImage(s.shown.canvas, 0, 0);
        s.below.show();
        s.belowStale = false;
        if (!old) return;
      } else if (s.to) {
        // Held where it is while the canvases are made ready for the change.
        s.fade?.pause();
        settle();
        s.belowStale = true;
      }
      const { below, above, shown } = s;
      if (!below || !above || !shown) return;
      const arrive = () => {
        shown.drawImage(picture, 0, 0);
        below.ctx.drawImage(picture, 0, 0);
        below.show();
        s.to = null;
      };
      const fadeIn = () => {
        aboveCanvas.style.visibility = "visible";
        s.to = picture;
        // Held at the end until the canvas below has the picture, so no frame shows the old one.
        const fade = aboveCanvas.animate([{ opacity: 0 }, { opacity: 1 }], {
          duration: FADE_MS,
          easing: FADE_EASE,
          fill: "forwards",
        });
        s.fade = fade;
        fade.onfinish = () => {
          if (s.fade !== fade) return;
          arrive();
          s.fade = null;
          fade.cancel();
          aboveCanvas.style.visibility = "hidden";
        };
      };
      // Both canvases change in the same task, so no frame shows one without the other.
      const begin = (shownBitmap: ImageBitmap | null, pictureBitmap: ImageBitmap | null) => {
        if (change !== s.change) {
          shownBitmap?.close();
          pictureBitmap?.close();
          return;
        }
        s.fade?.cancel();
        s.fade = null;
        if (s.belowStale) {
          if (shownBitmap && below.put) below.put(shownBitmap);
          else {
            shownBitmap?.close();
            below.ctx.drawImage(shown.canvas, 0, 0);
            below.show();
          }
          s.belowStale = false;
        } else shownBitmap?.close();
        if (typeof aboveCanvas.animate !== "function") {
          pictureBitmap?.close();
          arrive();
          return;
        }
        if (pictureBitmap && above.put) above.put(pictureBitmap);
        else {
          above.ctx.drawImage(picture, 0, 0);
          above.show();
        }
        fadeIn();
      };
      // Copies made off the page's thread where the browser can: drawn here, each is a full
      // canvas of work in the middle of the move.
      if (below.put && above.put && typeof createImageBitmap === "function") {
        Promise.all([
          s.belowStale ? createImageBitmap(shown.canvas) : null,
          createImageBitmap(picture),
        ])
          .then(([a, b]) => begin(a, b))
          .catch(() => begin(null, null));
      } else begin(null, null);
    });
  }, [src, slide, area]);

  return (
    <div data-testid="hero-backdrop" aria-hidden className="pointer-events-none absolute inset-0">
      <canvas ref={ref} className={CANVAS} />
      {/* Hidden between fades, so that at rest it is no layer at all. */}
      <canvas ref={aboveRef} style={{ opacity: 0, visibility: "hidden" }} className={CANVAS} />
    </div>
  );
}

// How far `fade` has come, 0 to 1 along its curve; a fade that is over is all the way.
function fadeDone(fade: Animation | null): number {
  const progress = fade?.effect?.getComputedTiming().progress;
  return typeof progress === "number" ? progress : 1;
}

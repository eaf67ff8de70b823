import { motion } from "motion/react";
import { useEffect, useRef } from "react";

// The picture shrunk to a few dozen pixels and drawn back at the area's own pixel size, slightly
// enlarged: as soft as a heavy blur, made once per slide. A CSS blur (or a small canvas stretched
// by CSS) would instead cost a full-area pass on every frame while the cards move above it.
const SMALL_WIDTH = 48;
const SMALL_HEIGHT = 27;
const ENLARGE = 1.1;
const PAGE_COLOUR = "#1d1d1f";

export function BlurredBackdrop({ src }: { src: string }) {
  const canvas = useRef<HTMLCanvasElement>(null);

  useEffect(() => {
    const target = canvas.current;
    if (!target) return;
    let alive = true;
    const image = new Image();
    image.decoding = "async";
    image.onload = () => {
      const ctx = target.getContext("2d");
      const small = document.createElement("canvas").getContext("2d");
      if (!alive || !ctx || !small) return;
      const ratio = window.devicePixelRatio || 1;
      target.width = Math.max(1, Math.round(target.clientWidth * ratio));
      target.height = Math.max(1, Math.round(target.clientHeight * ratio));
      small.canvas.width = SMALL_WIDTH;
      small.canvas.height = SMALL_HEIGHT;
      small.imageSmoothingQuality = "high";
      small.drawImage(image, 0, 0, SMALL_WIDTH, SMALL_HEIGHT);
      // Opaque once shown: the page colour under the picture at 40 %, so nothing below it
      // needs drawing.
      ctx.fillStyle = PAGE_COLOUR;
      ctx.fillRect(0, 0, target.width, target.height);
      ctx.globalAlpha = 0.4;
      ctx.imageSmoothingEnabled = true;
      ctx.imageSmoothingQuality = "high";
      const w = target.width * ENLARGE;
      const h = target.height * ENLARGE;
      ctx.drawImage(small.canvas, (target.width - w) / 2, (target.height - h) / 2, w, h);
    };
    image.src = src;
    return () => {
      alive = false;
    };
  }, [src]);

  return (
    <motion.canvas
      ref={canvas}
      aria-hidden
      initial={{ opacity: 0 }}
      animate={{ opacity: 1 }}
      // The leaving picture stays while the next one fades in over it.
      exit={{ opacity: 1 }}
      transition={{ duration: 1.2 }}
      className="pointer-events-none absolute inset-0 h-full w-full"
    />
  );
}

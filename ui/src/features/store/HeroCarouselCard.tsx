import clsx from "clsx";
import { motion, useMotionValueEvent, useTransform, type MotionValue } from "motion/react";
import { Bookmark } from "lucide-react";
import { useState } from "react";
import { SafeHtml } from "../../components/SafeHtml.tsx";
import { cardOffset, heroCard } from "./carousel.ts";
import type { HeroSlide } from "./catalog.ts";

interface HeroCarouselCardProps {
  slide: HeroSlide;
  index: number;
  count: number;
  progress: MotionValue<number>;
  onSelect: (index: number) => void;
  onNavigate: (slug: string) => void;
  // True while a drag is under way, so its release is not taken for a press.
  wasDragged: () => boolean;
}

// Every moving property is derived from the one shared position; React renders again only when
// a card crosses one of the thresholds that change what it shows.
export function HeroCarouselCard({
  slide,
  index,
  count,
  progress,
  onSelect,
  onNavigate,
  wasDragged,
}: HeroCarouselCardProps) {
  const offset = useTransform(progress, (p) => cardOffset(index, p, count));
  const x = useTransform(offset, heroCard.x);
  const scale = useTransform(offset, heroCard.scale);
  const opacity = useTransform(offset, heroCard.opacity);
  // Grey by a saturation overlay rather than a filter: a filter would draw the whole card again
  // on every frame of a move.
  const grey = useTransform(offset, (o) => heroCard.grayscale(o) / 100);
  const zIndex = useTransform(offset, heroCard.zIndex);
  const textOpacity = useTransform(offset, heroCard.textOpacity);

  const initial = offset.get();
  const [mirrored, setMirrored] = useState(initial > 0.4);
  const [centred, setCentred] = useState(Math.abs(initial) < 0.2);
  const [shown, setShown] = useState<number | null>(null);

  useMotionValueEvent(offset, "change", (o) => {
    setMirrored(o > 0.4);
    setCentred(Math.abs(o) < 0.2);
    if (Math.abs(o) > 0.5) setShown(null);
  });

  const image = shown === null ? slide.banner : slide.screenshots[shown].full;
  const showingShot = shown !== null;

  return (
    <motion.div
      data-testid="hero-card"
      data-index={index}
      data-centred={centred}
      style={{ x, scale, opacity, zIndex }}
      onClick={() => {
        if (!centred && !wasDragged()) onSelect(index);
      }}
      className={clsx(
        "absolute inset-0 m-auto h-[calc(100%-90px)] w-[min(1000px,92vw)] overflow-hidden rounded-3xl border border-white/10 bg-kavrin-medium shadow-2xl shadow-black/60 will-change-transform",
        !centred && "cursor-pointer",
      )}
    >
      <div className={clsx("flex h-full", mirrored ? "flex-row" : "flex-row-reverse")}>
        <div className="relative isolate h-full min-w-0 flex-1">
          <img
            src={image}
            alt={slide.title}
            draggable={false}
            className="h-full w-full object-cover select-none"
          />
          {/* The text panel is gone by the time a card is grey; only the picture needs it. */}
          <motion.div
            aria-hidden
            data-testid="hero-card-grey"
            style={{ opacity: grey }}
            className="pointer-events-none absolute inset-0 bg-neutral-500 mix-blend-saturation"
          />
          {centred && (
            <div
              data-testid="hero-thumbnails"
              className="absolute inset-x-0 bottom-0 flex justify-center gap-2 bg-gradient-to-t from-black/80 to-transparent p-4"
            >
              {[slide.banner, ...slide.screenshots.map((s) => s.thumbnail)].map((src, i) => (
                <button
                  key={i}
                  type="button"
                  onClick={(e) => {
                    e.stopPropagation();
                    setShown(i === 0 ? null : i - 1);
                  }}
                  className={clsx(
                    "h-12 w-20 overflow-hidden rounded-md border-2 transition-colors",
                    (i === 0 ? shown === null : shown === i - 1)
                      ? "border-kavrin-purple-bright"
                      : "border-white/20 hover:border-white/60",
                  )}
                >
                  <img
                    src={src}
                    alt={i === 0 ? "Main" : `Screen ${i - 1}`}
                    draggable={false}
                    className="h-full w-full object-cover"
                  />
                </button>
              ))}
            </div>
          )}
        </div>
        <motion.div
          initial={false}
          animate={{ width: showingShot ? "0%" : "48%" }}
          transition={{ duration: 0.5 }}
          className="h-full shrink-0 overflow-hidden"
        >
          <motion.div
            style={{ opacity: textOpacity }}
            className="flex h-full w-[min(480px,44vw)] flex-col justify-center gap-4 p-6 lg:p-10"
          >
            <div className="flex flex-wrap gap-2">
              {slide.tags.slice(0, 3).map((tag) => (
                <span
                  key={tag}
                  className="rounded-full border border-white/10 bg-white/5 px-3 py-1 text-[11px] font-semibold text-kavrin-text-light"
                >
                  {tag}
                </span>
              ))}
            </div>
            <h2 className="line-clamp-2 text-2xl font-black text-white lg:text-4xl">
              {slide.title}
            </h2>
            <SafeHtml
              html={slide.description}
              className="line-clamp-3 text-sm leading-relaxed text-kavrin-text-dark"
            />
            <div className="flex items-center gap-3 pt-2">
              <button
                type="button"
                onClick={(e) => {
                  e.stopPropagation();
                  onNavigate(slide.slug ?? "");
                }}
                className="rounded-xl bg-kavrin-purple-bright px-6 py-3 text-sm font-bold text-white shadow-lg shadow-kavrin-purple-bright/30 transition-colors hover:bg-kavrin-purple-bright/80"
              >
                {slide.ctaLabel}
              </button>
              <button
                type="button"
                aria-label="Kaydet"
                onClick={(e) => e.stopPropagation()}
                className="flex h-11 w-11 items-center justify-center rounded-xl border border-white/10 bg-white/5 text-white hover:bg-white/10"
              >
                <Bookmark className="h-4 w-4" />
              </button>
            </div>
          </motion.div>
        </motion.div>
      </div>
    </motion.div>
  );
}

import clsx from "clsx";
import {
  AnimatePresence,
  animate,
  motion,
  useMotionValue,
  useTransform,
  type AnimationPlaybackControls,
  type MotionValue,
  type PanInfo,
} from "motion/react";
import { Pause, Play, Volume2, VolumeX } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { apiClient } from "../../api/client.ts";
import { useInView, usePageShown } from "../../lib/useShown.ts";
import { SafeHtml } from "../../components/SafeHtml.tsx";
import {
  SPOTLIGHT_ITEM_HEIGHT,
  SPOTLIGHT_SPRING,
  cardOffset,
  modulo,
  spotlightItem,
  spotlightSwipeStep,
  targetPosition,
} from "./carousel.ts";
import { SPOTLIGHT_SLIDE_LIMIT, toSpotlightSlide, type SpotlightSlide } from "./catalog.ts";
import { GreyPicture } from "./GreyPicture.tsx";
import { TagChips } from "./TagChips.tsx";
import type { CatalogContent } from "../../api/contents.ts";

interface SpotlightItemProps {
  slide: SpotlightSlide;
  index: number;
  count: number;
  position: MotionValue<number>;
  active: boolean;
  onSelect: (index: number) => void;
}

function SpotlightItem({ slide, index, count, position, active, onSelect }: SpotlightItemProps) {
  const offset = useTransform(position, (p) => cardOffset(index, p, count));
  const y = useTransform(offset, spotlightItem.y);
  const scale = useTransform(offset, spotlightItem.scale);
  const opacity = useTransform(offset, spotlightItem.opacity);
  const zIndex = useTransform(offset, spotlightItem.zIndex);
  const [loaded, setLoaded] = useState(false);

  return (
    <motion.button
      type="button"
      data-testid="spotlight-item"
      data-active={active}
      onClick={() => onSelect(index)}
      style={{ y, scale, opacity, zIndex, height: SPOTLIGHT_ITEM_HEIGHT }}
      className="absolute inset-x-0 top-0 bottom-0 m-auto overflow-hidden rounded-2xl border border-white/10 bg-kavrin-medium text-left"
    >
      {/* The colour picture loads lazily; once it is there, inactive items show a grey copy drawn
          once from it, since a live grey-scale filter per item holds a layer and repaints it. */}
      <img
        src={slide.headerImage}
        alt=""
        draggable={false}
        loading="lazy"
        decoding="async"
        onLoad={() => setLoaded(true)}
        className={clsx(
          "absolute inset-0 h-full w-full object-cover",
          active ? "opacity-10" : "opacity-0",
        )}
      />
      {loaded && (
        <GreyPicture
          src={slide.headerImage}
          opacity={active ? 0 : 0.6}
          testId="spotlight-grey"
          className="absolute inset-0 h-full w-full"
        />
      )}
      {active && (
        <span className="absolute inset-0 flex items-center px-6 text-xl font-black text-white lg:text-2xl">
          <span className="line-clamp-2">{slide.title}</span>
        </span>
      )}
    </motion.button>
  );
}

// Each shown clip owns its element, so the one fading out keeps its own. The element exists only
// while the panel is in view: a media element keeps its player (in the web view, a pipeline and
// its buffers) even paused, so scrolled away the clip lets it go, and comes back where it
// stopped. With the window minimised it waits where it is.
function SpotlightVideo({
  src,
  playing,
  muted,
  positions,
}: {
  src: string;
  playing: boolean;
  muted: boolean;
  positions: Map<string, number>;
}) {
  const ref = useRef<HTMLVideoElement>(null);
  useLayoutEffect(() => {
    const video = ref.current;
    if (!video) return;
    const at = positions.get(src);
    if (at) video.currentTime = at;
    return () => {
      positions.set(src, video.currentTime);
    };
  }, [src, positions]);
  useEffect(() => {
    const video = ref.current;
    if (!video) return;
    if (playing) video.play()?.catch(() => {});
    else video.pause();
  }, [playing]);
  return (
    <video
      ref={ref}
      data-testid="spotlight-video"
      src={src}
      loop
      playsInline
      muted={muted}
      className="h-full w-full object-cover"
    />
  );
}

function SpotlightPanel({ slide }: { slide: SpotlightSlide }) {
  const [muted, setMuted] = useState(true);
  const [playing, setPlaying] = useState(true);
  const panel = useRef<HTMLDivElement>(null);
  const inView = useInView(panel);
  const pageShown = usePageShown();
  // Where each clip stood when its element went.
  const [positions] = useState(() => new Map<string, number>());

  // A newly shown clip starts playing.
  useEffect(() => setPlaying(true), [slide.id]);

  return (
    <div
      ref={panel}
      className="relative aspect-video w-full overflow-hidden rounded-2xl border border-white/10 bg-black"
    >
      <AnimatePresence initial={false}>
        <motion.div
          key={slide.id}
          initial={{ opacity: 0 }}
          animate={{ opacity: 1 }}
          exit={{ opacity: 0 }}
          transition={{ duration: 0.8 }}
          className="absolute inset-0"
        >
          {slide.video ? (
            inView && (
              <SpotlightVideo
                src={slide.video}
                playing={playing && pageShown}
                muted={muted}
                positions={positions}
              />
            )
          ) : (
            <img
              src={slide.headerImage}
              alt={slide.title}
              loading="lazy"
              decoding="async"
              className="h-full w-full object-cover"
            />
          )}
        </motion.div>
      </AnimatePresence>
      <div className="absolute bottom-4 left-4 z-10 flex items-center gap-2">
        {slide.video ? (
          <>
            <button
              type="button"
              aria-label={playing ? "Duraklat" : "Oynat"}
              onClick={() => setPlaying((p) => !p)}
              className="flex h-10 w-10 items-center justify-center rounded-full bg-black/60 text-white backdrop-blur hover:bg-black/80"
            >
              {playing ? <Pause className="h-4 w-4" /> : <Play className="h-4 w-4" />}
            </button>
            <button
              type="button"
              aria-label={muted ? "Sesi Aç" : "Sesi Kapat"}
              onClick={() => setMuted((m) => !m)}
              className="flex h-10 w-10 items-center justify-center rounded-full bg-black/60 text-white backdrop-blur hover:bg-black/80"
            >
              {muted ? <VolumeX className="h-4 w-4" /> : <Volume2 className="h-4 w-4" />}
            </button>
          </>
        ) : (
          <span className="rounded-full bg-black/60 px-3 py-1.5 text-xs font-semibold text-kavrin-text-light backdrop-blur">
            Video Bulunmuyor
          </span>
        )}
      </div>
    </div>
  );
}

function SpotlightStage({
  slides,
  onNavigate,
}: {
  slides: SpotlightSlide[];
  onNavigate: (slug: string) => void;
}) {
  const n = slides.length;
  const position = useMotionValue(0);
  const [active, setActive] = useState(0);
  const animation = useRef<AnimationPlaybackControls | null>(null);

  const goTo = useCallback(
    (k: number) => {
      const item = modulo(k, n);
      setActive(item);
      animation.current?.stop();
      animation.current = animate(
        position,
        targetPosition(position.get(), item, n),
        SPOTLIGHT_SPRING,
      );
    },
    [n, position],
  );
  useEffect(() => () => animation.current?.stop(), []);

  const onDragEnd = (_: PointerEvent, info: PanInfo) => {
    goTo(active + spotlightSwipeStep(info.offset.y));
  };

  const slide = slides[active];

  return (
    <section
      data-testid="store-spotlight"
      className="mx-auto flex w-full max-w-[1600px] gap-6 px-4 py-12 lg:gap-10 lg:px-8"
    >
      <motion.div
        drag="y"
        dragConstraints={{ top: 0, bottom: 0 }}
        dragElastic={0.4}
        dragSnapToOrigin
        onDragEnd={onDragEnd}
        className="relative isolate h-[600px] w-2/5 shrink-0 touch-pan-x"
      >
        {slides.map((s, index) => (
          <SpotlightItem
            key={s.id}
            slide={s}
            index={index}
            count={n}
            position={position}
            active={index === active}
            onSelect={goTo}
          />
        ))}
      </motion.div>
      <div className="flex min-w-0 flex-1 flex-col justify-center gap-5">
        <SpotlightPanel slide={slide} />
        <TagChips tags={slide.tags} />
        <div className="flex flex-wrap items-center justify-between gap-4">
          <button
            type="button"
            onClick={() => onNavigate(slide.slug)}
            className="min-w-0 text-left text-2xl font-black text-white hover:text-kavrin-purple-bright lg:text-3xl"
          >
            {slide.title}
          </button>
          <button
            type="button"
            onClick={() => onNavigate(slide.slug)}
            className="shrink-0 rounded-xl bg-kavrin-purple-bright px-6 py-3 text-sm font-bold text-white transition-colors hover:bg-kavrin-purple-bright/80"
          >
            {slide.ctaLabel}
          </button>
        </div>
        <div className="relative max-h-[120px] overflow-hidden rounded-xl border border-white/5 bg-white/[0.03] p-4">
          <SafeHtml
            html={slide.description}
            className="line-clamp-4 text-sm leading-relaxed text-kavrin-text-dark [&_img]:my-[10px] [&_img]:max-h-20"
          />
          <div className="pointer-events-none absolute inset-x-0 bottom-0 h-8 bg-gradient-to-t from-kavrin-dark to-transparent" />
        </div>
      </div>
    </section>
  );
}

export function SpotlightCarousel({ onNavigate }: { onNavigate: (slug: string) => void }) {
  const [slides, setSlides] = useState<SpotlightSlide[]>([]);

  useEffect(() => {
    let alive = true;
    apiClient
      .get<CatalogContent[]>("/contents/filter?lang=tr")
      .then((list) => {
        if (!alive) return;
        setSlides(
          (Array.isArray(list) ? list : []).slice(0, SPOTLIGHT_SLIDE_LIMIT).map(toSpotlightSlide),
        );
      })
      .catch((e: unknown) => console.error("Spotlight fetch failed:", e));
    return () => {
      alive = false;
    };
  }, []);

  if (slides.length === 0) return null;
  return <SpotlightStage slides={slides} onNavigate={onNavigate} />;
}

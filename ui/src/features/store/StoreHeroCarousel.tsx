import { motion, type PanInfo } from "motion/react";
import { startTransition, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { apiClient } from "../../api/client.ts";
import { usePageShown } from "../../lib/useShown.ts";
import {
  HERO_AUTOPLAY_MS,
  HERO_SPRING,
  HERO_STEP,
  type HeroTimer,
  heroDragDelta,
  heroReleasePosition,
  modulo,
  pageTimer,
  slideAt,
  targetPosition,
} from "./carousel.ts";
import { HERO_SLIDE_LIMIT, toHeroSlide, type HeroSlide } from "./catalog.ts";
import { BlurredBackdrop } from "./BlurredBackdrop.tsx";
import { HeroCarouselCard } from "./HeroCarouselCard.tsx";
import { createHeroDriver, type Frames } from "./heroDriver.ts";
import { isTypingTarget } from "./useNarrowWindow.ts";
import type { CatalogContent } from "../../api/contents.ts";

interface CarouselProps {
  onNavigate: (slug: string) => void;
  timer?: HeroTimer;
  frames?: Frames;
}

// Isolated: the cards stack with z-indices up to 1000, which must stay under the header and
// the dialogs.
const AREA =
  "relative isolate mx-auto h-[min(650px,max(420px,calc(100vh-96px)))] w-full max-w-[1920px]";

export function StoreHeroSkeleton() {
  const cards = [
    { x: -HERO_STEP, scale: 0.85, opacity: 0.4, mirrored: false },
    { x: 0, scale: 1, opacity: 1, mirrored: false },
    { x: HERO_STEP, scale: 0.85, opacity: 0.4, mirrored: true },
  ];
  return (
    <div data-testid="hero-skeleton" className={`${AREA} overflow-hidden`}>
      {cards.map((c, i) => (
        <div
          key={i}
          style={{ transform: `translateX(${c.x}px) scale(${c.scale})`, opacity: c.opacity }}
          className="absolute inset-0 m-auto h-[calc(100%-90px)] w-[min(1000px,92vw)] overflow-hidden rounded-3xl border border-white/5 bg-white/5"
        >
          <div className={`flex h-full ${c.mirrored ? "flex-row" : "flex-row-reverse"}`}>
            <div className="flex-1 bg-white/5" />
            <div className="w-[48%] space-y-4 p-10">
              <div className="h-5 w-24 rounded-full bg-white/10" />
              <div className="h-9 w-3/4 rounded-lg bg-white/10" />
              <div className="h-4 w-full rounded bg-white/10" />
              <div className="h-4 w-5/6 rounded bg-white/10" />
              <div className="h-11 w-36 rounded-xl bg-white/10" />
            </div>
          </div>
          <div className="kavrin-shimmer pointer-events-none absolute inset-0" />
        </div>
      ))}
      <div className="absolute inset-x-0 bottom-4 flex justify-center gap-2">
        {[0, 1, 2, 3, 4, 5].map((i) => (
          <span key={i} className="h-2 w-2 rounded-full bg-white/15" />
        ))}
      </div>
    </div>
  );
}

function HeroStage({
  slides,
  onNavigate,
  timer,
  frames,
}: {
  slides: HeroSlide[];
  onNavigate: CarouselProps["onNavigate"];
  timer: HeroTimer;
  frames?: Frames;
}) {
  const n = slides.length;
  // The position lives in the driver, which writes the cards' transforms and opacities itself;
  // the stage renders only when the active slide changes.
  const [driver] = useState(() => createHeroDriver(HERO_SPRING, frames));
  const [active, setActive] = useState(0);
  const [hovered, setHovered] = useState(false);
  const activeRef = useRef(0);
  const dragged = useRef(false);

  // The spring starts at once; what follows the active slide (the backdrop, the autoplay clock)
  // renders after it, not inside the key press or the frame that asked for it.
  const markActive = useCallback((k: number) => {
    activeRef.current = k;
    startTransition(() => setActive(k));
  }, []);

  const goTo = useCallback(
    (k: number) => {
      const slide = modulo(k, n);
      markActive(slide);
      driver.springTo(targetPosition(driver.position(), slide, n));
    },
    [n, driver, markActive],
  );

  useEffect(() => () => driver.dispose(), [driver]);
  const wasDragged = useCallback(() => dragged.current, []);

  // Autoplay: restarts with every change of slide, rests while the pointer is over the hero
  // and while the window is minimised or hidden.
  const pageShown = usePageShown();
  useEffect(() => {
    if (hovered || !pageShown || n < 2) return;
    return timer.start(() => goTo(active + 1), HERO_AUTOPLAY_MS);
  }, [active, hovered, pageShown, n, goTo, timer]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (isTypingTarget(e.target)) return;
      if (e.key === "ArrowRight") goTo(activeRef.current + 1);
      else if (e.key === "ArrowLeft") goTo(activeRef.current - 1);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [goTo]);

  const onPanStart = () => {
    dragged.current = true;
    driver.stop();
  };
  const onPan = (_: PointerEvent, info: PanInfo) => {
    driver.set(driver.position() + heroDragDelta(info.delta.x));
    const k = slideAt(driver.position(), n);
    if (k !== activeRef.current) markActive(k);
  };
  const onPanEnd = (_: PointerEvent, info: PanInfo) => {
    goTo(modulo(heroReleasePosition(driver.position(), info.velocity.x), n));
  };

  const background = slides[active]?.headerImage;
  const pictures = useMemo(() => slides.map((s) => s.headerImage), [slides]);

  return (
    <motion.section
      data-testid="store-hero"
      data-active={active}
      data-autoplay={hovered || !pageShown || n < 2 ? "resting" : "on"}
      aria-roledescription="carousel"
      onPointerDown={() => {
        dragged.current = false;
      }}
      onPointerEnter={() => setHovered(true)}
      onPointerLeave={() => setHovered(false)}
      onPanStart={onPanStart}
      onPan={onPan}
      onPanEnd={onPanEnd}
      className={`${AREA} touch-pan-y overflow-hidden select-none`}
    >
      {background && <BlurredBackdrop src={background} slide={active} pictures={pictures} />}
      {slides.map((slide, index) => (
        <HeroCarouselCard
          key={slide.id}
          slide={slide}
          index={index}
          count={n}
          driver={driver}
          onSelect={goTo}
          onNavigate={onNavigate}
          wasDragged={wasDragged}
        />
      ))}
    </motion.section>
  );
}

export function StoreHeroCarousel({ onNavigate, timer = pageTimer, frames }: CarouselProps) {
  const [slides, setSlides] = useState<HeroSlide[] | null>(null);

  useEffect(() => {
    let alive = true;
    apiClient
      .get<CatalogContent[]>("/contents/filter?lang=tr")
      .then((list) => {
        if (alive)
          setSlides((Array.isArray(list) ? list : []).slice(0, HERO_SLIDE_LIMIT).map(toHeroSlide));
      })
      .catch((e: unknown) => {
        console.error("Failed to fetch store hero content:", e);
        if (alive) setSlides([]);
      });
    return () => {
      alive = false;
    };
  }, []);

  if (slides === null) return <StoreHeroSkeleton />;
  if (slides.length === 0) return null;
  return <HeroStage slides={slides} onNavigate={onNavigate} timer={timer} frames={frames} />;
}

import clsx from "clsx";
import { motion } from "motion/react";
import { Bookmark } from "lucide-react";
import { memo, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { SafeHtml } from "../../components/SafeHtml.tsx";
import { cardOffset, heroCardLook, heroDrawnOffset, heroStackPlace } from "./carousel.ts";
import type { HeroSlide } from "./catalog.ts";
import { GreyPicture } from "./GreyPicture.tsx";
import { TagChips } from "./TagChips.tsx";
import type { HeroDriver } from "./heroDriver.ts";

interface HeroCarouselCardProps {
  slide: HeroSlide;
  index: number;
  count: number;
  driver: HeroDriver;
  onSelect: (index: number) => void;
  onNavigate: (slug: string) => void;
  // True while a drag is under way, so its release is not taken for a press.
  wasDragged: () => boolean;
}

// Every moving property is derived from the one shared position and written straight to the
// card's elements in the driver's frame; React renders again only when a card crosses one of
// the thresholds that change what it shows.
//
// The card is a stack of layers that the compositor only moves and fades, none of them drawn
// again while the card moves: the frame (shadow, border and the text panel's ground), the
// picture, its grey copy, the text and the thumbnails. Each carries its own opacity, chosen to
// look like the whole card fading (see heroPictureOpacities): an opacity, filter or rounded clip
// on the card itself would make the compositor draw the whole card offscreen on every frame, and
// any paint that follows the offset would draw it again.
const LAYER = "pointer-events-none will-change-[opacity]";
// The card's corner radius less its 1 px border.
const INNER_CORNER = "23px";
const TEXT_WIDTH = { open: "48%", closed: "0%" };
const TEXT_COLLAPSE = { duration: 0.5 };

// What was last written to a card's elements, so that a frame writes only what changed.
interface Written {
  offset: number;
  place: number;
  look: ReturnType<typeof heroCardLook> | null;
}

function setOpacity(el: HTMLElement | null, value: number, last: number | undefined) {
  if (el && value !== last) el.style.opacity = String(value);
}

// Memoised: a change of slide renders the stage again, but the cards only follow the position.
export const HeroCarouselCard = memo(function HeroCarouselCard({
  slide,
  index,
  count,
  driver,
  onSelect,
  onNavigate,
  wasDragged,
}: HeroCarouselCardProps) {
  const card = useRef<HTMLDivElement>(null);
  const frame = useRef<HTMLDivElement>(null);
  const colour = useRef<HTMLImageElement>(null);
  const grey = useRef<HTMLCanvasElement>(null);
  const text = useRef<HTMLDivElement>(null);

  const initial = heroDrawnOffset(cardOffset(index, driver.position(), count));
  const [mirrored, setMirrored] = useState(initial > 0.4);
  const [centred, setCentred] = useState(Math.abs(initial) < 0.2);
  const [shown, setShown] = useState<number | null>(null);
  // Once a card has been in the centre its thumbnails stay, unseen elsewhere: made again at every
  // arrival, each of their pictures would be loaded and laid out anew in the middle of the move.
  // They show only near the centre, where the card's opacity is above 0.9, so they carry none.
  const [thumbnailsKept, setThumbnailsKept] = useState(centred);
  if (centred && !thumbnailsKept) setThumbnailsKept(true);

  // The thresholds as last rendered: a frame of a move asks React for nothing unless one of
  // them is crossed.
  const rendered = useRef({ mirrored, centred, far: Math.abs(initial) > 0.5 });
  useLayoutEffect(() => {
    const written: Written = { offset: NaN, place: NaN, look: null };
    return driver.listen((p) => {
      const o = heroDrawnOffset(cardOffset(index, p, count));
      const place = heroStackPlace(index, p, count);
      if (place !== written.place && card.current) card.current.style.zIndex = String(place);
      written.place = place;
      if (o === written.offset) return;
      written.offset = o;

      const look = heroCardLook(o);
      const last = written.look;
      const el = card.current;
      if (el && look.transform !== last?.transform) el.style.transform = look.transform;
      // A card nobody can see is not drawn at all: its layers and their tiles go until it comes
      // back.
      if (el && look.visible !== last?.visible)
        el.style.visibility = look.visible ? "visible" : "hidden";
      setOpacity(frame.current, look.frame, last?.frame);
      setOpacity(colour.current, look.colour, last?.colour);
      setOpacity(grey.current, look.grey, last?.grey);
      setOpacity(text.current, look.text, last?.text);
      written.look = look;

      const now = { mirrored: o > 0.4, centred: Math.abs(o) < 0.2, far: Math.abs(o) > 0.5 };
      const was = rendered.current;
      if (now.mirrored !== was.mirrored) setMirrored(now.mirrored);
      if (now.centred !== was.centred) setCentred(now.centred);
      if (now.far && !was.far) setShown(null);
      rendered.current = now;
    });
  }, [driver, index, count]);

  const image = shown === null ? slide.banner : slide.screenshots[shown].full;
  const showingShot = shown !== null;
  // Each layer rounds its own corners: those on the card's outer edge.
  const pictureSide: Side = mirrored ? "left" : "right";
  const textWidth = showingShot ? TEXT_WIDTH.closed : TEXT_WIDTH.open;
  const pictureCorners = showingShot ? corners("left", "right") : corners(pictureSide);

  return (
    <div
      ref={card}
      data-testid="hero-card"
      data-index={index}
      data-centred={centred}
      onClick={() => {
        if (!centred && !wasDragged()) onSelect(index);
      }}
      className={clsx(
        "absolute inset-0 m-auto h-[calc(100%-90px)] w-[min(1000px,92vw)] will-change-transform",
        !centred && "cursor-pointer",
      )}
    >
      {/* The border is white at 10 % over the card's ground, which does not reach under it. */}
      <div
        ref={frame}
        aria-hidden
        data-testid="hero-card-frame"
        className={clsx(
          LAYER,
          "absolute inset-0 overflow-hidden rounded-3xl border border-[#2d2b2b] shadow-2xl shadow-black/60",
        )}
      >
        {/* Lies exactly where the text panel is, never under the picture. */}
        <motion.div
          initial={false}
          animate={{ width: textWidth }}
          transition={TEXT_COLLAPSE}
          className={clsx("absolute inset-y-0 bg-kavrin-medium", mirrored ? "right-0" : "left-0")}
        />
      </div>
      <div className={clsx("absolute inset-px flex", mirrored ? "flex-row" : "flex-row-reverse")}>
        <div className="relative h-full min-w-0 flex-1">
          <img
            ref={colour}
            src={image}
            alt={slide.title}
            draggable={false}
            decoding="async"
            style={pictureCorners}
            className={clsx(
              LAYER,
              "absolute inset-0 h-full w-full bg-kavrin-medium object-cover select-none",
            )}
          />
          {/* The text panel is gone by the time a card is grey; only the picture needs it. */}
          <GreyPicture
            src={image}
            canvasRef={grey}
            style={pictureCorners}
            className={clsx(LAYER, "absolute inset-0 h-full w-full select-none")}
          />
          {thumbnailsKept && (
            <div
              data-testid="hero-thumbnails"
              aria-hidden={!centred}
              style={corners(
                ...(showingShot ? (["left", "right"] as const) : [pictureSide]),
                "bottom",
              )}
              className={clsx(
                "absolute inset-x-0 bottom-0 flex justify-center gap-2 bg-gradient-to-t from-black/80 to-transparent p-4",
                !centred && "invisible",
              )}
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
                    decoding="async"
                    className="h-full w-full object-cover"
                  />
                </button>
              ))}
            </div>
          )}
        </div>
        <motion.div
          initial={false}
          animate={{ width: textWidth }}
          transition={TEXT_COLLAPSE}
          className="h-full shrink-0 overflow-hidden"
        >
          <div className="flex h-full w-[min(480px,44vw)] flex-col justify-center p-6 lg:p-10">
            {/* The fading layer is only as large as the text it carries, not the whole panel. */}
            <div ref={text} className="flex flex-col gap-4 will-change-[opacity]">
              <TagChips tags={slide.tags} />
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
            </div>
          </div>
        </motion.div>
      </div>
    </div>
  );
});

type Side = "left" | "right" | "bottom";

// Inline corner radii for a layer that touches the given outer edges of the card (bottom limits
// the rounding to the lower corners).
function corners(...sides: Side[]): CSSProperties {
  const left = sides.includes("left");
  const right = sides.includes("right");
  const lowerOnly = sides.includes("bottom");
  return {
    borderTopLeftRadius: left && !lowerOnly ? INNER_CORNER : 0,
    borderBottomLeftRadius: left ? INNER_CORNER : 0,
    borderTopRightRadius: right && !lowerOnly ? INNER_CORNER : 0,
    borderBottomRightRadius: right ? INNER_CORNER : 0,
  };
}

import clsx from "clsx";
import { motion } from "motion/react";
import { useEffect, useRef, useState } from "react";
import { cdnUrl } from "../../api/media.ts";
import { previewVideo } from "./catalog.ts";
import { useNarrowWindow } from "./useNarrowWindow.ts";
import { type CatalogContent, genreNames, getContentAction } from "../../api/contents.ts";

export type GridViewMode = "compact" | "medium" | "large";

interface ContentCardProps {
  content: CatalogContent;
  viewMode: GridViewMode;
  onContentClick: (slug: string) => void;
}

// The hover clip plays from the start while it is wanted, and rests rewound otherwise.
function usePreview(playing: boolean) {
  const ref = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    const video = ref.current;
    if (!video) return;
    if (playing) {
      video.currentTime = 0;
      video.play()?.catch(() => {});
    } else {
      video.pause();
      video.currentTime = 0;
    }
  }, [playing]);
  return ref;
}

// Exists only while wanted and while it fades out: a media element holds a player (in the web
// view, a pipeline with its buffers) even while it waits unplayed. It starts transparent, so
// the first hover fades it in as before.
function PreviewVideo({
  src,
  visible,
  videoRef,
  onFaded,
}: {
  src: string;
  visible: boolean;
  videoRef: React.RefObject<HTMLVideoElement | null>;
  onFaded: () => void;
}) {
  if (!src) return null;
  return (
    <video
      ref={videoRef}
      src={src}
      muted
      loop
      playsInline
      preload="none"
      data-testid="card-preview"
      onTransitionEnd={(e) => {
        if (!visible && e.propertyName === "opacity") onFaded();
      }}
      className={clsx(
        "pointer-events-none absolute inset-0 h-full w-full object-cover transition-opacity duration-500 starting:opacity-0",
        visible ? "opacity-100" : "opacity-0",
      )}
    />
  );
}

export function ContentCard({ content, viewMode, onContentClick }: ContentCardProps) {
  const narrow = useNarrowWindow(768);
  const [pointerOver, setPointerOver] = useState(false);
  const [shot, setShot] = useState<number | null>(null);
  const hovered = pointerOver && !narrow;
  // The clip's element, from the first hover until it has faded out again.
  const [clipKept, setClipKept] = useState(false);
  if (hovered && !clipKept) setClipKept(true);
  const preview = clipKept ? previewVideo(content) : "";
  const videoRef = usePreview(hovered && shot === null && preview !== "");
  const cover = cdnUrl(content.coverImageUrl);
  const genres = genreNames(content);
  const open = () => onContentClick(content.slug);

  const hoverHandlers = {
    onMouseEnter: () => setPointerOver(true),
    onMouseLeave: () => {
      setPointerOver(false);
      setShot(null);
    },
  };

  if (viewMode === "large") {
    return (
      <article
        data-testid="content-card"
        data-slug={content.slug}
        className="flex flex-col gap-5 rounded-2xl border border-white/5 bg-white/[0.03] p-4 sm:flex-row sm:items-center"
      >
        <div
          {...hoverHandlers}
          className="relative aspect-video w-full shrink-0 overflow-hidden rounded-xl bg-kavrin-light sm:w-72"
        >
          {cover && (
            <img
              src={cover}
              alt={content.title}
              loading="lazy"
              decoding="async"
              className="h-full w-full object-cover"
            />
          )}
          <PreviewVideo
            src={preview}
            visible={hovered}
            videoRef={videoRef}
            onFaded={() => setClipKept(false)}
          />
        </div>
        <div className="min-w-0 flex-1 space-y-2">
          <div className="flex flex-wrap gap-2">
            {genres.slice(0, 3).map((g) => (
              <span
                key={g}
                className="rounded-full bg-white/5 px-2.5 py-0.5 text-[11px] text-kavrin-text-dark"
              >
                {g}
              </span>
            ))}
          </div>
          <h3 className="truncate text-lg font-bold text-white">{content.title}</h3>
          <p className="line-clamp-2 text-sm text-kavrin-text-dark">{content.shortDescription}</p>
        </div>
        <button
          type="button"
          onClick={open}
          className="shrink-0 rounded-xl bg-kavrin-purple-bright px-6 py-3 text-sm font-bold text-white transition-colors hover:bg-kavrin-purple-bright/80"
        >
          {getContentAction(content).label}
        </button>
      </article>
    );
  }

  const medium = viewMode === "medium";
  const shots = (content.screenshots ?? []).slice(0, 3);
  const shownShot = shot !== null ? shots[shot] : undefined;

  return (
    <div data-testid="content-card" data-slug={content.slug} className="relative">
      {/* Keeps the card's place, so the hovered card can grow over its neighbours. */}
      <div aria-hidden className="invisible">
        <div className="aspect-video" />
        <div className="px-1 pt-3 pb-1 text-sm">&nbsp;</div>
        <div className="px-1 pb-2 text-xs">&nbsp;</div>
      </div>
      <motion.div
        role="button"
        tabIndex={0}
        aria-label={content.title}
        {...hoverHandlers}
        onClick={open}
        onKeyDown={(e) => {
          if (e.key === "Enter") open();
        }}
        animate={{ scale: hovered ? 1.05 : 1 }}
        transition={{ duration: 0.25 }}
        className={clsx(
          "absolute inset-x-0 top-0 cursor-pointer overflow-hidden rounded-xl border bg-kavrin-medium transition-shadow",
          hovered
            ? "z-30 border-kavrin-purple-bright/40 shadow-2xl shadow-black/60"
            : "z-0 border-white/5",
        )}
      >
        <div className="relative aspect-video overflow-hidden bg-kavrin-light">
          {cover && (
            <img
              src={cover}
              alt={content.title}
              loading="lazy"
              decoding="async"
              className={clsx(
                "h-full w-full object-cover transition-transform duration-700",
                hovered && "scale-110",
              )}
            />
          )}
          <PreviewVideo
            src={preview}
            visible={hovered}
            videoRef={videoRef}
            onFaded={() => setClipKept(false)}
          />
          {shownShot && (
            <img
              src={cdnUrl(shownShot.path_full)}
              alt=""
              decoding="async"
              className="absolute inset-0 h-full w-full object-cover"
            />
          )}
          <div className="pointer-events-none absolute inset-0 bg-gradient-to-t from-kavrin-medium via-transparent to-transparent" />
        </div>
        <div className="px-3 pt-3 pb-1">
          <h3 className="truncate text-sm font-bold text-white">{content.title}</h3>
        </div>
        {hovered && medium ? (
          <div className="space-y-2 px-3 pb-3">
            <div className="flex flex-wrap gap-1.5">
              {genres.slice(0, 2).map((g) => (
                <span
                  key={g}
                  className="rounded-full bg-white/5 px-2 py-0.5 text-[11px] text-kavrin-text-dark"
                >
                  {g}
                </span>
              ))}
            </div>
            {shots.length > 0 && (
              <div className="grid grid-cols-3 gap-1.5">
                {shots.map((s, i) => (
                  <img
                    key={s.id ?? i}
                    src={cdnUrl(s.path_thumbnail)}
                    alt=""
                    decoding="async"
                    onMouseEnter={() => setShot(i)}
                    onMouseLeave={() => setShot(null)}
                    className="aspect-video w-full rounded object-cover opacity-80 hover:opacity-100"
                  />
                ))}
              </div>
            )}
          </div>
        ) : (
          <p className="truncate px-3 pb-2 text-xs text-kavrin-text-dark">{genres[0] ?? "Genç"}</p>
        )}
      </motion.div>
    </div>
  );
}

import clsx from "clsx";
import { AnimatePresence } from "motion/react";
import { ChevronLeft, ChevronRight, Maximize2, Play } from "lucide-react";
import { useEffect, useState } from "react";
import { cdnUrl } from "../../api/media.ts";
import { galleryItems, stepIndex, type GalleryItem } from "./detail.ts";
import { createPortal } from "react-dom";
import type { CatalogMovie, CatalogScreenshot } from "../../api/contents.ts";
import { Overlay } from "../../components/Overlay.tsx";

interface MediaGalleryProps {
  screenshots: CatalogScreenshot[] | null | undefined;
  movies: CatalogMovie[] | null | undefined;
}

function StageItem({ item, onEnlarge }: { item: GalleryItem; onEnlarge: () => void }) {
  if (item.kind === "video") {
    return (
      <video
        key={item.src}
        src={cdnUrl(item.src)}
        poster={cdnUrl(item.preview) || undefined}
        controls
        playsInline
        className="h-full w-full bg-black object-contain"
      />
    );
  }
  return (
    <img
      src={cdnUrl(item.src)}
      alt=""
      onClick={onEnlarge}
      className="h-full w-full cursor-zoom-in object-cover"
    />
  );
}

export function MediaGallery({ screenshots, movies }: MediaGalleryProps) {
  const items = galleryItems(movies, screenshots);
  const [selected, setSelected] = useState(0);
  const [lightbox, setLightbox] = useState(false);

  useEffect(() => {
    if (!lightbox) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") setLightbox(false);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [lightbox]);

  if (items.length === 0) return null;
  // A reload may shorten the list: stay on the last item then.
  const index = Math.min(selected, items.length - 1);
  const item = items[index];
  const step = (by: number) => setSelected(stepIndex(index, by, items.length));

  return (
    <section data-testid="media-gallery" className="space-y-4">
      <h3 className="text-lg font-bold text-white">Ekran Görüntüleri &amp; Videolar</h3>
      <div className="group relative aspect-video overflow-hidden rounded-2xl border border-white/10 bg-black">
        <StageItem item={item} onEnlarge={() => setLightbox(true)} />
        <button
          type="button"
          aria-label="Önceki"
          onClick={() => step(-1)}
          className="absolute top-1/2 left-3 -translate-y-1/2 rounded-full bg-black/60 p-2 text-white hover:bg-black/80"
        >
          <ChevronLeft className="h-5 w-5" />
        </button>
        <button
          type="button"
          aria-label="Sonraki"
          onClick={() => step(1)}
          className="absolute top-1/2 right-3 -translate-y-1/2 rounded-full bg-black/60 p-2 text-white hover:bg-black/80"
        >
          <ChevronRight className="h-5 w-5" />
        </button>
        <button
          type="button"
          aria-label="Büyüt"
          onClick={() => setLightbox(true)}
          className="absolute top-3 right-3 rounded-full bg-black/60 p-2 text-white hover:bg-black/80"
        >
          <Maximize2 className="h-4 w-4" />
        </button>
      </div>
      <div className="flex gap-3 overflow-x-auto pb-2">
        {items.map((it, i) => (
          <button
            key={`${it.kind}-${it.src}-${i}`}
            type="button"
            data-testid="gallery-preview"
            aria-pressed={i === index}
            onClick={() => setSelected(i)}
            className={clsx(
              "relative h-16 w-28 shrink-0 overflow-hidden rounded-lg border-2 transition-colors",
              i === index
                ? "border-kavrin-purple-bright"
                : "border-transparent opacity-70 hover:opacity-100",
            )}
          >
            {it.preview ? (
              <img src={cdnUrl(it.preview)} alt="" className="h-full w-full object-cover" />
            ) : (
              <span className="block h-full w-full bg-white/10" />
            )}
            {it.kind === "video" && (
              <span className="absolute inset-0 flex items-center justify-center bg-black/40">
                <Play className="h-5 w-5 text-white" />
              </span>
            )}
          </button>
        ))}
      </div>

      {/* On the page itself, so no animated ancestor places or clips it. */}
      {createPortal(
        <AnimatePresence>
          {lightbox && (
            <Overlay
              layer="modal"
              centered
              fade
              data-testid="gallery-lightbox"
              onClick={() => setLightbox(false)}
              className="flex-col gap-4 bg-black/95 p-6"
            >
              <div
                onClick={(e) => e.stopPropagation()}
                className="max-h-[min(85vh,calc(100vh-8rem))] max-w-[90vw]"
              >
                {item.kind === "video" ? (
                  <video
                    src={cdnUrl(item.src)}
                    controls
                    autoPlay
                    playsInline
                    className="max-h-[min(85vh,calc(100vh-8rem))] max-w-[90vw]"
                  />
                ) : (
                  <img
                    src={cdnUrl(item.src)}
                    alt=""
                    className="max-h-[min(85vh,calc(100vh-8rem))] max-w-[90vw] object-contain"
                  />
                )}
              </div>
              <button
                type="button"
                onClick={() => setLightbox(false)}
                className="rounded-full border border-white/20 px-4 py-2 text-sm text-white hover:bg-white/10"
              >
                Kapat [esc]
              </button>
            </Overlay>
          )}
        </AnimatePresence>,
        document.body,
      )}
    </section>
  );
}

import clsx from "clsx";
import { LayoutGroup, motion } from "motion/react";
import { Grid3x3, LayoutGrid, List } from "lucide-react";
import { useState } from "react";
import { Spinner } from "../../components/Spinner.tsx";
import { ContentCard, type GridViewMode } from "./ContentCard.tsx";
import type { CatalogContent } from "../../api/contents.ts";

interface ContentGridProps {
  title: string;
  contents: CatalogContent[];
  isLoading: boolean;
  onContentClick: (slug: string) => void;
}

const COLUMNS: Record<GridViewMode, string> = {
  compact: "grid-cols-2 md:grid-cols-4 lg:grid-cols-6",
  medium: "grid-cols-1 md:grid-cols-2 lg:grid-cols-3 xl:grid-cols-4",
  large: "grid-cols-1",
};

const MODES: { mode: GridViewMode; title: string; Icon: typeof Grid3x3 }[] = [
  { mode: "compact", title: "Kompakt Görünüm", Icon: Grid3x3 },
  { mode: "medium", title: "Standart Görünüm", Icon: LayoutGrid },
  { mode: "large", title: "Detaylı Liste", Icon: List },
];

function Loading() {
  return (
    <div className="flex flex-col items-center justify-center gap-4 py-24 text-kavrin-text-dark">
      <Spinner className="h-10 w-10" />
      <p className="text-sm font-semibold">İçerikler Yükleniyor</p>
    </div>
  );
}

export function ContentGrid({ title, contents, isLoading, onContentClick }: ContentGridProps) {
  const [viewMode, setViewMode] = useState<GridViewMode>("medium");

  return (
    <section className="min-w-0 flex-1 scroll-mt-28">
      <div className="mb-8 flex flex-wrap items-end justify-between gap-4">
        <div className="min-w-0">
          <p className="text-xs font-bold tracking-widest text-kavrin-purple-bright uppercase">
            Oyun Kütüphanesi
          </p>
          <h2 data-testid="grid-title" className="mt-1 text-2xl font-black text-white lg:text-3xl">
            {title}
          </h2>
        </div>
        <div className="flex gap-1 rounded-xl border border-white/10 bg-white/5 p-1">
          {MODES.map(({ mode, title: label, Icon }) => (
            <button
              key={mode}
              type="button"
              title={label}
              aria-label={label}
              aria-pressed={viewMode === mode}
              onClick={() => setViewMode(mode)}
              className={clsx(
                "rounded-lg p-2 transition-colors",
                viewMode === mode
                  ? "bg-kavrin-purple-bright text-white"
                  : "text-kavrin-text-dark hover:bg-white/10 hover:text-white",
              )}
            >
              <Icon className="h-4 w-4" />
            </button>
          ))}
        </div>
      </div>

      {isLoading && contents.length === 0 ? (
        <Loading />
      ) : (
        // A reload keeps the previous cards, dimmed under the spinner, so the page does not
        // jump while the answer is on its way.
        <div className="relative">
          {isLoading && (
            <div className="absolute inset-x-0 top-0 z-40 flex justify-center pt-16">
              <Loading />
            </div>
          )}
          <LayoutGroup>
            <div
              data-testid="content-grid"
              aria-busy={isLoading}
              className={clsx(
                "grid gap-8 transition-opacity",
                COLUMNS[viewMode],
                isLoading && "pointer-events-none opacity-30",
              )}
            >
              {contents.length === 0 ? (
                <p className="col-span-full rounded-2xl border-2 border-dashed border-white/10 py-16 text-center text-sm text-kavrin-text-dark">
                  Bu kriterlere uygun içerik bulunamadı.
                </p>
              ) : (
                contents.map((content) => (
                  <motion.div key={content.id} layout transition={{ duration: 0.3 }}>
                    <ContentCard
                      content={content}
                      viewMode={viewMode}
                      onContentClick={onContentClick}
                    />
                  </motion.div>
                ))
              )}
            </div>
          </LayoutGroup>
        </div>
      )}
    </section>
  );
}

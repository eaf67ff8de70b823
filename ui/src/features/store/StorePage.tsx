import { Filter } from "lucide-react";
import { useEffect, useState } from "react";
import { apiClient } from "../../api/client.ts";
import { contentListPath, gridTitle, toggleId } from "./catalog.ts";
import { ContentGrid } from "./ContentGrid.tsx";
import { FilterMultiSelect } from "./FilterMultiSelect.tsx";
import { FilterSidebar } from "./FilterSidebar.tsx";
import { SpotlightCarousel } from "./SpotlightCarousel.tsx";
import { StoreHeroCarousel } from "./StoreHeroCarousel.tsx";
import { useNarrowWindow } from "./useNarrowWindow.ts";
import type { CatalogContent, FilterOption } from "../../api/contents.ts";

interface StorePageProps {
  onNavigate: (slug: string) => void;
}

const asList = <T,>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

export function StorePage({ onNavigate }: StorePageProps) {
  const [contents, setContents] = useState<CatalogContent[]>([]);
  const [genres, setGenres] = useState<FilterOption[]>([]);
  const [tags, setTags] = useState<FilterOption[]>([]);
  const [genreIds, setGenreIds] = useState<number[]>([]);
  const [tagIds, setTagIds] = useState<number[]>([]);
  const [loading, setLoading] = useState(true);
  const isNarrow = useNarrowWindow(1024);
  const [filtersOpen, setFiltersOpen] = useState(false);

  useEffect(() => {
    Promise.all([
      apiClient.get<FilterOption[]>("/admin/genres?lang=tr"),
      apiClient.get<FilterOption[]>("/admin/tags?lang=tr"),
    ])
      .then(([g, t]) => {
        setGenres(asList(g));
        setTags(asList(t));
      })
      .catch((e: unknown) => console.error("Failed to fetch filters:", e));
  }, []);

  // Only the answer for the selection in force reaches the grid.
  useEffect(() => {
    let current = true;
    setLoading(true);
    apiClient
      .get<CatalogContent[]>(contentListPath(genreIds, tagIds))
      .then((list) => {
        if (current) setContents(asList(list));
      })
      .catch((e: unknown) => {
        if (current) console.error("Failed to fetch filtered contents:", e);
      })
      .finally(() => {
        if (current) setLoading(false);
      });
    return () => {
      current = false;
    };
  }, [genreIds, tagIds]);

  return (
    <div className="relative">
      <div className="bg-grid-pattern pointer-events-none fixed inset-0 z-0 opacity-60" />
      <div className="relative">
        <StoreHeroCarousel onNavigate={onNavigate} />
        <SpotlightCarousel onNavigate={onNavigate} />
        <div className="mx-auto flex w-full max-w-[1800px] items-start gap-8 px-4 pt-8 lg:px-8">
          <FilterSidebar
            onPinChange={() => {}}
            isMobile={isNarrow}
            isOpen={filtersOpen}
            onClose={() => setFiltersOpen(false)}
          >
            <FilterMultiSelect
              title="Türler"
              items={genres}
              selectedItems={genreIds}
              onItemSelect={(id) => setGenreIds((ids) => toggleId(ids, id))}
            />
            <FilterMultiSelect
              title="Etiketler"
              items={tags}
              selectedItems={tagIds}
              onItemSelect={(id) => setTagIds((ids) => toggleId(ids, id))}
            />
          </FilterSidebar>
          <div className="min-w-0 flex-1 scroll-mt-24">
            {isNarrow && (
              <button
                type="button"
                onClick={() => setFiltersOpen(true)}
                className="mb-6 flex items-center gap-2 rounded-xl border border-white/10 bg-white/5 px-4 py-2 text-sm font-semibold text-white hover:bg-white/10"
              >
                <Filter className="h-4 w-4" />
                Filtrele
              </button>
            )}
            <ContentGrid
              title={gridTitle(genreIds, genres)}
              contents={contents}
              isLoading={loading}
              onContentClick={onNavigate}
            />
          </div>
        </div>
      </div>
    </div>
  );
}

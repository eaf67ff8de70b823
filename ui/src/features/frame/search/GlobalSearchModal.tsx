import { AnimatePresence, motion } from "motion/react";
import { FolderKanban, Gamepad2, ImageOff, Search, User, Users, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { apiClient } from "../../../api/client.ts";
import { searchImageUrl } from "../../../api/media.ts";
import { Spinner } from "../../../components/Spinner.tsx";
import { useNavigation } from "../../../lib/NavigationContext.tsx";
import {
  hasAnyResult,
  latestOnly,
  readSearchResults,
  type SearchResults,
} from "./searchResults.ts";
import { ResultRow, SearchResultSection } from "./SearchResultSection.tsx";
import { useDebouncedValue } from "./useDebouncedValue.ts";
import { Overlay } from "../../../components/Overlay.tsx";

export const SEARCH_DEBOUNCE_MS = 300;

const serviceSearch = (query: string) =>
  apiClient.get<unknown>(`/search?q=${encodeURIComponent(query)}`);

interface GlobalSearchModalProps {
  isOpen: boolean;
  onClose: () => void;
  search?: (query: string) => Promise<unknown>;
}

// The query, its debounced search and the latest answer. Opening focuses the field and, the
// first time, lists what the empty query finds; closing clears the field but keeps the results
// for next time.
function useGlobalSearch(isOpen: boolean, search: (query: string) => Promise<unknown>) {
  const [query, setQuery] = useState("");
  const [results, setResults] = useState<SearchResults | null>(null);
  const [searching, setSearching] = useState(false);
  const debounced = useDebouncedValue(query, SEARCH_DEBOUNCE_MS);
  const inputRef = useRef<HTMLInputElement>(null);
  const tickets = useRef(latestOnly());
  const searchRef = useRef(search);
  const openRef = useRef(isOpen);
  const resultsRef = useRef(results);
  const seenQuery = useRef(debounced);

  useEffect(() => {
    searchRef.current = search;
    openRef.current = isOpen;
    resultsRef.current = results;
  });

  async function run(q: string) {
    const ticket = tickets.current.begin();
    setSearching(true);
    try {
      const answer = readSearchResults(await searchRef.current(q));
      if (tickets.current.isLatest(ticket)) setResults(answer);
    } catch (e) {
      console.error("[Search] Fetch failed:", e);
    } finally {
      if (tickets.current.isLatest(ticket)) setSearching(false);
    }
  }

  useEffect(() => {
    if (!isOpen) {
      setQuery("");
      return;
    }
    const focus = setTimeout(() => inputRef.current?.focus(), 50);
    if (resultsRef.current === null) void run("");
    return () => clearTimeout(focus);
  }, [isOpen]);

  useEffect(() => {
    if (seenQuery.current === debounced) return;
    seenQuery.current = debounced;
    if (openRef.current) void run(debounced);
  }, [debounced]);

  return { query, setQuery, results, searching, inputRef };
}

// The four result columns; `pick` runs a row's navigation and closes the modal.
function SearchResultColumns({
  results,
  pick,
}: {
  results: SearchResults;
  pick: (go: () => void) => void;
}) {
  const { onNavigateToDetail, onNavigateToTeam, onNavigateToProfile } = useNavigation();
  return (
    <div className="grid grid-cols-1 gap-4 md:grid-cols-2 xl:grid-cols-4">
      <SearchResultSection icon={<Gamepad2 className="h-4 w-4" />} title="İçerikler">
        {results.contents.map((c) => (
          <ResultRow
            key={c.id}
            image={searchImageUrl(c.coverImageUrl)}
            fallback={<ImageOff className="h-4 w-4" />}
            title={c.title}
            subtitle={c.type ?? undefined}
            onClick={() => pick(() => onNavigateToDetail(c.slug))}
          />
        ))}
      </SearchResultSection>
      <SearchResultSection icon={<FolderKanban className="h-4 w-4" />} title="Projeler">
        {results.projects.map((p) => (
          <ResultRow
            key={p.id}
            image={searchImageUrl(p.coverImageUrl)}
            fallback={<FolderKanban className="h-4 w-4" />}
            title={p.name}
            subtitle={p.team?.name ? `@${p.team.name}` : undefined}
            onClick={() => pick(() => {})}
          />
        ))}
      </SearchResultSection>
      <SearchResultSection icon={<Users className="h-4 w-4" />} title="Ekipler">
        {results.teams.map((t) => (
          <ResultRow
            key={t.id}
            image={searchImageUrl(t.logoUrl)}
            fallback={<Users className="h-4 w-4" />}
            title={t.name}
            subtitle={`@${t.slug}`}
            onClick={() => pick(() => onNavigateToTeam(t.slug))}
          />
        ))}
      </SearchResultSection>
      <SearchResultSection icon={<User className="h-4 w-4" />} title="Kullanıcılar">
        {results.users.map((u) => (
          <ResultRow
            key={u.id}
            round
            image={searchImageUrl(u.profileImage)}
            fallback={<User className="h-4 w-4" />}
            title={u.username}
            onClick={() => pick(() => onNavigateToProfile(u.username))}
          />
        ))}
      </SearchResultSection>
    </div>
  );
}

export function GlobalSearchModal({
  isOpen,
  onClose,
  search = serviceSearch,
}: GlobalSearchModalProps) {
  const { query, setQuery, results, searching, inputRef } = useGlobalSearch(isOpen, search);

  useEffect(() => {
    if (!isOpen) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [isOpen, onClose]);

  const pick = (go: () => void) => {
    go();
    onClose();
  };

  const showEmpty = !searching && !hasAnyResult(results);

  return (
    <AnimatePresence>
      {isOpen && (
        <Overlay layer="modal" role="dialog" aria-modal="true" aria-label="Ara">
          <motion.div
            data-testid="search-backdrop"
            className="absolute inset-0 bg-black/70 backdrop-blur-sm"
            initial={{ opacity: 0 }}
            animate={{ opacity: 1 }}
            exit={{ opacity: 0 }}
            onClick={onClose}
          />
          <motion.div
            initial={{ opacity: 0, y: -12, scale: 0.98 }}
            animate={{ opacity: 1, y: 0, scale: 1 }}
            exit={{ opacity: 0, y: -12, scale: 0.98 }}
            transition={{ duration: 0.18 }}
            className="relative mx-auto mt-[12vh] flex max-h-[85vh] w-[calc(100%-2rem)] max-w-6xl flex-col overflow-hidden rounded-3xl border border-white/10 bg-kavrin-medium/95 shadow-2xl backdrop-blur-xl"
          >
            <div className="flex items-center gap-3 border-b border-white/5 px-5 py-4">
              <Search className="h-5 w-5 shrink-0 text-kavrin-text-dark" />
              <input
                ref={inputRef}
                value={query}
                onChange={(e) => setQuery(e.target.value)}
                placeholder="İçerik, proje veya ekip ara..."
                className="min-w-0 flex-1 bg-transparent text-base text-white outline-none placeholder:text-white/30"
              />
              {searching && <Spinner className="h-5 w-5" />}
              <kbd className="hidden rounded-md border border-white/15 bg-white/5 px-2 py-0.5 font-mono text-[10px] text-kavrin-text-dark sm:block">
                ESC
              </kbd>
              <button
                type="button"
                aria-label="Kapat"
                onClick={onClose}
                className="rounded-full p-1.5 text-kavrin-text-dark hover:bg-white/10 hover:text-white"
              >
                <X className="h-5 w-5" />
              </button>
            </div>
            <div className="min-h-0 flex-1 overflow-y-auto p-5">
              {showEmpty ? (
                <div className="flex flex-col items-center gap-3 py-16 text-kavrin-text-dark">
                  <Search className="h-10 w-10 opacity-40" />
                  <p className="text-sm">Sonuç bulunamadı.</p>
                </div>
              ) : results === null ? (
                <div className="flex justify-center py-16">
                  <Spinner />
                </div>
              ) : (
                <SearchResultColumns results={results} pick={pick} />
              )}
            </div>
          </motion.div>
        </Overlay>
      )}
    </AnimatePresence>
  );
}

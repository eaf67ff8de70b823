import clsx from "clsx";
import { AnimatePresence, motion } from "motion/react";
import { ArrowLeft, MoreHorizontal, SearchX, Share2 } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { apiPath } from "../../api/client.ts";
import { BackButton } from "../../components/BackButton.tsx";
import { SafeHtml } from "../../components/SafeHtml.tsx";
import type { AppTab } from "../../lib/navigation.ts";
import { ContentHero } from "./ContentHero.tsx";
import { ContentInfoSidebar } from "./ContentInfoSidebar.tsx";
import { pageDetailDeps, type DetailDeps } from "./deps.ts";
import { newestVersion } from "./detail.ts";
import { LocalizationProjectTab } from "./LocalizationProjectTab.tsx";
import { MediaGallery } from "./MediaGallery.tsx";
import type { ContentDetail } from "../../api/contents.ts";

// What the page hands the download modal; the modal itself is mounted through `downloadModal`.
export interface DownloadModalSlotProps {
  isOpen: boolean;
  onClose: () => void;
  content: ContentDetail;
  onNavigate: (tab: AppTab) => void;
  isLoggedIn: boolean;
  onStatusChange: () => void;
}

export interface ContentDetailPageProps {
  slug: string;
  autoOpenDownload: boolean;
  onAutoOpenComplete: () => void;
  onBack: () => void;
  onNavigateToTeam: (slug: string) => void;
  onNavigate: (tab: AppTab) => void;
  isLoggedIn: boolean;
  downloadModal?: (props: DownloadModalSlotProps) => ReactNode;
  deps?: DetailDeps;
}

type DetailTab = "overview" | "localization";

const TABS: { tab: DetailTab; label: string }[] = [
  { tab: "overview", label: "Genel Bakış" },
  { tab: "localization", label: "Lokalizasyon Projesi" },
];

export const detailPath = (slug: string, now: number) =>
  apiPath`/contents/detail/${slug}` + `?lang=tr&_t=${now}`;

export function ContentDetailSkeleton() {
  const block = "animate-pulse rounded-xl bg-white/10";
  return (
    <div
      data-testid="detail-skeleton"
      className="mx-auto max-w-[1600px] space-y-10 px-6 py-10 lg:px-12"
    >
      <div className="flex items-end gap-10 pt-40">
        <div className={clsx(block, "hidden h-80 w-64 lg:block")} />
        <div className="flex-1 space-y-4">
          <div className="flex gap-2">
            <div className={clsx(block, "h-6 w-20 rounded-full")} />
            <div className={clsx(block, "h-6 w-24 rounded-full")} />
          </div>
          <div className={clsx(block, "h-12 w-2/3")} />
          <div className={clsx(block, "h-5 w-1/2")} />
          <div className="flex gap-3">
            <div className={clsx(block, "h-12 w-48")} />
            <div className={clsx(block, "h-12 w-12")} />
          </div>
        </div>
      </div>
      <div className="flex gap-8 border-b border-white/5 pb-4">
        <div className={clsx(block, "h-5 w-24")} />
        <div className={clsx(block, "h-5 w-36")} />
      </div>
      <div className="grid gap-10 lg:grid-cols-3">
        <div className="space-y-6 lg:col-span-2">
          <div className="grid grid-cols-3 gap-3">
            {[0, 1, 2, 3, 4, 5].map((i) => (
              <div key={i} className={clsx(block, "aspect-video")} />
            ))}
          </div>
          <div className={clsx(block, "h-7 w-48")} />
          <div className={clsx(block, "h-4 w-full")} />
          <div className={clsx(block, "h-4 w-11/12")} />
          <div className={clsx(block, "h-4 w-4/5")} />
        </div>
        <div className={clsx(block, "h-96")} />
      </div>
    </div>
  );
}

// A content the service does not know (an old deep link), or one that could not be loaded.
export function ContentNotFound({
  detail,
  onRetry,
  onBack,
}: {
  detail: string;
  onRetry: () => void;
  onBack: () => void;
}) {
  return (
    <div
      data-testid="content-not-found"
      role="alert"
      className="flex min-h-[60vh] flex-col items-center justify-center gap-3 px-6 text-center"
    >
      <SearchX className="h-12 w-12 text-kavrin-text-dark" />
      <h1 className="text-3xl font-black tracking-tight text-white">İçerik bulunamadı</h1>
      <p className="max-w-md text-sm text-kavrin-text-dark">
        Aradığınız içerik kaldırılmış ya da adresi değişmiş olabilir.
      </p>
      {detail && <p className="max-w-md text-xs break-words text-zinc-500">{detail}</p>}
      <div className="mt-4 flex flex-wrap justify-center gap-3">
        <BackButton label="Mağazaya Dön" onClick={onBack} />
        <button
          type="button"
          onClick={onRetry}
          className="rounded-full bg-kavrin-purple-bright px-5 py-2.5 text-sm font-semibold text-white hover:brightness-110"
        >
          Tekrar Dene
        </button>
      </div>
    </div>
  );
}

export function ContentDetailPage({
  slug,
  autoOpenDownload,
  onAutoOpenComplete,
  onBack,
  onNavigateToTeam,
  onNavigate,
  isLoggedIn,
  downloadModal,
  deps = pageDetailDeps,
}: ContentDetailPageProps) {
  const [content, setContent] = useState<ContentDetail | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [tab, setTab] = useState<DetailTab>("overview");
  const [modalOpen, setModalOpen] = useState(false);
  const [refreshKey, setRefreshKey] = useState(0);
  const firstLoad = useRef(true);
  const latestRequest = useRef(0);

  // Every load is numbered; an answer that is not the latest one's is dropped, so a slow
  // answer for an earlier request never replaces a newer one.
  useEffect(() => {
    const request = ++latestRequest.current;
    if (firstLoad.current) {
      setLoading(true);
      window.scrollTo?.(0, 0);
    }
    deps
      .get<ContentDetail>(detailPath(slug, deps.now()))
      .then((record) => {
        if (request !== latestRequest.current) return;
        if (!record || typeof record !== "object" || Array.isArray(record)) {
          throw new Error("Beklenmeyen içerik yanıtı");
        }
        setContent(record);
        setFailure(null);
      })
      .catch((e: unknown) => {
        if (request !== latestRequest.current) return;
        console.error("Failed to fetch content details:", e);
        setFailure(e instanceof Error ? e.message : String(e));
      })
      .finally(() => {
        if (request !== latestRequest.current) return;
        setLoading(false);
        firstLoad.current = false;
      });
  }, [slug, refreshKey, deps]);

  useEffect(() => {
    if (autoOpenDownload && content && !loading) {
      setModalOpen(true);
      onAutoOpenComplete();
    }
  }, [autoOpenDownload, content, loading, onAutoOpenComplete]);

  const newest = useMemo(() => (content ? newestVersion(content) : null), [content]);

  if (loading && firstLoad.current) return <ContentDetailSkeleton />;
  if (!content)
    return failure === null ? null : (
      <ContentNotFound
        detail={failure}
        onRetry={() => setRefreshKey((k) => k + 1)}
        onBack={onBack}
      />
    );

  const openModal = () => setModalOpen(true);

  return (
    <div data-testid="content-detail" data-slug={content.slug} data-modal-open={modalOpen}>
      <div className="pointer-events-none absolute inset-x-0 top-20 z-20">
        <div className="mx-auto flex max-w-[1600px] items-center justify-between px-6 pt-4 lg:px-12">
          <button
            type="button"
            onClick={onBack}
            className="pointer-events-auto flex items-center gap-2 rounded-full border border-white/10 bg-black/40 px-4 py-2 text-sm font-semibold text-white backdrop-blur hover:bg-black/60"
          >
            <ArrowLeft className="h-4 w-4" />
            Geri Dön
          </button>
          <div className="pointer-events-auto flex gap-2">
            <button
              type="button"
              aria-label="Paylaş"
              className="rounded-full border border-white/10 bg-black/40 p-2.5 text-white backdrop-blur hover:bg-black/60"
            >
              <Share2 className="h-4 w-4" />
            </button>
            <button
              type="button"
              aria-label="Diğer"
              className="rounded-full border border-white/10 bg-black/40 p-2.5 text-white backdrop-blur hover:bg-black/60"
            >
              <MoreHorizontal className="h-4 w-4" />
            </button>
          </div>
        </div>
      </div>

      <ContentHero
        content={content}
        onDownloadClick={openModal}
        onStatusChange={() => setRefreshKey((k) => k + 1)}
        refreshKey={refreshKey}
        deps={deps}
      />

      <div className="sticky top-16 z-30 border-b border-white/5 bg-kavrin-dark/90 backdrop-blur-xl">
        <div className="mx-auto flex max-w-[1600px] gap-8 px-6 lg:px-12">
          {TABS.map(({ tab: t, label }) => (
            <button
              key={t}
              type="button"
              role="tab"
              aria-selected={tab === t}
              onClick={() => setTab(t)}
              className={clsx(
                "relative py-4 text-sm font-bold transition-colors",
                tab === t ? "text-white" : "text-kavrin-text-dark hover:text-kavrin-text-light",
              )}
            >
              {label}
              {tab === t && (
                <motion.span
                  layoutId="detail-tab-line"
                  className="absolute inset-x-0 -bottom-px h-0.5 bg-kavrin-purple-bright"
                />
              )}
            </button>
          ))}
        </div>
      </div>

      <div className="mx-auto max-w-[1600px] px-6 py-10 lg:px-12">
        <AnimatePresence mode="wait" initial={false}>
          <motion.div
            key={tab}
            initial={{ opacity: 0 }}
            animate={{ opacity: 1 }}
            exit={{ opacity: 0 }}
            transition={{ duration: 0.2 }}
          >
            {tab === "overview" ? (
              <div className="grid gap-10 lg:grid-cols-3">
                <div className="min-w-0 space-y-10 lg:col-span-2">
                  <MediaGallery screenshots={content.screenshots} movies={content.movies} />
                  <section className="space-y-4">
                    <h3 className="text-lg font-bold text-white">Oyun Hakkında</h3>
                    <SafeHtml
                      html={content.description}
                      className="kavrin-rich text-sm leading-relaxed text-kavrin-text-light/90"
                    />
                  </section>
                </div>
                <ContentInfoSidebar content={content} onNavigateToTeam={onNavigateToTeam} />
              </div>
            ) : (
              <LocalizationProjectTab version={newest} onNavigateToTeam={onNavigateToTeam} />
            )}
          </motion.div>
        </AnimatePresence>
      </div>

      {downloadModal?.({
        isOpen: modalOpen,
        onClose: () => setModalOpen(false),
        content,
        onNavigate,
        isLoggedIn,
        onStatusChange: () => setRefreshKey((k) => k + 1),
      })}
    </div>
  );
}

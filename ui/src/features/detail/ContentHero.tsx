import clsx from "clsx";
import { AnimatePresence, motion, useScroll, useTransform } from "motion/react";
import {
  AlertTriangle,
  Bookmark,
  Heart,
  Info,
  Languages,
  Play,
  Settings,
  Sparkles,
  Trash2,
} from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { cdnUrl } from "../../api/media.ts";
import { actionStyle, pickOne, screenshotAddress, trailerAddress } from "./detail.ts";
import type { DetailDeps } from "./deps.ts";
import {
  initialInstalledState,
  loadInstalledState,
  type InstalledState,
} from "./installedState.ts";
import { type ContentDetail, getContentAction, listOf } from "../../api/contents.ts";
import { formatNumber } from "../../lib/format.ts";

interface ContentHeroProps {
  content: ContentDetail;
  onDownloadClick: () => void;
  // The install state changed here (a broken install was removed).
  onStatusChange: () => void;
  refreshKey: number;
  deps: DetailDeps;
}

export const FAILED_INSTALL_TEXT =
  "Son kurulum tamamlanmadı: oyun dosyaları yarım kalmış olabilir. Modu kaldırıp yeniden kurun.";
const REMOVE_QUESTION =
  "Yarım kalan kurulum kaldırılacak ve orijinal dosyalar geri yüklenecek. Devam etmek istiyor musunuz?";

const BUTTON =
  "flex items-center justify-center gap-2 rounded-xl px-6 py-3.5 text-sm font-black tracking-wide transition-colors";

function ActionButtons({
  content,
  installed,
  onDownloadClick,
  onStatusChange,
  deps,
}: {
  content: ContentDetail;
  installed: InstalledState;
  onDownloadClick: () => void;
  onStatusChange: () => void;
  deps: DetailDeps;
}) {
  const [liked, setLiked] = useState(false);
  const [saved, setSaved] = useState(false);

  const launch = async (path: string) => {
    try {
      await deps.invoke("launch_game", { gameExePath: path });
    } catch (e) {
      console.error("Failed to launch game:", e);
      deps.alert("Oyun başlatılamadı.");
    }
  };

  const path = installed.savedPath;
  // A broken install is never offered for play: only its removal and the settings.
  const failed = path !== null && installed.failedModTypes.length > 0;
  const isInstalled = path !== null && installed.installedModTypes.length > 0;
  const action = getContentAction(content);
  const style = actionStyle(action.state);

  const remove = async (gameExePath: string) => {
    if (!deps.confirm(REMOVE_QUESTION)) return;
    try {
      for (const modType of installed.failedModTypes)
        await deps.invoke("uninstall_mod", { gameExePath, modType });
    } catch (e) {
      console.error("Uninstall failed", e);
      deps.alert(
        `Mod kaldırılırken bir hata oluştu: ${e instanceof Error ? e.message : String(e)}`,
      );
    }
    onStatusChange();
  };

  const settingsButton = (
    <button
      type="button"
      onClick={onDownloadClick}
      className={clsx(BUTTON, "border border-white/20 bg-white/5 text-white hover:bg-white/10")}
    >
      <Settings className="h-4 w-4" />
      AYARLAR
    </button>
  );

  return (
    <>
      {failed && (
        <div
          role="alert"
          data-testid="failed-install"
          className="flex max-w-2xl items-start gap-3 rounded-xl border border-amber-400/40 bg-amber-500/15 px-4 py-3 text-sm font-semibold text-amber-100"
        >
          <AlertTriangle className="mt-0.5 h-5 w-5 shrink-0 text-amber-300" />
          <p>{FAILED_INSTALL_TEXT}</p>
        </div>
      )}
      <div data-testid="hero-actions" className="flex flex-wrap items-center gap-3">
        {failed ? (
          <>
            <button
              type="button"
              onClick={() => void remove(path)}
              className={clsx(BUTTON, "bg-red-600 text-white hover:bg-red-500")}
            >
              <Trash2 className="h-4 w-4" />
              MODU KALDIR
            </button>
            {settingsButton}
          </>
        ) : isInstalled ? (
          <>
            <button
              type="button"
              onClick={() => void launch(path)}
              className={clsx(BUTTON, "bg-emerald-500 text-white hover:bg-emerald-400")}
            >
              <Play className="h-4 w-4 fill-current" />
              OYNA
            </button>
            {installed.updateAvailable && (
              <button
                type="button"
                onClick={onDownloadClick}
                className={clsx(
                  BUTTON,
                  "animate-pulse text-white",
                  installed.versionUpgrade
                    ? "bg-blue-600 hover:bg-blue-500"
                    : "bg-amber-500 hover:bg-amber-400",
                )}
              >
                <Sparkles className="h-4 w-4" />
                {installed.versionUpgrade ? "SÜRÜMÜ YÜKSELT" : "YAMALARI GÜNCELLE"}
              </button>
            )}
            {settingsButton}
          </>
        ) : (
          <button
            type="button"
            data-state={action.state}
            onClick={onDownloadClick}
            className={clsx(
              BUTTON,
              style === "download"
                ? "bg-kavrin-purple-bright text-white shadow-lg shadow-kavrin-purple-bright/30 hover:bg-kavrin-purple-bright/80"
                : "border border-white/25 bg-white/5 text-white hover:bg-white/10",
            )}
          >
            {style === "download" ? (
              <Play className="h-4 w-4 fill-current" />
            ) : style === "progress" ? (
              <Info className="h-4 w-4" />
            ) : (
              <Languages className="h-4 w-4" />
            )}
            {action.label}
          </button>
        )}
        <button
          type="button"
          aria-label="Beğen"
          aria-pressed={liked}
          onClick={() => setLiked((v) => !v)}
          className="flex h-12 w-12 items-center justify-center rounded-xl border border-white/15 bg-white/5 text-white hover:bg-white/10"
        >
          <Heart className={clsx("h-5 w-5", liked && "fill-rose-500 text-rose-500")} />
        </button>
        <button
          type="button"
          aria-label="Listeye ekle"
          aria-pressed={saved}
          onClick={() => setSaved((v) => !v)}
          className="flex h-12 w-12 items-center justify-center rounded-xl border border-white/15 bg-white/5 text-white hover:bg-white/10"
        >
          <Bookmark className={clsx("h-5 w-5", saved && "fill-current")} />
        </button>
      </div>
    </>
  );
}

export function ContentHero({
  content,
  onDownloadClick,
  onStatusChange,
  refreshKey,
  deps,
}: ContentHeroProps) {
  const [videoFailed, setVideoFailed] = useState(false);
  const [installed, setInstalled] = useState<InstalledState>(initialInstalledState);

  // A refresh answers a new record; the trailer is picked again only when the media changed.
  const mediaKey = JSON.stringify([content.movies ?? null, content.screenshots ?? null]);
  const { trailer, screenshot } = useMemo(
    () => ({
      trailer: trailerAddress(pickOne(listOf(content.movies), deps.random)),
      screenshot: screenshotAddress(pickOne(listOf(content.screenshots), deps.random)),
    }),
    [mediaKey, deps.random],
  );

  useEffect(() => {
    let current = true;
    void loadInstalledState(
      content,
      deps,
      (patch) => setInstalled((s) => ({ ...s, ...patch })),
      () => current,
    );
    return () => {
      current = false;
    };
  }, [content, refreshKey, deps]);

  const { scrollY } = useScroll();
  const veil = useTransform(scrollY, [0, 500], [0.6, 0.9]);
  const zoom = useTransform(scrollY, [0, 500], [1, 1.25]);
  const textShift = useTransform(scrollY, [0, 800], [0, 200]);

  const useVideo = trailer !== "" && !videoFailed;
  const image = cdnUrl(screenshot || content.bannerUrl);
  const backgroundKey = useVideo ? `v:${trailer}` : `i:${image}`;
  const firstGenre = listOf(content.genres)[0]?.genre?.name;
  const cover = cdnUrl(content.coverImageUrl);

  return (
    <section
      data-testid="content-hero"
      className="relative -mt-20 flex min-h-[560px] items-end overflow-hidden"
      style={{ height: "100vh" }}
    >
      <motion.div style={{ scale: zoom }} className="absolute inset-0">
        <AnimatePresence initial={false}>
          <motion.div
            key={backgroundKey}
            initial={{ opacity: 0 }}
            animate={{ opacity: 1 }}
            exit={{ opacity: 0 }}
            transition={{ duration: 1.5 }}
            className="absolute inset-0"
          >
            {useVideo ? (
              <video
                data-testid="hero-trailer"
                src={cdnUrl(trailer)}
                autoPlay
                muted
                loop
                playsInline
                onError={() => setVideoFailed(true)}
                className="h-full w-full object-cover"
              />
            ) : image ? (
              <img
                data-testid="hero-image"
                src={image}
                alt={content.title}
                className="h-full w-full object-cover"
              />
            ) : null}
          </motion.div>
        </AnimatePresence>
      </motion.div>
      <motion.div style={{ opacity: veil }} className="absolute inset-0 bg-black" />
      <div className="absolute inset-0 bg-gradient-to-t from-kavrin-dark via-kavrin-dark/40 to-transparent" />

      <motion.div
        style={{ y: textShift }}
        className="relative z-10 mx-auto flex w-full max-w-[1600px] items-end gap-10 px-6 pt-28 pb-16 lg:px-12"
      >
        {cover && (
          <img
            src={cover}
            alt={content.title}
            className="hidden w-64 shrink-0 rounded-2xl border border-white/10 shadow-2xl shadow-black/60 lg:block"
          />
        )}
        <div className="min-w-0 flex-1 space-y-5">
          <div className="flex flex-wrap gap-2 text-xs font-semibold">
            <span className="rounded-full bg-kavrin-purple-bright/80 px-3 py-1 text-white">
              {firstGenre || "Oyun"}
            </span>
            <span className="rounded-full border border-white/15 bg-black/30 px-3 py-1 text-kavrin-text-light">
              {content.releaseDate || "Bilinmiyor"}
            </span>
            <span className="rounded-full border border-white/15 bg-black/30 px-3 py-1 text-kavrin-text-light">
              {formatNumber(content.viewCount)}
            </span>
          </div>
          <h1 className="text-4xl font-black tracking-tight break-words text-white lg:text-6xl">
            {content.title}
          </h1>
          {content.shortDescription && (
            <p className="max-w-2xl text-base text-kavrin-text-light/90 lg:text-lg">
              {content.shortDescription}
            </p>
          )}
          <ActionButtons
            content={content}
            installed={installed}
            onDownloadClick={onDownloadClick}
            onStatusChange={onStatusChange}
            deps={deps}
          />
        </div>
      </motion.div>
    </section>
  );
}

import { AnimatePresence, motion } from "motion/react";
import { AlertTriangle, CheckCircle2, Download, RefreshCw, Sparkles, X } from "lucide-react";
import { useEffect, useReducer, useRef } from "react";
import {
  noUpdater,
  pageRunStore,
  UPDATE_CHECKED_KEY,
  type RunStore,
  type Updater,
} from "./updater.ts";
import { bannerReducer, bannerVisible, initialBanner } from "./updaterState.ts";

export const UPDATE_CHECK_DELAY_MS = 3000;
export const RELAUNCH_DELAY_MS = 1500;

interface UpdaterBannerProps {
  updater?: Updater;
  runStore?: RunStore;
}

function UpdaterBannerHeader({ version }: { version: string }) {
  return (
    <div className="flex items-center gap-3">
      <div className="flex h-10 w-10 shrink-0 items-center justify-center rounded-xl bg-kavrin-purple-bright/20 text-kavrin-purple-bright">
        <Sparkles className="h-5 w-5" />
      </div>
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-2">
          <p className="text-sm font-bold text-white">Güncelleme Mevcut</p>
          <span className="rounded-md bg-kavrin-cyan/15 px-1.5 py-0.5 font-mono text-[10px] font-bold text-kavrin-cyan">
            v{version}
          </span>
        </div>
        <p className="text-[11px] text-kavrin-text-dark">Kavrin Hub Update</p>
      </div>
    </div>
  );
}

const closeButton = (onClose: () => void) => (
  <button
    type="button"
    aria-label="Kapat"
    onClick={onClose}
    className="rounded-xl border border-white/10 p-2.5 text-kavrin-text-dark transition-colors hover:bg-white/10 hover:text-white"
  >
    <X className="h-4 w-4" />
  </button>
);

export function UpdaterBanner({ updater = noUpdater, runStore }: UpdaterBannerProps) {
  const [banner, dispatch] = useReducer(bannerReducer, initialBanner);
  const deps = useRef({ updater, runStore });

  useEffect(() => {
    const { updater, runStore = pageRunStore() } = deps.current;
    if (runStore.getItem(UPDATE_CHECKED_KEY)) return;
    let alive = true;
    const timer = setTimeout(() => {
      runStore.setItem(UPDATE_CHECKED_KEY, "1");
      dispatch({ type: "checking" });
      updater.check().then(
        (update) => alive && dispatch({ type: "checked", update }),
        (e: unknown) => {
          console.error("[Updater] Check failed:", e);
          if (alive) dispatch({ type: "checked", update: null });
        },
      );
    }, UPDATE_CHECK_DELAY_MS);
    return () => {
      alive = false;
      clearTimeout(timer);
    };
  }, []);

  useEffect(() => {
    if (banner.state !== "READY") return;
    const timer = setTimeout(() => {
      deps.current.updater
        .relaunch()
        .catch((e: unknown) => console.error("[Updater] Relaunch failed:", e));
    }, RELAUNCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [banner.state]);

  async function start() {
    const update = banner.update;
    if (!update) return;
    dispatch({ type: "start" });
    try {
      await update.downloadAndInstall((event) => dispatch({ type: "download", event }));
      dispatch({ type: "installed" });
    } catch (e) {
      dispatch({
        type: "failed",
        message: e instanceof Error ? e.message : typeof e === "string" ? e : "",
      });
    }
  }

  const close = () => dispatch({ type: "close" });
  const version = banner.update?.version ?? "";

  return (
    <AnimatePresence>
      {bannerVisible(banner.state) && (
        <motion.div
          role="status"
          data-state={banner.state}
          initial={{ opacity: 0, y: 40 }}
          animate={{ opacity: 1, y: 0 }}
          exit={{ opacity: 0, y: 40 }}
          transition={{ type: "spring", stiffness: 260, damping: 26 }}
          className="fixed right-6 bottom-6 z-[150] w-[calc(100%-3rem)] max-w-sm rounded-2xl border border-white/10 bg-kavrin-medium/95 p-5 shadow-2xl backdrop-blur-xl"
        >
          <UpdaterBannerHeader version={version} />

          {banner.state === "FOUND" && (
            <>
              <p className="mt-4 text-sm leading-relaxed text-kavrin-text-dark">
                {`Kavrin Hub için yeni bir sürüm (${version}) yayında! En güncel özellikler ve performans iyileştirmeleri için şimdi güncelleyebilirsiniz.`}
              </p>
              <div className="mt-4 flex gap-2">
                <button
                  type="button"
                  onClick={() => void start()}
                  className="flex flex-1 items-center justify-center gap-2 rounded-xl bg-kavrin-purple-bright py-2.5 text-sm font-bold text-white transition hover:brightness-110"
                >
                  <Download className="h-4 w-4" /> Şimdi Güncelle
                </button>
                {closeButton(close)}
              </div>
            </>
          )}

          {banner.state === "DOWNLOADING" && (
            <div className="mt-4">
              <div className="flex items-center justify-between text-xs">
                <span className="text-kavrin-text-dark">İndiriliyor...</span>
                <span className="font-mono font-bold text-white">%{banner.percent}</span>
              </div>
              <div className="mt-2 h-2 overflow-hidden rounded-full bg-white/10">
                <div
                  data-testid="update-progress"
                  className="h-full rounded-full bg-gradient-to-r from-kavrin-purple-bright to-kavrin-cyan transition-[width] duration-300"
                  style={{ width: `${banner.percent}%` }}
                />
              </div>
            </div>
          )}

          {banner.state === "READY" && (
            <p className="mt-4 flex items-center gap-2 text-sm text-emerald-300">
              <CheckCircle2 className="h-4 w-4 shrink-0" />
              Güncelleme hazır! Uygulama yeniden başlatılıyor...
            </p>
          )}

          {banner.state === "ERROR" && (
            <>
              <div className="mt-4 rounded-xl border border-red-500/30 bg-red-500/10 px-4 py-3">
                <p className="flex items-center gap-2 text-sm font-bold text-red-300">
                  <AlertTriangle className="h-4 w-4" />
                  Güncelleme Başarısız Oldu
                </p>
                <p className="mt-1 text-xs break-words text-red-200/80">{banner.error}</p>
              </div>
              <div className="mt-4 flex gap-2">
                <button
                  type="button"
                  onClick={() => void start()}
                  className="flex flex-1 items-center justify-center gap-2 rounded-xl bg-white/10 py-2.5 text-sm font-bold text-white transition hover:bg-white/15"
                >
                  <RefreshCw className="h-4 w-4" /> Tekrar Dene
                </button>
                {closeButton(close)}
              </div>
            </>
          )}
        </motion.div>
      )}
    </AnimatePresence>
  );
}

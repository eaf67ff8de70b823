import clsx from "clsx";
import { motion } from "motion/react";
import { CheckCircle2, ChefHat, Loader2, Play, TriangleAlert, X, XCircle } from "lucide-react";
import { useEffect, useRef } from "react";
import {
  CLOSE_QUESTION,
  canStart,
  consoleMode,
  consoleTitle,
  finishedHeadline,
  statusWord,
  type CookLineType,
  type PatchType,
  type StartDeps,
} from "./cookConsole.ts";
import { formatDate, formatTime } from "../../lib/format.ts";
import { useCookConsole } from "./cookConsoleStore.ts";
import { Overlay } from "../../components/Overlay.tsx";

export interface KitchenCookModalProps {
  isOpen: boolean;
  onClose: () => void;
  onFinished: () => void;
  projectId: number;
  targetVersionId: number;
  targetVersionName: string;
  patchType: PatchType;
  start: StartDeps;
  confirm: (message: string) => boolean;
  // Today's date in its short Turkish form, and a line's time as hours, minutes, seconds.
  today?: () => string;
  clock?: (ms: number) => string;
  now?: () => number;
}

const LINE_CLASS: Record<CookLineType, string> = {
  error: "text-red-400",
  success: "text-emerald-400",
  wait: "text-amber-300",
  info: "text-zinc-300/70",
};

const localToday = () => formatDate(Date.now());
const localClock = (ms: number) => formatTime(ms);

// Every failure of the run, each on its own line; the list scrolls within its panel.
function FailureList({ failures }: { failures: string[] }) {
  return (
    <ul
      data-testid="cook-failures"
      className="min-h-0 space-y-1 overflow-y-auto text-xs text-amber-200"
    >
      {failures.map((f, i) => (
        <li key={i} className="flex items-start gap-1 break-words">
          <TriangleAlert size={12} className="mt-0.5 shrink-0" /> <span>{f}</span>
        </li>
      ))}
    </ul>
  );
}

export function KitchenCookModal(props: KitchenCookModalProps) {
  const { isOpen, onClose, onFinished, projectId, targetVersionId, targetVersionName } = props;
  const { patchType, start, confirm } = props;
  const today = props.today ?? localToday;
  const clock = props.clock ?? localClock;
  const now = props.now ?? Date.now;
  const store = useCookConsole();
  const logEnd = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!isOpen) return;
    void useCookConsole
      .getState()
      .open({ projectId, targetVersionId, targetVersionName, patchType }, today());
    // Opening again for another name starts over; the other values come with it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [isOpen, targetVersionName]);

  const lineCount = store.console.lines.length;
  useEffect(() => {
    logEnd.current?.scrollIntoView?.({ block: "end" });
  }, [lineCount]);

  if (!isOpen || !store.isOpen) return null;
  const c = store.console;
  // While an earlier job runs, the console shows that job.
  const shown = store.target ?? { targetVersionName, patchType };
  const requestClose = () => {
    if (c.state === "COOKING" && !confirm(CLOSE_QUESTION)) return;
    useCookConsole.getState().close();
    onClose();
  };

  return (
    <Overlay layer="cook" centered className="p-4" data-testid="cook-console" data-state={c.state}>
      <div className="absolute inset-0 bg-black/80 backdrop-blur-sm" onClick={requestClose} />
      <motion.div
        role="dialog"
        aria-label={consoleTitle(shown.patchType)}
        // Drawn at once: a fade-in under the page's blur left the tile saying COOKING for
        // seconds with no console in sight on a slow machine.
        initial={false}
        className="relative flex max-h-[90vh] w-full max-w-3xl flex-col overflow-hidden rounded-2xl border border-white/10 bg-zinc-950"
      >
        <header className="flex shrink-0 items-center justify-between gap-3 border-b border-white/10 px-5 py-4">
          <div className="flex min-w-0 items-center gap-3">
            <ChefHat className="shrink-0 text-amber-400" size={24} />
            <div className="min-w-0">
              <h2 className="truncate text-lg font-black text-white">
                {consoleTitle(shown.patchType)}
              </h2>
              <p className="truncate text-xs text-zinc-400">
                Mod: {consoleMode(shown.patchType)} • Hedef: {shown.targetVersionName}
              </p>
            </div>
          </div>
          <button
            type="button"
            aria-label="Kapat"
            onClick={requestClose}
            className="shrink-0 rounded-lg p-2 text-zinc-400 hover:bg-white/10 hover:text-white"
          >
            <X size={20} />
          </button>
        </header>

        {c.state === "IDLE" ? (
          <div className="flex flex-col gap-4 overflow-y-auto p-6">
            <h3 className="text-xl font-black text-white">Yama Hazırlığını Başlat</h3>
            <p className="text-sm text-zinc-400">
              Sistem yerel dosyalarınızı tarar, önceki sürümlerle karşılaştırır, farkları ZIP'ler ve
              R2'ye yükler.
            </p>
            <label className="flex flex-col gap-2 text-sm font-bold text-zinc-300">
              Yama İsmi / Sürüm Notu
              <input
                value={c.patchName}
                onChange={(e) => store.rename(e.target.value)}
                placeholder="Örn: v1.0.4 - Ses ve Çeviri Düzeltmeleri"
                className="rounded-lg border border-white/10 bg-black/40 px-3 py-2 font-normal text-white outline-none focus:border-amber-400"
              />
            </label>
            <button
              type="button"
              disabled={!canStart(c)}
              onClick={() => void store.start(start)}
              className="flex items-center justify-center gap-2 rounded-xl bg-amber-500 px-5 py-3 font-bold text-black hover:bg-amber-400 disabled:opacity-40"
            >
              <Play size={16} /> Derlemeyi / Cloud Worker'ı Başlat
            </button>
          </div>
        ) : (
          <div className="flex min-h-0 flex-1 flex-col gap-3 p-4">
            <div className="flex min-h-0 flex-1 flex-col overflow-hidden rounded-xl border border-white/10 bg-black font-mono text-xs">
              <div className="flex shrink-0 items-center justify-between border-b border-white/10 bg-white/5 px-3 py-2 text-zinc-400">
                <span>~ /root/mutfak/cooker</span>
                <span
                  data-testid="cook-status"
                  className={clsx(
                    "font-bold",
                    c.state === "SUCCESS" && "text-emerald-400",
                    c.state === "ERROR" && "text-red-400",
                    c.state === "COOKING" && "text-cyan-300",
                  )}
                >
                  {statusWord(c.state)}
                </span>
              </div>
              <div className="min-h-[8rem] flex-1 space-y-0.5 overflow-y-auto p-3">
                {c.lines.map((line) => (
                  <div key={line.id} data-type={line.type} className="break-words">
                    <span className="text-zinc-600">[{clock(line.time)}]</span>{" "}
                    <span className={LINE_CLASS[line.type]}>{line.text}</span>
                  </div>
                ))}
                {c.state === "COOKING" && (
                  <div className="flex items-center gap-2 text-cyan-300">
                    <span>[{clock(now())}]</span>
                    <Loader2 size={12} className="animate-spin" /> İşlem devam ediyor...
                  </div>
                )}
                <div ref={logEnd} />
              </div>
            </div>
            {c.state === "ERROR" && (
              <div
                data-testid="cook-error"
                className="flex max-h-[40vh] shrink-0 flex-col gap-2 overflow-y-auto rounded-xl border border-red-500/40 bg-red-950/30 p-3 text-sm text-red-200"
              >
                <div className="flex items-start gap-2">
                  <XCircle size={18} className="mt-0.5 shrink-0 text-red-400" />
                  <span className="break-words">{c.errorText}</span>
                </div>
                {c.failures.length > 1 && <FailureList failures={c.failures} />}
              </div>
            )}
            {c.state === "SUCCESS" && (
              <div
                data-testid="cook-success"
                data-failures={c.failures.length}
                className={clsx(
                  "flex max-h-[50vh] shrink-0 flex-col gap-3 rounded-xl border p-3",
                  c.failures.length === 0
                    ? "border-emerald-500/40 bg-emerald-950/30"
                    : "border-amber-500/40 bg-amber-950/30",
                )}
              >
                <div
                  data-testid="cook-headline"
                  className={clsx(
                    "flex items-center gap-2 font-bold",
                    c.failures.length === 0 ? "text-emerald-300" : "text-amber-200",
                  )}
                >
                  {c.failures.length === 0 ? (
                    <CheckCircle2 size={18} className="shrink-0" />
                  ) : (
                    <TriangleAlert size={18} className="shrink-0" />
                  )}
                  {finishedHeadline(c)}
                </div>
                {c.failures.length > 0 && <FailureList failures={c.failures} />}
                <button
                  type="button"
                  onClick={() => {
                    useCookConsole.getState().close();
                    onFinished();
                    onClose();
                  }}
                  className="self-end rounded-lg bg-emerald-600 px-5 py-2 text-sm font-bold text-white"
                >
                  Kapat
                </button>
              </div>
            )}
          </div>
        )}
      </motion.div>
    </Overlay>
  );
}

import clsx from "clsx";
import { motion, useReducedMotion } from "motion/react";
import { Check, Package, Terminal, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useConsoleHold } from "../../stores/consoles.ts";
import {
  INSTALL_LAYERS,
  cardStatusText,
  consoleSubtitle,
  consoleTitle,
  isFinished,
  layerCardState,
  lineColor,
  lineNumber,
  type ConsoleState,
  type LayerCardState,
  type LineColor,
} from "./installConsole.ts";
import { useInstallConsole, type ConsoleInfo } from "./installConsoleStore.ts";
import { Overlay } from "../../components/Overlay.tsx";

const LINE_CLASS: Record<LineColor, string> = {
  red: "text-red-400",
  yellow: "text-yellow-300",
  emerald: "text-emerald-400",
  cyan: "text-cyan-300",
  violet: "text-violet-300",
  "light-emerald": "text-emerald-200",
  amber: "text-amber-300",
  dim: "text-zinc-500",
};

function rgba(hex: string, alpha: number) {
  const n = parseInt(hex.slice(1), 16);
  return `rgba(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255}, ${alpha})`;
}

function tints(id: string, color: string) {
  if (id === "hotfix")
    return {
      glow: "rgba(220, 38, 38, 0.4)",
      bg: "rgba(220, 38, 38, 0.08)",
      border: "rgba(220, 38, 38, 0.3)",
    };
  return { glow: rgba(color, 0.6), bg: rgba(color, 0.08), border: rgba(color, 0.3) };
}

// An install that stops sending events (a worker gone, a stalled download) must not keep the
// console moving for ever: its motion rests after this long without news and resumes with the
// next event.
export const CONSOLE_QUIET_MS = 30_000;

// True while the console's work moves: not finished, and news came in lately. A state at rest
// costs no frames.
export function useConsoleMoving(state: ConsoleState, quietMs = CONSOLE_QUIET_MS): boolean {
  const finished = isFinished(state);
  const [restedAt, setRestedAt] = useState<ConsoleState | null>(null);
  useEffect(() => {
    if (finished) return;
    const timer = setTimeout(() => setRestedAt(state), quietMs);
    return () => clearTimeout(timer);
  }, [state, finished, quietMs]);
  return !finished && restedAt !== state;
}

// Settled, the copies flicker once more over the new title and then rest.
export function GlitchText({ text, settled = false }: { text: string; settled?: boolean }) {
  const repeat = settled ? "[animation-iteration-count:1]" : "";
  return (
    <span className="relative inline-block" data-title={text} data-testid="console-title">
      <span
        key={`red-${text}`}
        aria-hidden
        className={clsx(
          "absolute inset-0 -translate-x-[2px] animate-[pulse_0.3s_ease-in-out_infinite] text-red-500 opacity-30 [animation-delay:0s] [animation-duration:4s] motion-reduce:animate-none",
          repeat,
        )}
      >
        {text}
      </span>
      <span
        key={`cyan-${text}`}
        aria-hidden
        className={clsx(
          "absolute inset-0 translate-x-[2px] animate-[pulse_0.3s_ease-in-out_infinite] text-cyan-400 opacity-30 [animation-delay:0.15s] [animation-duration:5s] motion-reduce:animate-none",
          repeat,
        )}
      >
        {text}
      </span>
      <span className="relative">{text}</span>
    </span>
  );
}

export function BlinkingCursor({ moving = true }: { moving?: boolean }) {
  return (
    <span
      data-testid="blinking-cursor"
      className={clsx(
        "inline-block h-4 w-2 bg-emerald-400",
        moving && "animate-[pulse_0.7s_steps(2)_infinite] motion-reduce:animate-none",
      )}
    />
  );
}

function LayerCard({
  id,
  state,
  info,
  moving,
}: {
  id: string;
  state: LayerCardState;
  info: ConsoleInfo;
  moving: boolean;
}) {
  const layer = INSTALL_LAYERS.find((l) => l.id === id)!;
  const t = tints(layer.id, layer.color);
  const status = cardStatusText(state, info.isManual);
  const color =
    state === "done"
      ? "#10B981"
      : state === "error"
        ? "#EF4444"
        : state === "skipped"
          ? "#71717A"
          : layer.color;
  return (
    <div
      data-testid={`layer-${layer.id}`}
      className={clsx(
        "relative overflow-hidden rounded-xl border px-4 py-3",
        state === "pending" && "opacity-30",
        state === "active" && moving && "animate-pulse motion-reduce:animate-none",
      )}
      style={{
        borderColor: state === "active" ? t.border : "rgba(255,255,255,0.08)",
        background: state === "active" ? t.bg : "rgba(255,255,255,0.02)",
        boxShadow: state === "active" ? `0 0 24px ${t.glow}` : undefined,
      }}
    >
      {state === "active" && moving && (
        <div
          aria-hidden
          data-testid="layer-sweep"
          className="kavrin-sweep pointer-events-none absolute inset-x-0 top-0 h-1/2"
          style={{ background: `linear-gradient(180deg, transparent, ${t.bg}, transparent)` }}
        />
      )}
      <div className="flex items-center gap-3">
        <span style={{ color }}>
          {state === "done" ? (
            <Check size={16} />
          ) : state === "error" ? (
            <X size={16} />
          ) : (
            <Package size={16} />
          )}
        </span>
        <div className="flex-1">
          <div className="flex items-center gap-2 text-xs font-bold tracking-widest text-white">
            {layer.label}
            {state === "active" && (
              <span
                className={clsx(
                  "h-1.5 w-1.5 rounded-full",
                  moving && "animate-ping motion-reduce:animate-none",
                )}
                style={{ background: layer.color }}
              />
            )}
          </div>
          <div className="text-[11px] text-zinc-400">{layer.subLabel}</div>
        </div>
        <span className="text-[11px] font-semibold" style={{ color }}>
          {status}
        </span>
      </div>
    </div>
  );
}

export interface InstallProgressViewProps {
  state: ConsoleState;
  info: ConsoleInfo;
  onClose: () => void;
  onFinished: () => void;
}

export function InstallProgressView({
  state,
  info,
  onClose,
  onFinished,
}: InstallProgressViewProps) {
  const finished = isFinished(state);
  const moving = useConsoleMoving(state);
  const still = useReducedMotion();
  const failed = state.phase === "error";
  // Only the log scrolls to its end: scrolling an element into view would move the console's
  // own body too and, on a short window, push its header out of sight.
  const log = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = log.current;
    el?.scrollTo?.({ top: el.scrollHeight, behavior: "smooth" });
  }, [state.lines]);
  const title = consoleTitle(state.phase);
  return (
    <Overlay
      layer="console"
      centered
      role="dialog"
      aria-label="KURULUM SİSTEMİ"
      className="bg-black/95 p-3 backdrop-blur-xl sm:p-6"
      style={{
        backgroundImage:
          "repeating-linear-gradient(0deg, rgba(255,255,255,0.02) 0 1px, transparent 1px 3px)",
      }}
    >
      <motion.div
        initial={still ? false : { scale: 0.95, opacity: 0 }}
        animate={{ scale: 1, opacity: 1 }}
        transition={{ type: "spring", damping: 22 }}
        className="flex max-h-full w-full max-w-6xl flex-col rounded-2xl border border-white/10 bg-zinc-950 p-4 sm:p-6"
      >
        {/* Header and bar stay in sight on any window; the log and the cards scroll below. */}
        <div className="flex shrink-0 items-center justify-between gap-4">
          <div className="flex min-w-0 items-center gap-4">
            <div
              className={clsx(
                moving && "animate-[spin_3s_linear_infinite] motion-reduce:animate-none",
                "flex h-12 w-12 shrink-0 items-center justify-center rounded-xl",
                failed
                  ? "bg-red-500/20 text-red-400"
                  : "bg-kavrin-purple-bright/20 text-kavrin-purple-bright",
              )}
            >
              {state.phase === "success" ? <Check /> : failed ? <X /> : <Package />}
            </div>
            <div className="min-w-0">
              <h2 className="text-xl font-black tracking-widest text-white sm:text-2xl">
                <GlitchText text={title} settled={!moving} />
              </h2>
              <p className="text-xs tracking-widest text-zinc-400">
                {consoleSubtitle(info.projectName, info.versionName, info.isManual)}
              </p>
            </div>
          </div>
          {state.phase === "success" && (
            <button
              type="button"
              className="shrink-0 rounded-lg bg-emerald-500 px-5 py-2 font-bold text-black"
              onClick={() => {
                onFinished();
                onClose();
              }}
            >
              Kapat ve Oyna
            </button>
          )}
          {failed && (
            <button
              type="button"
              className="shrink-0 rounded-lg bg-red-600 px-5 py-2 font-bold text-white"
              onClick={onClose}
            >
              Kapat
            </button>
          )}
        </div>

        <div className="relative mt-5 h-1.5 shrink-0 overflow-hidden rounded-full bg-white/10">
          <div
            data-testid="install-bar"
            className={clsx(
              "absolute inset-y-0 left-0 transition-all",
              failed ? "bg-red-500" : "bg-kavrin-purple-bright",
            )}
            style={{ width: `${state.progress}%` }}
          />
          {state.downloadPercent !== null && (
            <div
              className="absolute inset-y-0 left-0 bg-cyan-400"
              style={{ width: `${state.downloadPercent}%` }}
            />
          )}
        </div>
        {state.downloadPercent !== null && !finished && (
          <p
            className={clsx(
              "mt-2 shrink-0 text-xs text-cyan-300",
              moving && "animate-pulse motion-reduce:animate-none",
            )}
          >
            Mod İndiriliyor: %{state.downloadPercent}
          </p>
        )}

        <div
          data-testid="console-body"
          className="mt-5 grid min-h-0 flex-1 grid-cols-1 gap-5 overflow-y-auto lg:grid-cols-[1fr_320px]"
        >
          <div className="flex h-[580px] max-h-[calc(100vh-13rem)] min-h-56 flex-col overflow-hidden rounded-xl border border-white/10 bg-black">
            <div className="flex items-center gap-2 border-b border-white/10 px-4 py-2 text-xs text-zinc-400">
              <span className="h-2.5 w-2.5 rounded-full bg-red-500" />
              <span className="h-2.5 w-2.5 rounded-full bg-yellow-400" />
              <span className="h-2.5 w-2.5 rounded-full bg-emerald-500" />
              <Terminal size={14} className="ml-2" />
              <span>kavrin paketleyici</span>
              <span className="ml-auto">{state.lines.length} satır</span>
            </div>
            <div ref={log} className="flex-1 overflow-y-auto px-4 py-3 font-mono text-xs leading-5">
              {state.lines.length === 0 ? (
                <p className="text-zinc-500">
                  Kurulum başlatılıyor
                  <span
                    className={clsx(
                      moving &&
                        "animate-[pulse_1.5s_ease-in-out_infinite] motion-reduce:animate-none",
                    )}
                  >
                    ...
                  </span>
                </p>
              ) : (
                state.lines.map((line, i) => (
                  <div key={i} data-testid="log-line" className="flex gap-2">
                    <span className="text-zinc-700">{lineNumber(i)}</span>
                    <span className="text-zinc-600">›</span>
                    <span className={clsx("break-all", LINE_CLASS[lineColor(line)])}>{line}</span>
                  </div>
                ))
              )}
              {state.lines.length > 0 && !finished && <BlinkingCursor moving={moving} />}
            </div>
          </div>
          <div className="space-y-3">
            {INSTALL_LAYERS.map((l) => (
              <LayerCard
                key={l.id}
                id={l.id}
                state={layerCardState(state, l.id, info)}
                info={info}
                moving={moving}
              />
            ))}
            <div className="rounded-xl border border-white/10 bg-white/[0.02] p-4 text-xs">
              <div className="mb-2 font-bold tracking-widest text-zinc-300">Sistem Bilgisi</div>
              <div className="flex justify-between py-1">
                <span className="text-zinc-500">Motor</span>
                <span className="text-white">Kavrin</span>
              </div>
              <div className="flex justify-between py-1">
                <span className="text-zinc-500">Protokol</span>
                <span className="text-white">
                  {info.isManual ? "Direct Extract (Raw)" : "Differential Patch"}
                </span>
              </div>
              <div className="flex justify-between py-1">
                <span className="text-zinc-500">Durum</span>
                <span
                  className={
                    state.phase === "success"
                      ? "text-emerald-400"
                      : failed
                        ? "text-red-400"
                        : "text-kavrin-purple-bright"
                  }
                >
                  {state.phase === "success" ? "HAZIR" : failed ? "BAŞARISIZ" : "AKTİF"}
                </span>
              </div>
            </div>
          </div>
        </div>
      </motion.div>
    </Overlay>
  );
}

// Mounted once at application level (`app`), it shows the console wherever the user is; the
// download modal mounts one too, which stands back while the application's is there.
export function InstallConsoleHost({ app = false }: { app?: boolean }) {
  const { isOpen, state, info, close, onFinished, appHost, setAppHost } = useInstallConsole();
  useEffect(() => {
    if (!app) return;
    setAppHost(true);
    return () => setAppHost(false);
  }, [app, setAppHost]);
  const shown = isOpen && (app || !appHost);
  useConsoleHold(shown);
  if (!shown) return null;
  return (
    <InstallProgressView
      state={state}
      info={info}
      onClose={close}
      onFinished={() => onFinished?.()}
    />
  );
}

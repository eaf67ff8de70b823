import clsx from "clsx";
import { motion } from "motion/react";
import { Check, Package, Terminal, X } from "lucide-react";
import { useEffect, useRef } from "react";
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

export function GlitchText({ text }: { text: string }) {
  return (
    <span className="relative inline-block" data-title={text} data-testid="console-title">
      <span
        aria-hidden
        className="absolute inset-0 -translate-x-[2px] animate-[pulse_0.3s_ease-in-out_infinite] text-red-500 opacity-30 [animation-delay:0s] [animation-duration:4s]"
      >
        {text}
      </span>
      <span
        aria-hidden
        className="absolute inset-0 translate-x-[2px] animate-[pulse_0.3s_ease-in-out_infinite] text-cyan-400 opacity-30 [animation-delay:0.15s] [animation-duration:5s]"
      >
        {text}
      </span>
      <span className="relative">{text}</span>
    </span>
  );
}

export function BlinkingCursor() {
  return (
    <span
      data-testid="blinking-cursor"
      className="inline-block h-4 w-2 animate-[pulse_0.7s_steps(2)_infinite] bg-emerald-400"
    />
  );
}

function LayerCard({ id, state, info }: { id: string; state: LayerCardState; info: ConsoleInfo }) {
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
        state === "active" && "animate-pulse",
      )}
      style={{
        borderColor: state === "active" ? t.border : "rgba(255,255,255,0.08)",
        background: state === "active" ? t.bg : "rgba(255,255,255,0.02)",
        boxShadow: state === "active" ? `0 0 24px ${t.glow}` : undefined,
      }}
    >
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
                className="h-1.5 w-1.5 animate-ping rounded-full"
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
        initial={{ scale: 0.95, opacity: 0 }}
        animate={{ scale: 1, opacity: 1 }}
        transition={{ type: "spring", damping: 22 }}
        className="flex max-h-full w-full max-w-6xl flex-col rounded-2xl border border-white/10 bg-zinc-950 p-4 sm:p-6"
      >
        {/* Header and bar stay in sight on any window; the log and the cards scroll below. */}
        <div className="flex shrink-0 items-center justify-between gap-4">
          <div className="flex min-w-0 items-center gap-4">
            <div
              className={clsx(
                !finished && "animate-[spin_3s_linear_infinite]",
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
                <GlitchText text={title} />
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
          <p className="mt-2 shrink-0 animate-pulse text-xs text-cyan-300">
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
                  <span className="animate-[pulse_1.5s_ease-in-out_infinite]">...</span>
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
              {state.lines.length > 0 && !finished && <BlinkingCursor />}
            </div>
          </div>
          <div className="space-y-3">
            {INSTALL_LAYERS.map((l) => (
              <LayerCard
                key={l.id}
                id={l.id}
                state={layerCardState(state, l.id, info)}
                info={info}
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

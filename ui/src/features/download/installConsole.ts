// The install console as a plain state machine over the install's events. The native
// install reports only through events, so everything the console shows is derived here.

export type InstallPhase =
  "idle" | "base" | "patch" | "hotfix" | "gc" | "packer" | "success" | "error";
export type LayerPhase = "base" | "patch" | "hotfix" | "gc" | "packer";
export type LayerCardState = "active" | "done" | "skipped" | "error" | "pending";

export const MAX_LOG_LINES = 201;

export interface ConsoleState {
  phase: InstallPhase;
  lines: string[];
  progress: number;
  lastLayer: LayerPhase | null;
  downloadPercent: number | null;
  // A critical line or a non-zero end is final: nothing later turns it into a success.
  failed: boolean;
}

export type InstallEvent =
  | { event: "download-progress"; payload: number }
  | { event: "packer-log"; payload: string }
  | { event: "packer-error"; payload: string }
  | { event: "packer-finished"; payload: number };

export const INSTALL_EVENTS = [
  "download-progress",
  "packer-log",
  "packer-error",
  "packer-finished",
] as const;

export const initialConsoleState: ConsoleState = {
  phase: "idle",
  lines: [],
  progress: 0,
  lastLayer: null,
  downloadPercent: null,
  failed: false,
};

// A new opening forgets the previous install; the download percentage only follows its event.
export const openedConsole = (state: ConsoleState): ConsoleState => ({
  ...initialConsoleState,
  downloadPercent: state.downloadPercent,
});

export interface InstallLayer {
  id: LayerPhase;
  label: string;
  subLabel: string;
  color: string;
}

export const INSTALL_LAYERS: InstallLayer[] = [
  { id: "base", label: "KATMAN 1", subLabel: "Ana Paket (Base)", color: "#8B4EFF" },
  { id: "patch", label: "KATMAN 2", subLabel: "Diferansiyel Yama", color: "#F59E0B" },
  { id: "hotfix", label: "KATMAN 3", subLabel: "Acil Durum Yaması", color: "#06B6D4" },
  { id: "gc", label: "KATMAN 4", subLabel: "Çöp Toplama (GC)", color: "#10B981" },
  { id: "packer", label: "MÜHÜRLEME", subLabel: "Kavrin Engine Packer", color: "#F43F5E" },
];

const LAYER_IDS = INSTALL_LAYERS.map((l) => l.id);

const PHASE_PROGRESS: Record<Exclude<InstallPhase, "error">, number> = {
  idle: 0,
  base: 15,
  patch: 40,
  hotfix: 60,
  gc: 75,
  packer: 90,
  success: 100,
};

const PHASE_TAGS: [string, InstallPhase][] = [
  ["[KATMAN 1]", "base"],
  ["[KATMAN 2]", "patch"],
  ["[KATMAN 3]", "hotfix"],
  ["[PACKER]", "packer"],
  ["[ÇÖP TOPLAMA]", "gc"],
  ["[TAMAMLANDI]", "success"],
  ["[KRİTİK HATA]", "error"],
];

export function phaseOfLine(line: string): InstallPhase | null {
  for (const [tag, phase] of PHASE_TAGS) if (line.includes(tag)) return phase;
  return null;
}

const isLayer = (phase: InstallPhase): phase is LayerPhase =>
  (LAYER_IDS as InstallPhase[]).includes(phase);

function withPhase(state: ConsoleState, phase: InstallPhase): ConsoleState {
  if (state.failed || phase === state.phase) return state;
  return {
    ...state,
    phase,
    progress: phase === "error" ? state.progress : PHASE_PROGRESS[phase],
    lastLayer: isLayer(phase) ? phase : state.lastLayer,
  };
}

const appendLine = (lines: string[], line: string): string[] =>
  [...lines, line].slice(-MAX_LOG_LINES);

export function consoleReducer(state: ConsoleState, e: InstallEvent): ConsoleState {
  switch (e.event) {
    case "download-progress":
      return { ...state, downloadPercent: e.payload < 100 ? e.payload : null };
    case "packer-log": {
      const next = { ...state, lines: appendLine(state.lines, String(e.payload)) };
      const phase = phaseOfLine(String(e.payload));
      if (!phase) return next;
      const moved = withPhase(next, phase);
      return phase === "error" ? { ...moved, failed: true } : moved;
    }
    case "packer-error":
      return withPhase({ ...state, lines: appendLine(state.lines, String(e.payload)) }, "error");
    case "packer-finished":
      if (e.payload !== 0) return { ...withPhase(state, "error"), failed: true };
      return state.failed ? state : { ...withPhase(state, "success"), progress: 100 };
  }
}

export const isFinished = (state: ConsoleState): boolean =>
  state.phase === "success" || state.phase === "error";

export interface CardContext {
  isManual: boolean;
  hasPatch: boolean;
  hasHotfix: boolean;
}

export function layerCardState(
  state: Pick<ConsoleState, "phase" | "lastLayer">,
  layer: LayerPhase,
  { isManual, hasPatch, hasHotfix }: CardContext,
): LayerCardState {
  const c = LAYER_IDS.indexOf(layer);
  const p = isLayer(state.phase) ? LAYER_IDS.indexOf(state.phase) : -1;
  if (state.phase === "error") {
    if (state.lastLayer === null) return "pending";
    const r = LAYER_IDS.indexOf(state.lastLayer);
    return c < r ? "done" : c === r ? "error" : "pending";
  }
  if (isManual && layer !== "base") return "skipped";
  if (state.phase === "success") return "done";
  if ((layer === "patch" && !hasPatch) || (layer === "hotfix" && !hasHotfix))
    return p >= 0 && c <= p ? "skipped" : "pending";
  if (p >= 0 && c < p) return "done";
  return c === p ? "active" : "pending";
}

export function cardStatusText(card: LayerCardState, isManual: boolean): string {
  switch (card) {
    case "active":
      return "İşleniyor...";
    case "done":
      return "Tamamlandı ✓";
    case "skipped":
      return isManual ? "Atlandı (Tek Parça)" : "Atlandı — Veri yok";
    case "error":
      return "Hata!";
    case "pending":
      return "Bekliyor";
  }
}

export type LineColor =
  "red" | "yellow" | "emerald" | "cyan" | "violet" | "light-emerald" | "amber" | "dim";

const LINE_COLORS: [string[], LineColor][] = [
  [["[HATA]", "[KRİTİK HATA]"], "red"],
  [["[UYARI]"], "yellow"],
  [["[BAŞARILI]", "[TAMAMLANDI]"], "emerald"],
  [["[SİSTEM]", "[SYSTEM]", "[KATMAN"], "cyan"],
  [["[YEDEK]"], "violet"],
  [["[ÇÖP TOPLAMA]"], "light-emerald"],
  [["[PACKER]"], "amber"],
];

export function lineColor(line: string): LineColor {
  for (const [tags, color] of LINE_COLORS) if (tags.some((t) => line.includes(t))) return color;
  return "dim";
}

export function consoleTitle(phase: InstallPhase): string {
  if (phase === "success") return "KURULUM TAMAMLANDI";
  if (phase === "error") return "KURULUM BAŞARISIZ";
  return "KURULUM SİSTEMİ";
}

export function consoleSubtitle(projectName: string, versionName: string, isManual: boolean) {
  const head = projectName ? `${projectName} — ` : "";
  if (versionName) return `${head}${versionName} KURULUMU`;
  return head + (isManual ? "MANUEL (TEK PARÇA) KURULUM" : "DIFFERENTIAL PATCHING");
}

export const lineNumber = (index: number): string => String(index).padStart(3, "0");

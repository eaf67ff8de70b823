// The cook console as a plain state machine over the kitchen's events and the console's own
// start. The kitchen job reports only through events, so everything the console shows is
// derived here; the clock is handed in so tests control the line times.

import type { Invoke } from "../../platform/commands.ts";
import {
  fetchExclusionList,
  fetchKitchenManifest,
  fetchMergeManifest,
  kitchenToken,
  type KitchenGet,
  type KitchenPost,
} from "../../api/kitchen.ts";

export type PatchType = "MANDATORY_FIX" | "VERSION_UPGRADE" | "MERGE";
export type CookState = "IDLE" | "COOKING" | "SUCCESS" | "ERROR";
export type CookLineType = "info" | "success" | "error" | "wait";

export interface CookLogLine {
  id: number;
  text: string;
  type: CookLineType;
  time: number; // arrival, milliseconds since the epoch
}

export interface CookConsoleState {
  patchName: string;
  state: CookState;
  lines: CookLogLine[];
  errorText: string;
  // Every error the job reported; a job that still completes shows them beside its success.
  warnings: string[];
  // Every failure of the run, from error events and "❌" lines alike, each once.
  failures: string[];
  nextId: number;
}

export const KITCHEN_EVENTS = ["host-mutfak-log", "host-mutfak-error", "host-mutfak-done"] as const;
export type KitchenEventName = (typeof KITCHEN_EVENTS)[number];

export const MERGE_START_LINE = "🔄 Hotfix Birleştirme işlemi başlatılıyor...";
export const PACKER_START_LINE = "Mutfak ateşleniyor. Dosya gereksinimleri hesaplanıyor...";
export const UNKNOWN_FAILURE = "Bilinmeyen bir hata oluştu.";
export const CLOSE_QUESTION = "İşlem devam ediyor. Kapatmak istediğinize emin misiniz?";

const WARNING_SIGN = "\u26A0\uFE0F";

// Later tests override earlier ones: wait over error, error over success.
export function lineTypeOf(text: string): CookLineType {
  let type: CookLineType = "info";
  if (text.includes("✅") || text.includes("✓")) type = "success";
  if (text.includes("❌") || text.includes(WARNING_SIGN)) type = "error";
  if (text.includes("⏳") || text.includes("...")) type = "wait";
  return type;
}

// "Upgrade 1.1.0 (16.12.2026)" or "Hotfix 1.1.0 (16.12.2026)".
export function defaultPatchName(patchType: PatchType, versionName: string, today: string) {
  const word = patchType === "VERSION_UPGRADE" ? "Upgrade" : "Hotfix";
  return `${word} ${versionName} (${today})`;
}

export function openedCook(patchType: PatchType, versionName: string, today: string) {
  return {
    patchName: defaultPatchName(patchType, versionName, today),
    state: "IDLE",
    lines: [],
    errorText: "",
    warnings: [],
    failures: [],
    nextId: 0,
  } satisfies CookConsoleState;
}

export type CookAction =
  | { kind: "event"; event: KitchenEventName; payload: unknown; now: number }
  | { kind: "rename"; patchName: string }
  | { kind: "start"; line: string; now: number }
  | { kind: "start-failed"; error: unknown; now: number };

// A failure that is a plain text is that text, otherwise its message.
export function failureText(error: unknown): string {
  const text =
    typeof error === "string"
      ? error
      : error instanceof Error
        ? error.message
        : error && typeof error === "object" && "message" in error
          ? String((error as { message: unknown }).message ?? "")
          : "";
  return text || UNKNOWN_FAILURE;
}

const FAILURE_MARK = "❌";

// A failure as the list shows it: without the line's own leading marks.
export function failureEntry(text: string): string {
  return text.replace(/^(\s*❌\s*)+/u, "").trim() || text.trim();
}

// An error-mode line comes twice, as "❌ " and its text in the log, then the bare text as an
// error event: that event is the failure the line already counted.
function withFailure(s: CookConsoleState, text: string, fromEvent: boolean): CookConsoleState {
  if (fromEvent && s.lines.at(-1)?.text === `${FAILURE_MARK} ${text}`) return s;
  return { ...s, failures: [...s.failures, failureEntry(text)] };
}

// The headline of a run that reached its end: a success only when nothing failed.
export function finishedHeadline(s: CookConsoleState): string {
  if (s.failures.length === 0) return "Yama Başarıyla Mühürlendi ve Dağıtıldı!";
  return `Yama ${s.failures.length.toLocaleString("tr-TR")} hatayla yayımlandı`;
}

function withLine(s: CookConsoleState, text: string, type: CookLineType, now: number) {
  return {
    ...s,
    lines: [...s.lines, { id: s.nextId, text, type, time: now }],
    nextId: s.nextId + 1,
  };
}

export function cookReducer(s: CookConsoleState, a: CookAction): CookConsoleState {
  switch (a.kind) {
    case "rename":
      return s.state === "IDLE" ? { ...s, patchName: a.patchName } : s;
    case "start":
      if (s.state !== "IDLE" || !s.patchName.trim()) return s;
      return withLine({ ...s, state: "COOKING", lines: [] }, a.line, "info", a.now);
    case "start-failed": {
      const text = failureText(a.error);
      return withLine({ ...s, state: "ERROR", errorText: text }, `Hata: ${text}`, "error", a.now);
    }
    case "event": {
      const text = typeof a.payload === "string" ? a.payload : String(a.payload ?? "");
      if (a.event === "host-mutfak-log") {
        // A job that speaks on after an error event was not ended by it: one file failed.
        const going = s.state === "ERROR" ? { ...s, state: "COOKING" as const } : s;
        const next = withLine(going, text, lineTypeOf(text), a.now);
        return text.includes(FAILURE_MARK) ? withFailure(next, text, false) : next;
      }
      if (a.event === "host-mutfak-error")
        return {
          ...withFailure(s, text, true),
          state: "ERROR",
          errorText: text,
          warnings: [...s.warnings, text],
        };
      return { ...s, state: "SUCCESS" };
    }
  }
}

export const canStart = (s: CookConsoleState) => s.state === "IDLE" && s.patchName.trim() !== "";

export function consoleTitle(patchType: PatchType) {
  return patchType === "VERSION_UPGRADE" ? "Sürüm Yükseltme Motoru" : "Acil Hotfix Cooker";
}
export function consoleMode(patchType: PatchType) {
  return patchType === "VERSION_UPGRADE" ? "Upgrade Bridge" : "Mandatory Repair";
}
export function statusWord(state: CookState) {
  if (state === "SUCCESS") return "COMPLETED";
  if (state === "ERROR") return "ERROR";
  return "PROCESSING";
}

// What a start sends to the kitchen: the command and its arguments, from the service's
// replies. The manifests go as JSON text, exactly as they came.
export interface CookTarget {
  projectId: number;
  targetVersionId: number;
  patchType: PatchType;
}

export interface StartDeps {
  get: KitchenGet;
  post: KitchenPost;
  invoke: Invoke;
  apiUrl: string;
}

export async function startCook(target: CookTarget, patchName: string, deps: StartDeps) {
  const { projectId, targetVersionId, patchType } = target;
  if (patchType === "MERGE") {
    const manifest = await fetchMergeManifest(deps.post, projectId, targetVersionId);
    const auth = manifest?.authConfig;
    if (!auth || typeof auth !== "object")
      throw new Error("Birleştirme manifestosunda yetki bilgisi (authConfig) yok.");
    await deps.invoke("kavrin_hotfix_merge_processor", {
      projectId,
      targetVersionId,
      manifestJson: JSON.stringify(manifest),
      apiToken: kitchenToken(manifest),
      apiUrl: deps.apiUrl,
    });
    return;
  }
  const [exclusions, manifest] = await Promise.all([
    fetchExclusionList(deps.get, projectId, targetVersionId),
    fetchKitchenManifest(deps.get, projectId, targetVersionId, patchType),
  ]);
  await deps.invoke("kavrin_grand_packer_processor", {
    projectId,
    targetVersionId,
    versionName: patchName,
    patchType,
    manifestJson: JSON.stringify(manifest),
    exclusionKeysJson: JSON.stringify(exclusions),
    apiToken: kitchenToken(manifest),
    apiUrl: deps.apiUrl,
  });
}

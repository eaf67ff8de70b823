import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import {
  INSTALL_LAYERS,
  cardStatusText,
  consoleReducer,
  consoleSubtitle,
  consoleTitle,
  initialConsoleState,
  layerCardState,
  lineColor,
  lineNumber,
  openedConsole,
  type CardContext,
  type ConsoleState,
  type InstallEvent,
} from "./installConsole.ts";

const log = (payload: string): InstallEvent => ({ event: "packer-log", payload });
const progress = (payload: number): InstallEvent => ({ event: "download-progress", payload });
const finished = (payload: number): InstallEvent => ({ event: "packer-finished", payload });
const error = (payload: string): InstallEvent => ({ event: "packer-error", payload });

// Replays a sequence and records the bar and the card texts after each event.
function replay(events: InstallEvent[], ctx: CardContext, start = initialConsoleState) {
  const steps: { progress: number; cards: string[]; state: ConsoleState }[] = [];
  let state = start;
  for (const e of events) {
    state = consoleReducer(state, e);
    steps.push({
      progress: state.progress,
      state,
      cards: INSTALL_LAYERS.map((l) =>
        cardStatusText(layerCardState(state, l.id, ctx), ctx.isManual),
      ),
    });
  }
  return { state, steps };
}

// The native worker's own events of a full install (base, two patches, clean-up, one hotfix,
// the sealer), written by tests/installer/console_golden_test.cpp: a changed line on the
// native side fails that test, and once the file is written again, this one.
const GOLDEN = resolve("../tests/installer/golden/install_console.json"); // the suites run from ui/
const FULL_INSTALL = JSON.parse(readFileSync(GOLDEN, "utf8")) as InstallEvent[];

const ALL_DATA: CardContext = { isManual: false, hasPatch: true, hasHotfix: true };

describe("install console", () => {
  it("runs a full install through every layer to success", () => {
    const { state, steps } = replay(FULL_INSTALL, ALL_DATA);
    const bars = steps.map((s) => s.progress).filter((p, i, all) => i === 0 || p !== all[i - 1]);
    expect(bars).toEqual([15, 40, 75, 60, 90, 100]);
    // the bar shows each download's percentage until it reaches 100
    const firstDownload = FULL_INSTALL.findIndex((e) => e.event === "download-progress");
    expect(firstDownload).toBeGreaterThan(0);
    expect(steps[firstDownload].state.downloadPercent).toBeGreaterThan(0);
    expect(steps[firstDownload].state.downloadPercent).toBeLessThan(100);
    expect(steps[firstDownload + 1].state.downloadPercent).toBeNull();
    // while the hotfixes run, the clean-up card waits again
    const hotfix = FULL_INSTALL.findIndex(
      (e) => e.event === "packer-log" && e.payload.startsWith("[KATMAN 3]"),
    );
    expect(steps[hotfix].cards).toEqual([
      "Tamamlandı ✓",
      "Tamamlandı ✓",
      "İşleniyor...",
      "Bekliyor",
      "Bekliyor",
    ]);
    expect(state.phase).toBe("success");
    expect(consoleTitle(state.phase)).toBe("KURULUM TAMAMLANDI");
    expect(steps.at(-1)!.cards.every((c) => c === "Tamamlandı ✓")).toBe(true);
    // every line the worker sent is shown, in order
    expect(state.lines).toEqual(
      FULL_INSTALL.filter((e) => e.event === "packer-log").map((e) => e.payload),
    );
  });

  it("keeps a failed layer: the critical line and a non-zero end stay failed", () => {
    const { state, steps } = replay(
      [
        log("[KATMAN 1] Ana paket kuruluyor..."),
        log("[KATMAN 2] Sürüm yaması uygulanıyor (1/1)"),
        log("[KRİTİK HATA] Arşiv açılamadı: patch.zip"),
        finished(1),
        log("[TAMAMLANDI] Kurulum başarıyla bitti!"),
        finished(0),
      ],
      ALL_DATA,
    );
    expect(steps[2].state.phase).toBe("error");
    expect(steps[2].progress).toBe(40);
    expect(state.phase).toBe("error");
    expect(state.progress).toBe(40);
    expect(consoleTitle(state.phase)).toBe("KURULUM BAŞARISIZ");
    expect(steps.at(-1)!.cards).toEqual([
      "Tamamlandı ✓",
      "Hata!",
      "Bekliyor",
      "Bekliyor",
      "Bekliyor",
    ]);
  });

  it("a packer error before the final line still ends in success", () => {
    const { state, steps } = replay(
      [
        log("[KATMAN 1] Ana paket kuruluyor..."),
        log("[PACKER] mühürleniyor"),
        error("manifest yazılamadı"),
        log("[TAMAMLANDI] Kurulum başarıyla bitti!"),
      ],
      ALL_DATA,
    );
    expect(steps[2].state.phase).toBe("error");
    expect(steps[2].cards).toEqual([
      "Tamamlandı ✓",
      "Tamamlandı ✓",
      "Tamamlandı ✓",
      "Tamamlandı ✓",
      "Hata!",
    ]);
    expect(state.lines).toContain("manifest yazılamadı");
    expect(state.phase).toBe("success");
  });

  it("a manual install skips every card but the base", () => {
    const manual: CardContext = { isManual: true, hasPatch: false, hasHotfix: false };
    const skipped = Array(4).fill("Atlandı (Tek Parça)");
    const { steps } = replay(
      [
        log("[KATMAN 1] Ana paket kuruluyor..."),
        log("[TAMAMLANDI] Kurulum başarıyla bitti!"),
        finished(0),
      ],
      manual,
    );
    expect(
      INSTALL_LAYERS.map((l) =>
        cardStatusText(layerCardState(initialConsoleState, l.id, manual), true),
      ),
    ).toEqual(["Bekliyor", ...skipped]);
    expect(steps[0].cards).toEqual(["İşleniyor...", ...skipped]);
    expect(steps.at(-1)!.cards).toEqual(["Tamamlandı ✓", ...skipped]);
  });

  it("a layer without data reads pending, then skipped, then done", () => {
    const ctx: CardContext = { isManual: false, hasPatch: false, hasHotfix: true };
    const { steps } = replay(
      [log("[KATMAN 1] x"), log("[KATMAN 3] Hotfix uygulanıyor"), finished(0)],
      ctx,
    );
    expect(steps.map((s) => s.cards[1])).toEqual([
      "Bekliyor",
      "Atlandı — Veri yok",
      "Tamamlandı ✓",
    ]);
  });

  it("keeps the last 201 lines", () => {
    const events = Array.from({ length: 250 }, (_, i) => log(`satır ${i}`));
    const { state } = replay(events, ALL_DATA);
    expect(state.lines).toHaveLength(201);
    expect(state.lines[0]).toBe("satır 49");
    expect(lineNumber(200)).toBe("200");
    expect(lineNumber(7)).toBe("007");
  });

  it("a new opening starts empty but keeps the download percentage", () => {
    const { state } = replay(
      [progress(12), log("[KATMAN 1] Ana paket kuruluyor..."), progress(0)],
      ALL_DATA,
    );
    expect(openedConsole(state)).toEqual({ ...initialConsoleState, downloadPercent: 0 });
  });

  it.each([
    ["[PACKER] [ÇÖP TOPLAMA] iki etiket", "packer", "light-emerald"],
    ["[PACKER] mühür", "packer", "amber"],
    ["[HATA] ve [TAMAMLANDI]", "success", "red"],
    ["[UYARI] yedek yok", "idle", "yellow"],
    ["[BAŞARILI] yerleşti", "idle", "emerald"],
    ["[SYSTEM] start", "idle", "cyan"],
    ["[YEDEK] a.bak", "idle", "violet"],
    ["[ÇÖP TOPLAMA] temiz", "gc", "light-emerald"],
    ["data/file.bin", "idle", "dim"],
  ])("line %j sets phase %s and is drawn %s", (line, phase, color) => {
    expect(consoleReducer(initialConsoleState, log(line)).phase).toBe(phase);
    expect(lineColor(line)).toBe(color);
  });

  it.each([
    ["Proje", "1.2", false, "Proje — 1.2 KURULUMU"],
    ["", "", true, "MANUEL (TEK PARÇA) KURULUM"],
    ["Proje", "", false, "Proje — DIFFERENTIAL PATCHING"],
  ])("subtitle of %j %j manual=%s", (project, version, manual, text) => {
    expect(consoleSubtitle(project, version, manual)).toBe(text);
  });
});

import { describe, expect, it, vi } from "vitest";
import { createClient } from "../../platform/index.ts";
import { FakeBridge } from "../../test/fakeBridge.ts";
import {
  canStart,
  cookReducer,
  defaultPatchName,
  failureText,
  finishedHeadline,
  lineTypeOf,
  openedCook,
  startCook,
  type CookConsoleState,
  type StartDeps,
} from "./cookConsole.ts";
import { createCookConsoleStore, type CookTargetInfo } from "./cookConsoleStore.ts";

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("cook log line types", () => {
  it.each([
    ["📦 Master ZIP adedi: 2", "info"],
    ["✅ B2 Yüklemesi Başarılı!", "success"],
    ["✓ ZIP Hazır (1.18 MB)", "success"],
    ["❌ Upload URL sunucudan alınamadı!", "error"],
    ["\u26A0\uFE0F Database Finale kaydedilirken hata oluştu.", "error"],
    ["\u26A0 bare sign without the selector", "info"],
    ["⏳ [1/2] Hotfix indiriliyor: x", "wait"],
    ["Çıktılar mühürleniyor...", "wait"],
    ["❌ failed but still ... going", "wait"],
    ["✅ done but \u26A0\uFE0F warned", "error"],
  ])("%s is %s", (text, type) => {
    expect(lineTypeOf(text)).toBe(type);
  });
});

describe("cook console state", () => {
  const opened = () => openedCook("VERSION_UPGRADE", "1.0.4", "16.12.2026");
  const log = (s: CookConsoleState, payload: string, now = 1) =>
    cookReducer(s, { kind: "event", event: "host-mutfak-log", payload, now });

  it("names the patch after its type, version and day", () => {
    expect(opened().patchName).toBe("Upgrade 1.0.4 (16.12.2026)");
    expect(defaultPatchName("MANDATORY_FIX", "1.1.0", "1.2.2025")).toBe("Hotfix 1.1.0 (1.2.2025)");
    expect(defaultPatchName("MERGE", "Hotfix Birleştirme İşlemi", "x")).toBe(
      "Hotfix Hotfix Birleştirme İşlemi (x)",
    );
  });

  it("starts only with a name that is not blank", () => {
    const blank = cookReducer(opened(), { kind: "rename", patchName: "   " });
    expect(canStart(blank)).toBe(false);
    expect(cookReducer(blank, { kind: "start", line: "x", now: 1 }).state).toBe("IDLE");
    const named = cookReducer(opened(), { kind: "rename", patchName: " v2 " });
    const started = cookReducer(named, { kind: "start", line: "Mutfak ateşleniyor.", now: 5 });
    expect(started).toMatchObject({ state: "COOKING", patchName: " v2 " });
    expect(started.lines).toEqual([{ id: 0, text: "Mutfak ateşleniyor.", type: "info", time: 5 }]);
  });

  it("keeps every line, ends in error, and lets a later done win while keeping warnings", () => {
    let s = cookReducer(opened(), { kind: "start", line: "start", now: 0 });
    for (let i = 0; i < 500; i++) s = log(s, `line ${i}`);
    expect(s.lines).toHaveLength(501);
    expect(new Set(s.lines.map((l) => l.id)).size).toBe(501);
    s = log(s, "❌ ⚠️ Database Finale kaydedilirken hata oluştu.");
    s = cookReducer(s, {
      kind: "event",
      event: "host-mutfak-error",
      payload: "⚠️ Database Finale kaydedilirken hata oluştu.",
      now: 2,
    });
    expect(s).toMatchObject({
      state: "ERROR",
      errorText: "⚠️ Database Finale kaydedilirken hata oluştu.",
    });
    expect(s.lines.at(-1)?.type).toBe("error");
    s = cookReducer(s, { kind: "event", event: "host-mutfak-done", payload: "", now: 3 });
    expect(s.state).toBe("SUCCESS");
    expect(s.warnings).toEqual(["⚠️ Database Finale kaydedilirken hata oluştu."]);
  });

  // The kitchen's error mode sends "❌ " and the message as a line, then the message as an
  // error event; several failures come as lines of their own.
  const failed = (s: CookConsoleState, message: string) =>
    cookReducer(log(s, `❌ ${message}`), {
      kind: "event",
      event: "host-mutfak-error",
      payload: message,
      now: 1,
    });

  it("ends a run that published with failures as such, listing every one once", () => {
    let s = cookReducer(opened(), { kind: "start", line: "start", now: 0 });
    s = failed(
      s,
      "  ⚠️ Drive dosyası indirilemedi (Drive indirmesi başarısız: 404 Not Found): b.wav",
    );
    s = failed(s, "    ❌ FFmpeg Hatası: vo/a.ogg: Invalid data found when processing input");
    s = failed(s, "  ⚠️ Dublaj dosyası eksik, atlanıyor: vo/b.ogg");
    s = failed(s, "    ❌ Video FFmpeg Hatası (Movies/intro.mp4): moov atom not found");
    s = log(s, "❌ B2 Yüklemesi Başarısız!"); // a line with no event of its own
    s = log(s, "⚠️ 3 dosya pakete eklenemedi: vo/a.ogg, vo/b.ogg, Movies/intro.mp4");
    s = log(s, "✅ B2 Yüklemesi Başarılı!");
    s = cookReducer(s, { kind: "event", event: "host-mutfak-done", payload: "", now: 3 });
    expect(s.state).toBe("SUCCESS");
    expect(s.failures).toEqual([
      "⚠️ Drive dosyası indirilemedi (Drive indirmesi başarısız: 404 Not Found): b.wav",
      "FFmpeg Hatası: vo/a.ogg: Invalid data found when processing input",
      "⚠️ Dublaj dosyası eksik, atlanıyor: vo/b.ogg",
      "Video FFmpeg Hatası (Movies/intro.mp4): moov atom not found",
      "B2 Yüklemesi Başarısız!",
    ]);
    expect(finishedHeadline(s)).toBe("Yama 5 hatayla yayımlandı");
    expect(finishedHeadline(s)).not.toContain("Başarıyla");
  });

  it("goes on cooking when the job speaks after an error event", () => {
    let s = cookReducer(opened(), { kind: "start", line: "start", now: 0 });
    s = failed(s, "  ⚠️ Dublaj dosyası eksik, atlanıyor: vo/b.ogg");
    expect(s.state).toBe("ERROR");
    s = log(s, "🎬 Videolar işleniyor...");
    expect(s.state).toBe("COOKING");
    s = failed(s, "Paket sunucuya teslim edilemedi; iş tamamlanmadı.");
    expect(s).toMatchObject({
      state: "ERROR",
      errorText: "Paket sunucuya teslim edilemedi; iş tamamlanmadı.",
    });
    expect(s.failures).toHaveLength(2);
  });

  it("calls a run a success only when nothing failed", () => {
    let s = cookReducer(opened(), { kind: "start", line: "start", now: 0 });
    s = log(s, "  ⚠️ Metin dosyası geçerli UTF-8 değil, olduğu gibi kopyalandı: a.txt");
    s = log(s, "✅ B2 Yüklemesi Başarılı!");
    s = cookReducer(s, { kind: "event", event: "host-mutfak-done", payload: "", now: 3 });
    expect(s.failures).toEqual([]);
    expect(finishedHeadline(s)).toBe("Yama Başarıyla Mühürlendi ve Dağıtıldı!");
    // An error event without its line still counts.
    s = cookReducer(s, { kind: "event", event: "host-mutfak-error", payload: "kayıp", now: 4 });
    expect(s.failures).toEqual(["kayıp"]);
  });

  it("reads a failure as its text or its message", () => {
    expect(failureText("Sunucuya bağlanılamadı")).toBe("Sunucuya bağlanılamadı");
    expect(failureText(new Error("Yetkisiz"))).toBe("Yetkisiz");
    expect(failureText({ message: "Bulunamadı" })).toBe("Bulunamadı");
    expect(failureText("")).toBe("Bilinmeyen bir hata oluştu.");
    expect(failureText(null)).toBe("Bilinmeyen bir hata oluştu.");
    const s = cookReducer(opened(), { kind: "start-failed", error: "reddedildi", now: 9 });
    expect(s).toMatchObject({ state: "ERROR", errorText: "reddedildi" });
    expect(s.lines.at(-1)).toMatchObject({ text: "Hata: reddedildi", type: "error" });
  });
});

function startDeps(replies: Record<string, unknown>) {
  const calls: string[] = [];
  const deps: StartDeps = {
    get: async <T>(path: string) => {
      calls.push(`GET ${path}`);
      return replies[path] as T;
    },
    post: async <T>(path: string, body?: unknown) => {
      calls.push(`POST ${path} ${JSON.stringify(body)}`);
      return replies[path] as T;
    },
    invoke: vi.fn(async () => null),
    apiUrl: "http://127.0.0.1:3000/api",
  };
  return { deps, calls };
}

describe("starting a cook", () => {
  const manifest = { authConfig: { colabFinishAuthToken: "tok" }, databaseDump: { assets: [] } };

  it("fetches both lists and hands the packer the texts as they came", async () => {
    const { deps, calls } = startDeps({
      "/projects/501/hotfix-exclusion-list?targetVersionId=12": ["Data/a.txt"],
      "/projects/501/hotfix/mutfak-manifest?targetVersionId=12&type=MANDATORY_FIX": manifest,
    });
    await startCook(
      { projectId: 501, targetVersionId: 12, patchType: "MANDATORY_FIX" },
      " v1 ",
      deps,
    );
    expect(calls).toEqual([
      "GET /projects/501/hotfix-exclusion-list?targetVersionId=12",
      "GET /projects/501/hotfix/mutfak-manifest?targetVersionId=12&type=MANDATORY_FIX",
    ]);
    expect(deps.invoke).toHaveBeenCalledWith("kavrin_grand_packer_processor", {
      projectId: 501,
      targetVersionId: 12,
      versionName: " v1 ",
      patchType: "MANDATORY_FIX",
      manifestJson: JSON.stringify(manifest),
      exclusionKeysJson: '["Data/a.txt"]',
      apiToken: "tok",
      apiUrl: "http://127.0.0.1:3000/api",
    });
  });

  it("sends an empty token when the kitchen manifest has none", async () => {
    const { deps } = startDeps({
      "/projects/5/hotfix-exclusion-list?targetVersionId=3": [],
      "/projects/5/hotfix/mutfak-manifest?targetVersionId=3&type=VERSION_UPGRADE": {},
    });
    await startCook({ projectId: 5, targetVersionId: 3, patchType: "VERSION_UPGRADE" }, "x", deps);
    expect(deps.invoke).toHaveBeenCalledWith(
      "kavrin_grand_packer_processor",
      expect.objectContaining({ apiToken: "", manifestJson: "{}" }),
    );
  });

  it("merges with the merge manifest and refuses one without authConfig", async () => {
    const merge = { hotfixesToMerge: [], authConfig: { colabFinishAuthToken: "m" } };
    const ok = startDeps({ "/projects/501/hotfix/merge-manifest": merge });
    await startCook({ projectId: 501, targetVersionId: 12, patchType: "MERGE" }, "x", ok.deps);
    expect(ok.calls).toEqual(['POST /projects/501/hotfix/merge-manifest {"targetVersionId":12}']);
    expect(ok.deps.invoke).toHaveBeenCalledWith("kavrin_hotfix_merge_processor", {
      projectId: 501,
      targetVersionId: 12,
      manifestJson: JSON.stringify(merge),
      apiToken: "m",
      apiUrl: "http://127.0.0.1:3000/api",
    });
    const bad = startDeps({ "/projects/501/hotfix/merge-manifest": { hotfixesToMerge: [] } });
    await expect(
      startCook({ projectId: 501, targetVersionId: 12, patchType: "MERGE" }, "x", bad.deps),
    ).rejects.toThrow();
    expect(bad.deps.invoke).not.toHaveBeenCalled();
  });
});

describe("cook console store", () => {
  const TARGET: CookTargetInfo = {
    projectId: 501,
    targetVersionId: 11,
    targetVersionName: "1.0.4",
    patchType: "VERSION_UPGRADE",
  };
  function setup(invoke: StartDeps["invoke"] = async () => null) {
    const bridge = new FakeBridge();
    const client = createClient(() => bridge);
    let t = 1000;
    const store = createCookConsoleStore(
      (event, handler) => client.listen(event, handler),
      () => t++,
    );
    const deps: StartDeps = {
      get: async <T>() => ({}) as T,
      post: async <T>() => ({}) as T,
      invoke,
      apiUrl: "http://x/api",
    };
    return { bridge, store, deps };
  }

  it("keeps following a running job after closing and shows it again on opening", async () => {
    const { bridge, store, deps } = setup();
    await store.getState().open(TARGET, "16.12.2026");
    await store.getState().start(deps);
    bridge.emit("host-mutfak-log", "⏳ B2 Master Zipleri indiriliyor...");
    await settle();
    store.getState().close();
    expect(store.getState()).toMatchObject({ isOpen: false, running: true });
    bridge.emit("host-mutfak-log", "✅ B2 Yüklemesi Başarılı!");
    await settle();

    await store
      .getState()
      .open({ ...TARGET, targetVersionId: 12, targetVersionName: "1.1.0" }, "x");
    const s = store.getState();
    expect(s.target?.targetVersionId).toBe(11);
    expect(s.console.state).toBe("COOKING");
    expect(s.console.lines.map((l) => l.type)).toEqual(["info", "wait", "success"]);

    bridge.emit("host-mutfak-done", "");
    await settle();
    expect(store.getState()).toMatchObject({ running: false, console: { state: "SUCCESS" } });
    store.getState().close();
    await settle();
    expect(bridge.listeners("host-mutfak-log")).toBe(0);
    await store.getState().open(TARGET, "16.12.2026");
    expect(store.getState().console).toMatchObject({ state: "IDLE", lines: [] });
  });

  it("keeps following a closed console's job past a file's error event", async () => {
    const { bridge, store, deps } = setup();
    await store.getState().open(TARGET, "16.12.2026");
    await store.getState().start(deps);
    store.getState().close();
    bridge.emit("host-mutfak-log", "❌   ⚠️ Dublaj dosyası eksik, atlanıyor: vo/a.ogg");
    bridge.emit("host-mutfak-error", "  ⚠️ Dublaj dosyası eksik, atlanıyor: vo/a.ogg");
    await settle();
    expect(bridge.listeners("host-mutfak-log")).toBe(1);
    bridge.emit("host-mutfak-log", "✅ B2 Yüklemesi Başarılı!");
    await settle();
    expect(store.getState()).toMatchObject({ running: true, console: { state: "COOKING" } });
    bridge.emit("host-mutfak-done", "");
    await settle();
    expect(store.getState()).toMatchObject({ running: false, console: { state: "SUCCESS" } });
    expect(store.getState().console.failures).toEqual([
      "⚠️ Dublaj dosyası eksik, atlanıyor: vo/a.ogg",
    ]);
    expect(bridge.listeners("host-mutfak-log")).toBe(0);
  });

  it("ends a rejected start in error with the command's own text", async () => {
    const { store, deps } = setup(async () => {
      throw "Bu hedef sürüm (11) için zaten bir paketleme işi sürüyor.";
    });
    await store.getState().open(TARGET, "16.12.2026");
    await store.getState().start(deps);
    const s = store.getState();
    expect(s.running).toBe(false);
    expect(s.console.state).toBe("ERROR");
    expect(s.console.errorText).toBe("Bu hedef sürüm (11) için zaten bir paketleme işi sürüyor.");
    expect(s.console.lines.map((l) => l.text)).toEqual([
      "Mutfak ateşleniyor. Dosya gereksinimleri hesaplanıyor...",
      "Hata: Bu hedef sürüm (11) için zaten bir paketleme işi sürüyor.",
    ]);
  });
});

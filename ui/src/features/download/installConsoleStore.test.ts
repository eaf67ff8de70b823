import { describe, expect, it } from "vitest";
import { commandsOf, createClient } from "../../platform/index.ts";
import { FakeBridge } from "../../test/fakeBridge.ts";
import { createInstallConsoleStore, type ConsoleInfo } from "./installConsoleStore.ts";

const INFO: ConsoleInfo = {
  hasPatch: true,
  hasHotfix: false,
  projectName: "Gölge Ekibi",
  versionName: "1.1.0",
  isManual: false,
};
const settle = () => new Promise((r) => setTimeout(r, 0));

function setup() {
  const bridge = new FakeBridge();
  const client = commandsOf(createClient(() => bridge));
  const store = createInstallConsoleStore((event, handler) => client.listen(event, handler));
  return { bridge, store };
}

describe("install console store", () => {
  it("subscribes before it resolves and ignores events after closing", async () => {
    const { bridge, store } = setup();
    await store.getState().open(INFO);
    expect(bridge.listeners("packer-log")).toBe(1);
    bridge.emit("packer-log", "[KATMAN 1] Ana paket kuruluyor...");
    bridge.emit("download-progress", 42);
    await settle();
    expect(store.getState().state).toMatchObject({
      phase: "base",
      progress: 15,
      downloadPercent: 42,
    });

    store.getState().close();
    bridge.emit("packer-log", "[TAMAMLANDI] Kurulum başarıyla bitti!");
    bridge.emit("packer-finished", 0);
    await settle();
    expect(store.getState().state.phase).toBe("base");
    expect(["packer-log", "packer-finished"].map((e) => bridge.listeners(e))).toEqual([0, 0]);
  });

  it("a console closed before its subscriptions are held leaves none behind", async () => {
    const { bridge, store } = setup();
    const opening = store.getState().open(INFO);
    store.getState().close();
    await opening;
    await settle();
    for (const e of ["download-progress", "packer-log", "packer-error", "packer-finished"])
      expect(bridge.listeners(e)).toBe(0);
  });

  it("a second opening starts an empty log", async () => {
    const { bridge, store } = setup();
    await store.getState().open(INFO);
    bridge.emit("packer-log", "[KATMAN 1] x");
    bridge.emit("packer-finished", 1);
    await settle();
    store.getState().close();
    await store.getState().open({ ...INFO, isManual: true });
    expect(store.getState().state).toMatchObject({ phase: "idle", lines: [], progress: 0 });
    expect(store.getState().info.isManual).toBe(true);
    expect(bridge.listeners("packer-log")).toBe(1);
  });
});

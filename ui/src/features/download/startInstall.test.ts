import { describe, expect, it, vi } from "vitest";
import { commandsOf, createClient } from "../../platform/index.ts";
import { FakeBridge } from "../../test/fakeBridge.ts";
import { ALL_FILTERS, type GameDetectedPayload } from "./install.ts";
import { startInstall, type StartInstallContext } from "./startInstall.ts";
import type { ContentDetail } from "../../api/contents.ts";
import type { LocalizationProject } from "../../api/projects.ts";

const PROJECT: LocalizationProject = {
  id: 501,
  name: "P",
  contentVersionId: 12,
  team: { id: 1, name: "T", slug: "t" },
};
const CONTENT: ContentDetail = {
  slug: "golge",
  title: "Gölge",
  versions: [{ id: 12, name: "1.1.0", projects: [PROJECT] }],
};
const MANIFEST = { urls: { base: "b", versionPatches: [], hotfixes: [] }, serverTime: "t" };

function setup(
  over: Partial<StartInstallContext> = {},
  game: GameDetectedPayload | null = { name: "g.exe", path: "/oyun/g.exe", pid: 812 },
) {
  const bridge = new FakeBridge();
  bridge.commands.confirm_game_process = () => "/oyun/gercek.exe";
  bridge.commands.save_game_path = () => null;
  bridge.commands.get_manifest_info = () => ({ version_id: 11, version_name: "1.0" });
  bridge.commands.download_and_install = () => null;
  const client = commandsOf(createClient(() => bridge));
  const get = vi.fn(async () => MANIFEST);
  const alert = vi.fn();
  const order: string[] = [];
  let waiting = game;
  const ctx: StartInstallContext = {
    content: CONTENT,
    project: PROJECT,
    isInstalling: false,
    isManualPackaging: false,
    selectedTargetVersionId: 12,
    filterState: ALL_FILTERS,
    takeWaitingGame: () => {
      const g = waiting;
      waiting = null;
      order.push("take");
      return g;
    },
    onSavedPath: (p) => order.push(`saved ${p}`),
    onStarting: async () => {
      order.push(`console ${bridge.calls("download_and_install").length}`);
    },
    onFailed: () => order.push("failed"),
    readInstalled: (p) => order.push(`read ${p}`),
    ...over,
  };
  const deps = {
    invoke: client.invoke,
    get: get as never,
    alert,
    wait: () => Promise.resolve(),
    siteUrl: "https://kavrin.test",
  };
  return { bridge, ctx, deps, get, alert, order };
}

describe("startInstall", () => {
  it.each([
    ["no path and no waiting game", {}, null],
    ["target 0", { selectedTargetVersionId: 0 }, undefined],
    ["an install already running", { isInstalling: true }, undefined],
  ])("stops silently with %s, still ending the prompt", async (_, over, game) => {
    const { bridge, ctx, deps, order, alert } = setup(over, game);
    expect(await startInstall(ctx, deps)).toBe("stopped");
    expect(order).toEqual(["take"]);
    expect(bridge.requests).toHaveLength(0);
    expect(alert).not.toHaveBeenCalled();
  });

  it("confirms a detected process, opens the console before installing", async () => {
    const { bridge, ctx, deps, get, order } = setup();
    expect(await startInstall(ctx, deps)).toBe("started");
    await new Promise((r) => setTimeout(r, 0));
    expect(bridge.calls("confirm_game_process")[0].args).toEqual({ pid: 812 });
    expect(bridge.calls("save_game_path")[0].args).toEqual({
      slug: "golge",
      path: "/oyun/gercek.exe",
    });
    expect(get).toHaveBeenCalledWith("/packaging/sync-manifest?p=501&v=12&current=11");
    const { payload } = bridge.calls("download_and_install")[0].args as {
      payload: Record<string, unknown>;
    };
    expect(payload).toMatchObject({
      gameExePath: "/oyun/gercek.exe",
      versionId: 12,
      versionName: "1.1.0",
    });
    expect(order).toEqual(["take", "saved /oyun/gercek.exe", "console 0", "read /oyun/gercek.exe"]);
  });

  it("a saved path or a picked file installs without confirming a process", async () => {
    const { bridge, ctx, deps } = setup({}, { name: "Game.exe", path: "C:\\G\\Game.exe", pid: 0 });
    await startInstall(ctx, deps);
    expect(bridge.calls("confirm_game_process")).toHaveLength(0);
    expect(bridge.calls("save_game_path")[0].args).toMatchObject({ path: "C:\\G\\Game.exe" });

    const saved = setup({}, null);
    expect(await startInstall(saved.ctx, saved.deps, { path: "/kayitli.exe", target: 12 })).toBe(
      "started",
    );
    expect(saved.bridge.calls("confirm_game_process")).toHaveLength(0);
  });

  it("an unreadable manifest counts as a clean install", async () => {
    const { bridge, ctx, deps, get } = setup();
    bridge.commands.get_manifest_info = () => {
      throw new Error("bozuk");
    };
    expect(await startInstall(ctx, deps)).toBe("started");
    expect(get).toHaveBeenCalledWith("/packaging/sync-manifest?p=501&v=12&current=0");
  });

  it.each([
    ["confirm_game_process", "Not found"],
    ["download_and_install", "Geçersiz oyun yolu"],
  ])("a refused %s alerts and resets", async (cmd, text) => {
    const { bridge, ctx, deps, alert, order } = setup();
    bridge.commands[cmd] = () => {
      throw text;
    };
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await startInstall(ctx, deps)).toBe("failed");
    expect(alert).toHaveBeenCalledWith(`Kurulum başlatılamadı: ${text}`);
    expect(order.at(-1)).toBe("failed");
  });
});

import { describe, expect, it, vi, beforeEach } from "vitest";
import { commandsOf, createClient } from "../../platform/index.ts";
import { FakeBridge } from "../../test/fakeBridge.ts";
import {
  initialInstalledState,
  loadInstalledState,
  type InstalledState,
  type InstalledStateDeps,
} from "./installedState.ts";
import type { ManifestInfo } from "../../platform/index.ts";
import type { ContentDetail } from "../../api/contents.ts";

const CONTENT: ContentDetail = {
  slug: "golgelerin-sarkisi",
  title: "Gölgelerin Şarkısı",
  versions: [
    { id: 11, name: "1.0.4", projects: [], proposals: [] },
    { id: 12, name: "1.1.0", projects: [{ id: 501 }], proposals: [] },
  ],
};
const EXE = "/oyunlar/Gölge/Golge.exe";
const INSTALLED_AT = "2025-05-20T10:00:00+03:00";

interface Setup {
  path?: string | null;
  mods?: string[];
  manifest?: ManifestInfo | null;
  hasUpdate?: boolean;
}

function setup({ path = EXE, mods = ["FULL_TR"], manifest = null, hasUpdate = false }: Setup) {
  const bridge = new FakeBridge();
  bridge.commands.get_saved_game_path = () => path;
  bridge.commands.check_installed_mods = () => mods;
  bridge.commands.get_manifest_info = (args) =>
    (args as { modType: string }).modType === "FULL_TR" ? manifest : null;
  const client = commandsOf(createClient(() => bridge));
  const get = vi.fn(async () => ({ hasUpdate }));
  let state: InstalledState = { ...initialInstalledState, updateAvailable: true };
  const run = (content: Pick<ContentDetail, "slug" | "versions"> = CONTENT) =>
    loadInstalledState(
      content,
      { invoke: client.invoke, get: get as InstalledStateDeps["get"], now: () => 1700000000000 },
      (patch) => {
        state = { ...state, ...patch };
      },
    );
  return { bridge, get, run, state: () => state };
}

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("installed-state sequence", () => {
  const cases: [string, Setup, Partial<InstalledState>, boolean][] = [
    [
      "no saved path: everything back to nothing",
      { path: null },
      {
        savedPath: null,
        installedModTypes: [],
        updateAvailable: false,
        versionUpgrade: false,
        installedAt: null,
      },
      false,
    ],
    [
      "a saved game with nothing installed",
      { mods: [], manifest: null },
      { savedPath: EXE, installedModTypes: [], versionUpgrade: false },
      false,
    ],
    [
      "an older version installed: upgrade, whatever the service says",
      { manifest: { version_id: 11, installed_at: INSTALLED_AT }, hasUpdate: false },
      { versionUpgrade: true, updateAvailable: true, installedAt: INSTALLED_AT },
      false, // version 11 has no project, so nothing to ask
    ],
    [
      "the current version, patches waiting",
      { manifest: { version_id: 12, installed_at: INSTALLED_AT }, hasUpdate: true },
      { versionUpgrade: false, updateAvailable: true, installedAt: INSTALLED_AT },
      true,
    ],
    [
      "the current version, up to date",
      { manifest: { version_id: 12, installed_at: INSTALLED_AT }, hasUpdate: false },
      {
        savedPath: EXE,
        installedModTypes: ["FULL_TR"],
        versionUpgrade: false,
        updateAvailable: false,
      },
      true,
    ],
    [
      "an installed version the content does not list: no request",
      { manifest: { version_id: 99, installed_at: INSTALLED_AT }, hasUpdate: true },
      { versionUpgrade: false, updateAvailable: false },
      false,
    ],
    [
      "a manifest without installed_at: no request",
      { manifest: { version_id: 12 }, hasUpdate: true },
      { versionUpgrade: false, updateAvailable: false, installedAt: null },
      false,
    ],
    [
      "version 0 stops before the flags",
      { manifest: { version_id: 0, installed_at: INSTALLED_AT } },
      { updateAvailable: true, installedAt: null },
      false,
    ],
  ];

  it.each(cases)("%s", async (_, given, expected, asks) => {
    const s = setup(given);
    await s.run();
    expect(s.state()).toMatchObject(expected);
    expect(s.get).toHaveBeenCalledTimes(asks ? 1 : 0);
  });

  it("asks the commands in order with the wire arguments, and encodes the update query", async () => {
    const s = setup({ manifest: { version_id: 12, installed_at: INSTALLED_AT }, hasUpdate: true });
    await s.run();
    expect(s.bridge.requests.map((r) => [r.cmd, r.args])).toEqual([
      ["get_saved_game_path", { slug: "golgelerin-sarkisi" }],
      ["check_installed_mods", { gameExePath: EXE }],
      ["get_manifest_info", { gameExePath: EXE, modType: "FULL_TR" }],
      ["get_manifest_info", { gameExePath: EXE, modType: "VOICE_ONLY_TR" }],
      ["get_manifest_info", { gameExePath: EXE, modType: "TEXT_ONLY_TR" }],
    ]);
    expect(s.get).toHaveBeenCalledWith(
      "/packaging/check-updates?p=501&v=12&since=2025-05-20T10%3A00%3A00%2B03%3A00&_t=1700000000000",
    );
  });

  it("tells which packages did not complete their last install", async () => {
    const s = setup({ manifest: { version_id: 12, installed_at: INSTALLED_AT, incomplete: true } });
    s.bridge.commands.get_manifest_info = (args) => {
      const modType = (args as { modType: string }).modType;
      if (modType === "FULL_TR") return { version_id: 12, installed_at: INSTALLED_AT };
      if (modType === "TEXT_ONLY_TR") return { version_id: 0, incomplete: true };
      return null; // a manifest written before the mark existed reads as complete
    };
    await s.run();
    expect(s.state().failedModTypes).toEqual(["TEXT_ONLY_TR"]);
    const none = setup({ manifest: { version_id: 12, installed_at: INSTALLED_AT } });
    await none.run();
    expect(none.state().failedModTypes).toEqual([]);
  });

  it("a content without slug asks nothing", async () => {
    const s = setup({});
    await s.run({ slug: "", versions: [] });
    expect(s.bridge.requests).toEqual([]);
  });

  it("a failed path read keeps what was not read and says so", async () => {
    const s = setup({});
    s.bridge.commands.check_installed_mods = () => {
      throw new Error("okunamadı");
    };
    await s.run();
    expect(s.state()).toMatchObject({
      savedPath: EXE,
      installedModTypes: [],
      updateAvailable: true,
    });
    expect(console.error).toHaveBeenCalledWith("Path load error:", "okunamadı");
    expect(s.bridge.calls("get_manifest_info")).toEqual([]);
  });

  it("a failed update check keeps the flags", async () => {
    const s = setup({ manifest: { version_id: 12, installed_at: INSTALLED_AT } });
    s.get.mockRejectedValue(new Error("500"));
    await s.run();
    expect(s.state()).toMatchObject({
      updateAvailable: true,
      versionUpgrade: false,
      installedAt: null,
    });
    expect(console.error).toHaveBeenCalledWith("Update check error:", expect.any(Error));
  });

  it("a sequence that is no longer current drops its remaining answers", async () => {
    const bridge = new FakeBridge();
    let release: (v: string) => void = () => {};
    bridge.commands.get_saved_game_path = () => new Promise<string>((r) => (release = r));
    bridge.commands.check_installed_mods = () => ["FULL_TR"];
    const client = commandsOf(createClient(() => bridge));
    const apply = vi.fn();
    let current = true;
    const done = loadInstalledState(
      CONTENT,
      { invoke: client.invoke, get: vi.fn(), now: () => 0 },
      apply,
      () => current,
    );
    await Promise.resolve();
    current = false;
    release(EXE);
    await done;
    expect(apply).not.toHaveBeenCalled();
    expect(bridge.calls("check_installed_mods")).toEqual([]);
  });
});

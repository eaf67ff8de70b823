import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { commandsOf, createClient, type CommandName, type Invoke, type Listen } from "./index.ts";
import type { BridgeMessage, BridgeRequest, Transport } from "./transport.ts";

// The build type-checks this file, so each line below must stay a type error.
export function refusedByTheCompiler(invoke: Invoke, listen: Listen) {
  // @ts-expect-error a misspelt command name
  void invoke("get_saved_gamepath", { slug: "x" });
  // @ts-expect-error an argument of the wrong type
  void invoke("confirm_game_process", { pid: "42" });
  // @ts-expect-error a missing argument
  void invoke("save_game_path", { slug: "x" });
  // @ts-expect-error a misspelt argument name
  void invoke("launch_game", { gameExe: "/oyun" });
  // @ts-expect-error arguments left out where the command needs them
  void invoke("check_installed_mods");
  // @ts-expect-error an argument to a command that takes none
  void invoke("force_focus", { now: true });
  // @ts-expect-error the answer is a list of names, not one text
  const types: Promise<string> = invoke("check_installed_mods", { gameExePath: "/oyun" });
  // @ts-expect-error an event the program never sends
  void listen("packer-logs", () => {});
  // @ts-expect-error the wrong payload for an event
  void listen("packer-finished", (e: { payload: string }) => e);
  return types;
}

// Every command once: the compiler refuses a name missing here or one the type does not know.
const NAMES: Record<CommandName, true> = {
  greet: true,
  run_packer: true,
  force_focus: true,
  launch_game: true,
  open_folder: true,
  uninstall_mod: true,
  get_launch_url: true,
  save_game_path: true,
  remove_game_path: true,
  get_manifest_info: true,
  verify_sync_status: true,
  sync_project_files: true,
  start_game_listener: true,
  get_saved_game_path: true,
  confirm_game_process: true,
  download_and_install: true,
  check_installed_mods: true,
  check_manifest_exists: true,
  get_pending_sync_files: true,
  kavrin_grand_packer_processor: true,
  kavrin_hotfix_merge_processor: true,
};

class Host implements Transport {
  readonly protocol = 1;
  readonly windowLabel = "main";
  readonly assetBase = "kavrin-asset://localhost/";
  readonly requests: BridgeRequest[] = [];
  post(request: BridgeRequest) {
    this.requests.push(structuredClone(request));
  }
  subscribe(_receiver: (m: BridgeMessage) => void) {
    return () => {};
  }
}

describe("typed commands", () => {
  it("name the native table's commands, no more and no fewer", () => {
    // The suites run from ui/.
    const table = readFileSync(resolve("../src/shell/commands/table.cpp"), "utf8");
    const rows = [...table.matchAll(/^\s*\{"([a-z_]+)", Runs::/gm)].map((m) => m[1]);
    expect(rows.length).toBeGreaterThan(0);
    expect([...rows].sort()).toEqual(Object.keys(NAMES).sort());
  });

  it("keep the call shape invoke('name', {…}) on the wire", () => {
    const host = new Host();
    const { invoke } = commandsOf(createClient(() => host));
    void invoke("save_game_path", { slug: "sessiz-liman", path: "/oyun/SessizLiman" });
    void invoke("force_focus");
    expect(host.requests).toEqual([
      { id: 1, cmd: "save_game_path", args: { slug: "sessiz-liman", path: "/oyun/SessizLiman" } },
      { id: 2, cmd: "force_focus", args: {} },
    ]);
  });
});

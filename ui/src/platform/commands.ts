// The program's named commands and events, typed once: a command's name picks its argument
// and answer types, so a misspelt name or a wrong argument shape fails the TypeScript build.
// The command table itself lives in src/shell/commands/table.cpp; keep the two in step.
import type { BridgeClient, EventCallback, ListenPromise } from "./client.ts";
import { client } from "./default.ts";

// The install request of `download_and_install`.
export interface InstallUrls {
  base: string | null;
  versionPatches: string[];
  hotfixes: string[];
}

export interface InventoryFile {
  path: string;
  hash: string;
  type?: string | null;
  [key: string]: unknown;
}

export interface InstallFilters {
  text: boolean;
  audio: boolean;
  art: boolean;
}

export interface InstallPayload {
  urls: InstallUrls;
  inventory: InventoryFile[];
  filters: InstallFilters;
  gameExePath: string;
  modType: "FULL_TR";
  teamInfo: string;
  versionName: string;
  versionId: number;
  serverTime: string;
  isManual: boolean;
}

// The answer of `get_manifest_info`: what the install manifest of one mod type says.
export interface ManifestInfo {
  version_id: number;
  version_name?: string;
  installed_at?: string | null;
  // Set by the installer while an install runs and after one that failed.
  incomplete?: boolean;
}

// One file of a project workspace, as the service lists it.
export interface SyncFile {
  fileId: unknown;
  fileName: string;
  folderPath: string;
  fileSize: number;
  createdAt: string;
  url: string;
}

export interface GameDetectedPayload {
  name: string;
  path: string;
  pid: number;
}

export interface SyncProgressPayload {
  percent: number;
  message: string;
}

type NoArgs = Record<string, never>;

export interface Commands {
  greet: { args: { name: string }; answer: string };
  run_packer: { args: { gameExePath: string }; answer: null };
  force_focus: { args: NoArgs; answer: null };
  launch_game: { args: { gameExePath: string }; answer: null };
  open_folder: { args: { path: string }; answer: null };
  uninstall_mod: { args: { gameExePath: string; modType: string }; answer: null };
  get_launch_url: { args: NoArgs; answer: string | null };
  save_game_path: { args: { slug: string; path: string }; answer: null };
  remove_game_path: { args: { slug: string }; answer: null };
  get_manifest_info: {
    args: { gameExePath: string; modType: string };
    answer: ManifestInfo | null;
  };
  verify_sync_status: { args: { workspacePath: string; files: SyncFile[] }; answer: boolean };
  // The answer lists the files that failed.
  sync_project_files: {
    args: { workspacePath: string; files: SyncFile[]; authToken: string };
    answer: string[];
  };
  start_game_listener: { args: NoArgs; answer: null };
  get_saved_game_path: { args: { slug: string }; answer: string | null };
  confirm_game_process: { args: { pid: number }; answer: string };
  download_and_install: { args: { payload: InstallPayload }; answer: null };
  check_installed_mods: { args: { gameExePath: string }; answer: string[] };
  check_manifest_exists: { args: { workspacePath: string }; answer: boolean };
  get_pending_sync_files: {
    args: { workspacePath: string; files: SyncFile[] };
    answer: SyncFile[];
  };
  kavrin_grand_packer_processor: {
    args: {
      projectId: number;
      targetVersionId: number;
      versionName: string;
      patchType: string;
      manifestJson: string;
      exclusionKeysJson: string;
      apiToken: string;
      apiUrl: string;
    };
    answer: null;
  };
  kavrin_hotfix_merge_processor: {
    args: {
      projectId: number;
      targetVersionId: number;
      manifestJson: string;
      apiToken: string;
      apiUrl: string;
    };
    answer: null;
  };
}

export type CommandName = keyof Commands;
export type CommandArgs<K extends CommandName> = Commands[K]["args"];
export type CommandAnswer<K extends CommandName> = Commands[K]["answer"];

// A command without arguments may be called with none.
type ArgsParam<K extends CommandName> =
  CommandArgs<K> extends NoArgs ? [args?: NoArgs] : [args: CommandArgs<K>];

export type Invoke = <K extends CommandName>(
  cmd: K,
  ...args: ArgsParam<K>
) => Promise<CommandAnswer<K>>;

// The events the program broadcasts, with their payloads.
export interface Events {
  "deep-link": string;
  // One line of the install console; its bracketed tag picks the line's colour.
  "packer-log": string;
  // 0 when the install ended well, 1 when it failed.
  "packer-finished": number;
  "packer-error": string;
  "download-progress": number;
  "possible-game-detected": GameDetectedPayload;
  "sync-progress": SyncProgressPayload;
  "host-mutfak-log": string;
  "host-mutfak-error": string;
  "host-mutfak-done": string;
}

export type EventName = keyof Events;

export type Listen = <E extends EventName>(
  event: E,
  handler: EventCallback<Events[E]>,
) => ListenPromise;

// The typed calls on one bridge client (the page's own, or a test's on a fake host).
export function commandsOf(bridge: BridgeClient): { invoke: Invoke; listen: Listen } {
  return {
    invoke: (cmd, ...args) => bridge.invoke(cmd, args[0]),
    listen: (event, handler) => bridge.listen(event, handler),
  };
}

const page = commandsOf(client);
export const invoke: Invoke = page.invoke;
export const listen: Listen = page.listen;

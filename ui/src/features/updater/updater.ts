// What the banner needs of the program's self-updater. The program's implementation plugs in
// from the page services; outside the program there is never an update.
export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export interface AvailableUpdate {
  version: string;
  downloadAndInstall(onEvent: (event: DownloadEvent) => void): Promise<void>;
}

export interface Updater {
  check(): Promise<AvailableUpdate | null>;
  relaunch(): Promise<void>;
}

export const noUpdater: Updater = {
  check: async () => null,
  relaunch: async () => {},
};

// One check per run of the program: a page reload (after sign-in, or a rejected session)
// keeps this session-scoped mark, a new process starts without it.
export const UPDATE_CHECKED_KEY = "kavrin_update_checked";

export type RunStore = Pick<Storage, "getItem" | "setItem">;

export function pageRunStore(): RunStore {
  return window.sessionStorage;
}

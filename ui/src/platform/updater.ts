// The program's self-updater as the page uses it: check the feed once, then download and
// install the update with progress events, then relaunch. Outside the program there is never
// an update, and relaunching does nothing.
import type { BridgeClient } from "./client.ts";
import { client as defaultClient } from "./default.ts";

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export interface AvailableUpdate {
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
  // Resolves once the new program is in place; rejects with the native failure text when
  // the download, the signature check or the replacement failed (nothing is changed then).
  downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void>;
  // Lets the native side forget the update.
  close(): Promise<void>;
}

export interface Updater {
  check(): Promise<AvailableUpdate | null>;
  relaunch(): Promise<void>;
}

interface UpdateRecord {
  rid: number;
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
}

function failure(e: unknown): Error {
  return e instanceof Error ? e : new Error(typeof e === "string" ? e : String(e));
}

export function createUpdater(client: BridgeClient): Updater {
  let downloads = 0;

  function available(record: UpdateRecord): AvailableUpdate {
    const { rid } = record;
    return {
      version: record.version,
      currentVersion: record.currentVersion,
      date: record.date ?? null,
      body: record.body ?? null,
      async downloadAndInstall(onEvent) {
        const channel = `updater:download:${rid}:${++downloads}`;
        const listening = client.listen<DownloadEvent>(channel, (e) => onEvent?.(e.payload));
        try {
          await listening;
          await client.invoke("plugin:updater|download_and_install", { rid, onEvent: channel });
        } catch (e) {
          throw failure(e);
        } finally {
          listening.unlisten();
        }
      },
      close: async () => {
        await client.invoke("plugin:resources|close", { rid }).catch(() => {});
      },
    };
  }

  return {
    async check() {
      if (!client.inProgram()) return null;
      try {
        const record = await client.invoke<UpdateRecord | null>("plugin:updater|check");
        return record ? available(record) : null;
      } catch (e) {
        throw failure(e);
      }
    },
    async relaunch() {
      if (!client.inProgram()) return;
      await client.invoke("plugin:process|restart");
    },
  };
}

export const updater: Updater = createUpdater(defaultClient);

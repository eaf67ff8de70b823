// Our script API to the program: commands, events, local file URLs, the window and the
// application's identity. Outside the program every call fails with NotInProgramError, and
// listen() resolves with an unlisten that does nothing.
import { client } from "./default.ts";
import { windowsOf } from "./window.ts";

export { AppWindow } from "./window.ts";
export { NotInProgramError, createClient } from "./client.ts";
export type { BridgeClient, Event, EventCallback, ListenPromise, UnlistenFn } from "./client.ts";
export type { BridgeMessage, BridgeRequest, Transport } from "./transport.ts";

const windows = windowsOf(client);

export { invoke, listen, commandsOf } from "./commands.ts";
export type * from "./commands.ts";
// The URL of a local file, served by the program's asset scheme (byte ranges included).
export const convertFileSrc = (path: string): string => client.convertFileSrc(path);
export const isInProgram = (): boolean => client.inProgram();

export const getCurrentWindow = windows.getCurrentWindow;
export const getAllWindows = windows.getAllWindows;
export const getWindowByLabel = windows.getWindowByLabel;

export const getVersion = (): Promise<string> => client.invoke<string>("plugin:app|version");
export const getName = (): Promise<string> => client.invoke<string>("plugin:app|name");

export { fetch, createNativeFetch } from "./http.ts";
export { updater, createUpdater } from "./updater.ts";
export type { AvailableUpdate, DownloadEvent, Updater } from "./updater.ts";
export { relaunch } from "./process.ts";
export { open, save, ask, confirm, message } from "./dialog.ts";
export type {
  DialogFilter,
  OpenDialogOptions,
  SaveDialogOptions,
  MessageOptions,
} from "./dialog.ts";
export { openUrl, openPath, revealItemInDir } from "./opener.ts";
export { sep, joinPath, homeDir, documentDir, downloadDir, resolveDirectory } from "./path.ts";

import { getSession, type Session } from "../../api/auth.ts";
import { apiClient } from "../../api/client.ts";
import {
  ask,
  getCurrentWindow,
  invoke,
  listen,
  open,
  type Invoke,
  type Listen,
} from "../../platform/index.ts";

// The download modal's effects, injected so tests drive the bridge, the service and time.
export interface DownloadDeps {
  invoke: Invoke;
  listen: Listen;
  get: <T>(path: string) => Promise<T>;
  // The signed-in session, cookie or handed-over token alike.
  session: () => Promise<Session | null>;
  post: <T>(path: string, body?: unknown) => Promise<T>;
  ask: (message: string, options: { title: string; kind: "warning" }) => Promise<boolean>;
  confirm: (message: string) => boolean;
  alert: (message: string) => void;
  openFile: (options: {
    multiple: false;
    filters: { name: string; extensions: string[]; executable?: boolean }[];
  }) => Promise<string | string[] | null>;
  window: {
    setFullscreen: (on: boolean) => Promise<void>;
    setAlwaysOnTop: (on: boolean) => Promise<void>;
    setFocus: () => Promise<void>;
  };
  wait: (ms: number) => Promise<void>;
  every: (ms: number, fn: () => void) => () => void;
  now: () => number;
}

export const pageDownloadDeps: DownloadDeps = {
  invoke,
  listen,
  get: (path) => apiClient.get(path),
  session: () => getSession(),
  post: (path, body) => apiClient.post(path, body),
  ask: (message, options) => ask(message, options),
  confirm: (message) => window.confirm(message),
  alert: (message) => window.alert(message),
  openFile: (options) => open(options),
  window: {
    setFullscreen: (on) => getCurrentWindow().setFullscreen(on),
    setAlwaysOnTop: (on) => getCurrentWindow().setAlwaysOnTop(on),
    setFocus: () => getCurrentWindow().setFocus(),
  },
  wait: (ms) => new Promise((r) => setTimeout(r, ms)),
  every: (ms, fn) => {
    const id = setInterval(fn, ms);
    return () => clearInterval(id);
  },
  now: () => Date.now(),
};

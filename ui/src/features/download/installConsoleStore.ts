// The install console lives at application level: leaving the content page mid-install must
// not lose the log (the native side already refuses a second install into the same folder).
import { create, type StoreApi, type UseBoundStore } from "zustand";
import { listen as bridgeListen, type Listen, type ListenPromise } from "../../platform/index.ts";
import {
  INSTALL_EVENTS,
  consoleReducer,
  initialConsoleState,
  openedConsole,
  type ConsoleState,
  type InstallEvent,
} from "./installConsole.ts";

export interface ConsoleInfo {
  hasPatch: boolean;
  hasHotfix: boolean;
  projectName: string;
  versionName: string;
  isManual: boolean;
}

export interface InstallConsoleStore {
  isOpen: boolean;
  info: ConsoleInfo;
  state: ConsoleState;
  // Resolves once every subscription is in place, so the worker's first lines arrive.
  open: (info: ConsoleInfo, listen?: Listen) => Promise<void>;
  close: () => void;
  // Called by "Kapat ve Oyna" before the console closes.
  onFinished: (() => void) | null;
  setOnFinished: (fn: (() => void) | null) => void;
  // Set while the application draws the console itself; the modal then does not.
  appHost: boolean;
  setAppHost: (on: boolean) => void;
}

const NO_INFO: ConsoleInfo = {
  hasPatch: false,
  hasHotfix: false,
  projectName: "",
  versionName: "",
  isManual: false,
};

export function createInstallConsoleStore(
  listen: Listen = bridgeListen,
): UseBoundStore<StoreApi<InstallConsoleStore>> {
  let subscriptions: ListenPromise[] = [];
  // Each opening gets its own generation; events of an older one are dropped.
  let generation = 0;

  return create<InstallConsoleStore>((set, get) => ({
    isOpen: false,
    info: NO_INFO,
    state: initialConsoleState,
    onFinished: null,
    setOnFinished: (fn) => set({ onFinished: fn }),
    appHost: false,
    setAppHost: (on) => set({ appHost: on }),
    open: async (info, via = listen) => {
      for (const s of subscriptions) s.unlisten();
      const mine = ++generation;
      set((s) => ({ isOpen: true, info, state: openedConsole(s.state) }));
      subscriptions = INSTALL_EVENTS.map((event) =>
        via(event, (e) => {
          if (mine !== generation || !get().isOpen) return;
          const next = consoleReducer(get().state, { event, payload: e.payload } as InstallEvent);
          set({ state: next });
        }),
      );
      const waiting = subscriptions;
      await Promise.all(waiting.map((s) => s.catch((err) => console.error(err))));
      // Closed while we waited: a subscription completed late must not stay behind.
      if (mine !== generation || !get().isOpen) for (const s of waiting) s.unlisten();
    },
    close: () => {
      generation++;
      for (const s of subscriptions) s.unlisten();
      subscriptions = [];
      set({ isOpen: false });
    },
  }));
}

export const useInstallConsole = createInstallConsoleStore();

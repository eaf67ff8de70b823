// The cook console at application level. A kitchen job runs on after its console is closed, so
// a job started here stays "running" (its events still followed) until it reports its end;
// opening the console again meanwhile shows that job instead of a fresh start, and the panels
// keep its version marked as cooking.
import { create, type StoreApi, type UseBoundStore } from "zustand";
import { listen as bridgeListen, type ListenPromise } from "../../platform/index.ts";
import {
  KITCHEN_EVENTS,
  MERGE_START_LINE,
  PACKER_START_LINE,
  cookReducer,
  openedCook,
  startCook,
  type CookAction,
  type CookConsoleState,
  type PatchType,
  type StartDeps,
} from "./cookConsole.ts";

export type KitchenEvent = "host-mutfak-log" | "host-mutfak-error" | "host-mutfak-done";
export type Listen = (
  event: KitchenEvent,
  handler: (e: { payload: string }) => void,
) => ListenPromise;

export interface CookTargetInfo {
  projectId: number;
  targetVersionId: number;
  targetVersionName: string;
  patchType: PatchType;
}

export interface CookConsoleStore {
  isOpen: boolean;
  target: CookTargetInfo | null;
  console: CookConsoleState;
  // A job started from the console that has not reported its end.
  running: boolean;
  open: (target: CookTargetInfo, today: string, listen?: Listen) => Promise<void>;
  close: () => void;
  rename: (patchName: string) => void;
  start: (deps: StartDeps) => Promise<void>;
}

export function createCookConsoleStore(
  listen: Listen = bridgeListen,
  now: () => number = () => Date.now(),
): UseBoundStore<StoreApi<CookConsoleStore>> {
  let subscriptions: ListenPromise[] = [];
  let generation = 0;

  const unsubscribe = () => {
    generation++;
    for (const s of subscriptions) s.unlisten();
    subscriptions = [];
  };

  return create<CookConsoleStore>((set, get) => {
    const apply = (action: CookAction) => set((s) => ({ console: cookReducer(s.console, action) }));

    return {
      isOpen: false,
      target: null,
      console: openedCook("MANDATORY_FIX", "", ""),
      running: false,
      open: async (target, today, via = listen) => {
        if (get().running) {
          // The job still runs: show it, whatever was asked for.
          set({ isOpen: true });
          return;
        }
        unsubscribe();
        const mine = generation;
        set({
          isOpen: true,
          target,
          console: openedCook(target.patchType, target.targetVersionName, today),
        });
        subscriptions = KITCHEN_EVENTS.map((event) =>
          via(event, (e) => {
            if (mine !== generation) return;
            apply({ kind: "event", event, payload: e.payload, now: now() });
            if (event === "host-mutfak-done" || event === "host-mutfak-error") {
              set({ running: false });
              // An error event may be one file's failure with the job going on: only the
              // done event surely ends it, so a closed console keeps following until then.
              if (event === "host-mutfak-done" && !get().isOpen) unsubscribe();
            } else if (!get().running && get().console.state === "COOKING") {
              set({ running: true });
            }
          }),
        );
        const waiting = subscriptions;
        await Promise.all(waiting.map((s) => s.catch((err) => console.error(err))));
        if (mine !== generation) for (const s of waiting) s.unlisten();
      },
      close: () => {
        set({ isOpen: false });
        if (!get().running) unsubscribe();
      },
      rename: (patchName) => apply({ kind: "rename", patchName }),
      start: async (deps) => {
        const { target, console: c } = get();
        if (!target || c.state !== "IDLE" || !c.patchName.trim()) return;
        const line = target.patchType === "MERGE" ? MERGE_START_LINE : PACKER_START_LINE;
        apply({ kind: "start", line, now: now() });
        set({ running: true });
        try {
          await startCook(target, c.patchName, deps);
        } catch (error) {
          set({ running: false });
          apply({ kind: "start-failed", error, now: now() });
          if (!get().isOpen) unsubscribe();
        }
      },
    };
  });
}

export const useCookConsole = createCookConsoleStore();

import { useEffect } from "react";
import { create } from "zustand";

// Which long-job consoles (install, sync, kitchen) are open. A reload asked for while one is
// open waits for the last of them to close: reloading would cut the job's log off mid-way.
interface ConsoleState {
  openConsoles: number;
  pendingReload: (() => void) | null;
  // Marks one console open; the answer closes it again (a second call does nothing).
  holdConsole: () => () => void;
  // Runs `reload` now, or once the last open console has closed.
  reloadWhenIdle: (reload: () => void) => void;
}

export const useConsoleStore = create<ConsoleState>((set, get) => ({
  openConsoles: 0,
  pendingReload: null,
  holdConsole: () => {
    set((s) => ({ openConsoles: s.openConsoles + 1 }));
    let held = true;
    return () => {
      if (!held) return;
      held = false;
      const left = get().openConsoles - 1;
      const pending = left === 0 ? get().pendingReload : null;
      set({ openConsoles: left, pendingReload: left === 0 ? null : get().pendingReload });
      pending?.();
    };
  },
  reloadWhenIdle: (reload) => {
    if (get().openConsoles === 0) reload();
    else set({ pendingReload: reload });
  },
}));

// For a console component: holds page reloads back while `open` is true.
export function useConsoleHold(open: boolean): void {
  useEffect(() => {
    if (!open) return;
    return useConsoleStore.getState().holdConsole();
  }, [open]);
}

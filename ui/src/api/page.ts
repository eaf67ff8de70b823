import { useConsoleStore } from "../stores/consoles.ts";

// The page's own effects, behind one object so tests can replace them.
export const page = {
  reload: (): void => window.location.reload(),
};

// A reload the user did not ask for (a rejected session): never while a job console is open.
export function reloadWhenIdle(): void {
  useConsoleStore.getState().reloadWhenIdle(() => page.reload());
}

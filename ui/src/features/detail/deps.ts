import { apiClient } from "../../api/client.ts";
import { invoke } from "../../platform/index.ts";
import type { InstalledStateDeps } from "./installedState.ts";
import type { Random } from "./detail.ts";

// The page's effects, injected so tests drive the bridge, the service, time and chance.
export interface DetailDeps extends InstalledStateDeps {
  random: Random;
  alert: (message: string) => void;
  confirm: (message: string) => boolean;
}

export const pageDetailDeps: DetailDeps = {
  invoke,
  get: (path) => apiClient.get(path),
  now: () => Date.now(),
  random: () => Math.random(),
  alert: (message) => window.alert(message),
  confirm: (message) => window.confirm(message),
};

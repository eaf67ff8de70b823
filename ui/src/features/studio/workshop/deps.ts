// What the workshop and its sync dialog need from the program and the service; tests give
// their own.
import { workshopApi } from "../../../api/workshop.ts";
import { pageMediaEnvironment, type MediaEnvironment } from "../../../api/media.ts";
import { homeDir, invoke, joinPath, listen, open, sep } from "../../../platform/index.ts";
import type { EventName, Events, Invoke } from "../../../platform/commands.ts";

export interface WorkshopDeps {
  invoke: Invoke;
  // Resolves with the function that ends the subscription.
  listen: <E extends EventName>(
    event: E,
    handler: (payload: Events[E]) => void,
  ) => Promise<() => void>;
  pickFolder: (startFolder: string) => Promise<string | null>;
  appToken: () => Promise<string | null>;
  defaultFolder: (projectId: number) => Promise<string>;
  mediaEnvironment: () => MediaEnvironment;
  setTimeout: (fn: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
}

// The product's folder on Windows; elsewhere the same folders under the home folder.
export function defaultWorkspaceFolder(projectId: number, separator: string, home: string) {
  const leaf = `mix_${projectId}`;
  if (separator === "\\") return `C:\\Kavrin\\Projects\\${leaf}`;
  return `${home.replace(/\/+$/, "")}/Kavrin/Projects/${leaf}`;
}

export const pageWorkshopDeps: WorkshopDeps = {
  invoke,
  listen: (event, handler) => listen(event, (e) => handler(e.payload)),
  pickFolder: async (startFolder) => {
    const chosen = await open({
      directory: true,
      multiple: false,
      defaultPath: startFolder,
      title: "Çalışma Dizini Seç",
    });
    return typeof chosen === "string" ? chosen : null;
  },
  appToken: () => workshopApi.appToken(),
  defaultFolder: async (projectId) => {
    const separator = sep();
    if (separator === "\\") return defaultWorkspaceFolder(projectId, separator, "");
    return joinPath(await homeDir(), "Kavrin", "Projects", `mix_${projectId}`);
  },
  mediaEnvironment: pageMediaEnvironment,
  setTimeout: (fn, ms) => window.setTimeout(fn, ms),
  clearTimeout: (handle) => window.clearTimeout(handle as number),
};

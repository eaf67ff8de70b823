// Whether a project's workspace holds its files: the folder saved under the project's slug,
// verified against the current list. Only the latest check decides.
import type { WorkshopDeps } from "./deps.ts";
import type { SyncFile } from "./types.ts";

export const projectSlug = (projectId: number) => `project-${projectId}`;

export type WorkspaceState =
  | { phase: "checking"; savedFolder: string | null }
  | { phase: "synced"; folder: string | null }
  | { phase: "unsynced"; savedFolder: string | null };

// Checks `folder` (or the saved one when none is given) against `files`.
export async function checkWorkspace(
  projectId: number,
  files: SyncFile[],
  deps: Pick<WorkshopDeps, "invoke">,
  folder?: string,
): Promise<WorkspaceState> {
  if (files.length === 0) return { phase: "synced", folder: null };
  let saved: string | null = folder ?? null;
  try {
    if (saved === null) {
      const answer = await deps.invoke("get_saved_game_path", {
        slug: projectSlug(projectId),
      });
      saved = typeof answer === "string" && answer !== "" ? answer : null;
    }
    if (saved === null) return { phase: "unsynced", savedFolder: null };
    const ok = await deps.invoke("verify_sync_status", {
      workspacePath: saved,
      files,
    });
    return ok === true
      ? { phase: "synced", folder: saved }
      : { phase: "unsynced", savedFolder: saved };
  } catch (e) {
    console.error("[MixingWorkshop] Workspace check failed:", e);
    return { phase: "unsynced", savedFolder: saved };
  }
}

// Hands out tickets; an answer counts only while its ticket is the latest.
export function latestOnly() {
  let latest = 0;
  return {
    next: () => ++latest,
    isLatest: (ticket: number) => ticket === latest,
  };
}

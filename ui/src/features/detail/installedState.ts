// What this machine has of a content: the saved game, the packages in its folder, and whether
// a newer version or patches exist for the installed one.
import { highestVersionId } from "./detail.ts";
import { installedProjectId } from "./projectChoice.ts";
import type { Invoke, ManifestInfo } from "../../platform/index.ts";
import type { ContentDetail } from "../../api/contents.ts";
import { checkUpdatesPath } from "../../api/projects.ts";

export interface InstalledState {
  savedPath: string | null;
  installedModTypes: string[];
  // Packages whose last install did not complete: their files may be half placed.
  failedModTypes: string[];
  updateAvailable: boolean;
  versionUpgrade: boolean;
  installedAt: string | null;
}

export const initialInstalledState: InstalledState = {
  savedPath: null,
  installedModTypes: [],
  failedModTypes: [],
  updateAvailable: false,
  versionUpgrade: false,
  installedAt: null,
};

export interface InstalledStateDeps {
  invoke: Invoke;
  get: <T>(path: string) => Promise<T>;
  now: () => number;
}

export const FULL_TR = "FULL_TR";
// The packages a game folder can hold, in the order the native side lists them.
export const MOD_TYPES = [FULL_TR, "VOICE_ONLY_TR", "TEXT_ONLY_TR"] as const;

// Runs the sequence, each step after the previous answer. `apply` receives what each step
// learned; once `isCurrent` turns false (another content or a newer refresh took over), the
// remaining answers are dropped.
export async function loadInstalledState(
  content: Pick<ContentDetail, "slug" | "versions">,
  deps: InstalledStateDeps,
  apply: (patch: Partial<InstalledState>) => void,
  isCurrent: () => boolean = () => true,
): Promise<void> {
  if (!content.slug) return;
  const commit = (patch: Partial<InstalledState>) => {
    if (isCurrent()) apply(patch);
  };

  let path: string | null;
  try {
    path = await deps.invoke("get_saved_game_path", { slug: content.slug });
    if (!isCurrent()) return;
    if (!path) {
      commit({ ...initialInstalledState });
      return;
    }
    commit({ savedPath: path });
    const mods = await deps.invoke("check_installed_mods", { gameExePath: path });
    commit({ installedModTypes: Array.isArray(mods) ? mods : [] });
  } catch (e) {
    console.error("Path load error:", e);
    return;
  }

  try {
    if (!isCurrent()) return;
    // Every package's record, so a broken install of any of them shows; FULL_TR's drives the
    // update check.
    const manifests: Record<string, ManifestInfo | null> = {};
    for (const modType of MOD_TYPES) {
      manifests[modType] = await deps.invoke("get_manifest_info", {
        gameExePath: path,
        modType,
      });
      if (!isCurrent()) return;
    }
    commit({ failedModTypes: MOD_TYPES.filter((t) => manifests[t]?.incomplete === true) });
    const manifest = manifests[FULL_TR];
    if (!isCurrent() || !manifest || !manifest.version_id) return;
    const versionUpgrade = manifest.version_id < highestVersionId(content);
    const projectId = installedProjectId(content, manifest.version_id);
    const installedAt = manifest.installed_at || null;
    let updateAvailable = versionUpgrade;
    if (projectId !== null && installedAt) {
      const answer = await deps.get<{ hasUpdate?: boolean }>(
        checkUpdatesPath(projectId, manifest.version_id, installedAt, deps.now()),
      );
      updateAvailable = versionUpgrade || answer?.hasUpdate === true;
    }
    commit({ versionUpgrade, updateAvailable, installedAt });
  } catch (e) {
    console.error("Update check error:", e);
  }
}

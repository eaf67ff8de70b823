// From "install" to a running install: the chosen filters and the start, joining the game
// search and the install run, with the console opened on the way.
import { useState } from "react";
import { serviceSiteUrl } from "../../api/config.ts";
import { type ContentDetail, listOf } from "../../api/contents.ts";
import type { AppTab } from "../../lib/navigation.ts";
import type { DownloadDeps } from "./deps.ts";
import {
  ALL_FILTERS,
  versionById,
  type InstallFilters,
  type InstallSyncManifest,
} from "./install.ts";
import { useInstallConsole } from "./installConsoleStore.ts";
import { startInstall as runStartInstall, type StartInstallArgs } from "./startInstall.ts";
import type { useGameFolder } from "./useGameFolder.ts";
import { useGameSearch } from "./useGameSearch.ts";
import { useInstallRun } from "./useInstallRun.ts";
import type { useProjectChoice } from "./useProjectChoice.ts";

export interface InstallFlowArgs {
  deps: DownloadDeps;
  content: ContentDetail;
  choice: ReturnType<typeof useProjectChoice>;
  folder: ReturnType<typeof useGameFolder>;
  isLoggedIn: boolean;
  onClose: () => void;
  onNavigate: (tab: AppTab) => void;
  onStatusChange: () => void;
}

export function useInstallFlow(args: InstallFlowArgs) {
  const { deps, content, choice, folder, onStatusChange } = args;
  const [filterState, setFilterState] = useState<InstallFilters>(ALL_FILTERS);
  const run = useInstallRun(deps, folder, onStatusChange);
  const search = useGameSearch(deps, folder.showGame, run);

  const startInstall = (start: StartInstallArgs = {}) =>
    runStartInstall(
      {
        content,
        project: choice.activeProject,
        // the ref, so two quick starts cannot both pass before a render
        isInstalling: run.running.current,
        isManualPackaging: choice.isManualPackaging,
        selectedTargetVersionId: choice.selectedTargetVersionId,
        filterState,
        takeWaitingGame: search.takeWaitingGame,
        onSavedPath: (p) => folder.setSavedPath(p),
        onStarting: async (manifest) => {
          run.begin();
          const target = start.target ?? choice.selectedTargetVersionId;
          await openConsole(content, choice, manifest, target, deps.listen);
        },
        onFailed: () => {
          search.stop();
          run.end();
          useInstallConsole.getState().close();
        },
        readInstalled: (p) => void folder.readInstalled(p),
      },
      {
        invoke: deps.invoke,
        get: deps.get,
        alert: deps.alert,
        wait: deps.wait,
        siteUrl: serviceSiteUrl,
      },
      start,
    );

  const onStartDownload = (filters: InstallFilters, versionId: number) => {
    if (!args.isLoggedIn) {
      args.onClose();
      args.onNavigate("login");
      return;
    }
    const chosen = choice.isManualPackaging ? { ...ALL_FILTERS } : filters;
    setFilterState(chosen);
    const target = versionId || choice.activeProject?.contentVersionId || 0;
    choice.setSelectedTargetVersionId(target);
    if (folder.savedPath) void startInstall({ path: folder.savedPath, target, filters: chosen });
    else search.search();
  };

  return {
    isSearching: search.isSearching,
    cancelSearch: search.cancelSearch,
    detectedGame: search.detectedGame,
    declineGame: search.declineGame,
    startInstall,
    onStartDownload,
    pickManually: search.pickManually,
  };
}

// The install console, told which layers this install has and what it installs.
function openConsole(
  content: ContentDetail,
  choice: InstallFlowArgs["choice"],
  manifest: InstallSyncManifest,
  target: number,
  listen: DownloadDeps["listen"],
) {
  return useInstallConsole.getState().open(
    {
      hasPatch: listOf(manifest.urls?.versionPatches).length > 0,
      hasHotfix: listOf(manifest.urls?.hotfixes).length > 0,
      projectName: choice.activeProject?.name || content.title,
      versionName: versionById(content, target)?.name || "v1.0",
      isManual: choice.isManualPackaging,
    },
    listen,
  );
}

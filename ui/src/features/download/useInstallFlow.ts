// From "install" to a running install: the game search, the found game's prompt, the start and
// the end of the packer, with the console opened on the way.
import { useCallback, useEffect, useRef, useState } from "react";
import { serviceSiteUrl } from "../../api/config.ts";
import { type ContentDetail, listOf } from "../../api/contents.ts";
import type { AppTab } from "../../lib/navigation.ts";
import type { DownloadDeps } from "./deps.ts";
import {
  ALL_FILTERS,
  EXECUTABLE_FILTER,
  pickedGame,
  versionById,
  type GameDetectedPayload,
  type InstallFilters,
  type InstallSyncManifest,
} from "./install.ts";
import { useInstallConsole } from "./installConsoleStore.ts";
import { startInstall as runStartInstall, type StartInstallArgs } from "./startInstall.ts";
import type { useGameFolder } from "./useGameFolder.ts";
import { useGameWatch } from "./useGameWatch.ts";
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
  const [isSearching, setIsSearching] = useState(false);
  const [detectedGame, setDetectedGame] = useState<GameDetectedPayload | null>(null);
  const [isInstalling, setIsInstalling] = useState(false);

  // Event handlers and timers see the latest values through these.
  const { currentPath, readInstalled, showGame } = folder;
  const live = useRef({ detectedGame, isInstalling, currentPath, onStatusChange });
  live.current = { detectedGame, isInstalling, currentPath, onStatusChange };

  // The end of any install.
  useEffect(() => {
    const sub = deps.listen("packer-finished", (e) => {
      setIsInstalling(false);
      if (e.payload === 0) {
        const path = live.current.currentPath;
        if (path) void readInstalled(path);
        live.current.onStatusChange();
      }
    });
    return () => sub.unlisten();
  }, [deps, readInstalled]);

  const found = useCallback(
    (game: GameDetectedPayload) => {
      setDetectedGame(game);
      showGame(game.path);
    },
    [showGame],
  );
  useGameWatch(deps, { isSearching, detectedGame, isInstalling }, live, found);

  const startInstall = (start: StartInstallArgs = {}) =>
    runStartInstall(
      {
        content,
        project: choice.activeProject,
        // the ref, so two quick starts cannot both pass before a render
        isInstalling: live.current.isInstalling,
        isManualPackaging: choice.isManualPackaging,
        selectedTargetVersionId: choice.selectedTargetVersionId,
        filterState,
        takeWaitingGame: () => {
          const taken = live.current.detectedGame;
          live.current.detectedGame = null;
          setIsSearching(false);
          setDetectedGame(null);
          return taken;
        },
        onSavedPath: (p) => folder.setSavedPath(p),
        onStarting: async (manifest) => {
          setIsInstalling(true);
          live.current.isInstalling = true;
          const target = start.target ?? choice.selectedTargetVersionId;
          await openConsole(content, choice, manifest, target, deps.listen);
        },
        onFailed: () => {
          setIsSearching(false);
          setDetectedGame(null);
          setIsInstalling(false);
          live.current.isInstalling = false;
          useInstallConsole.getState().close();
        },
        readInstalled: (p) => void readInstalled(p),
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
    else setIsSearching(true);
  };

  const pickManually = async () => {
    try {
      const chosen = await deps.openFile({ multiple: false, filters: [EXECUTABLE_FILTER] });
      const path = Array.isArray(chosen) ? chosen[0] : chosen;
      if (!path) return;
      const game = pickedGame(path);
      live.current.detectedGame = game;
      found(game);
    } catch (e) {
      console.error("File selection failed", e);
    }
  };

  return {
    isSearching,
    cancelSearch: () => setIsSearching(false),
    detectedGame,
    declineGame: () => {
      live.current.detectedGame = null;
      setDetectedGame(null);
    },
    startInstall,
    onStartDownload,
    pickManually,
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

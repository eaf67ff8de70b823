// Finding the game to install into: the search while the user starts it, a game found that way
// or picked by hand, and the answer to its prompt.
import { useCallback, useRef, useState, type RefObject } from "react";
import type { DownloadDeps } from "./deps.ts";
import { EXECUTABLE_FILTER, pickedGame, type GameDetectedPayload } from "./install.ts";
import { useGameWatch } from "./useGameWatch.ts";

export interface SearchInstall {
  isInstalling: boolean;
  running: RefObject<boolean>;
}

export function useGameSearch(
  deps: DownloadDeps,
  showGame: (path: string) => void,
  install: SearchInstall,
) {
  const [isSearching, setIsSearching] = useState(false);
  const [detectedGame, setDetectedGame] = useState<GameDetectedPayload | null>(null);
  // The detection listener and the start read the waiting game between renders.
  const waiting = useRef(detectedGame);
  waiting.current = detectedGame;

  const found = useCallback(
    (game: GameDetectedPayload) => {
      setDetectedGame(game);
      showGame(game.path);
    },
    [showGame],
  );
  const { isInstalling, running } = install;
  useGameWatch(deps, { isSearching, detectedGame, isInstalling }, { waiting, running }, found);

  const pickManually = async () => {
    try {
      const chosen = await deps.openFile({ multiple: false, filters: [EXECUTABLE_FILTER] });
      const path = Array.isArray(chosen) ? chosen[0] : chosen;
      if (!path) return;
      const game = pickedGame(path);
      waiting.current = game;
      found(game);
    } catch (e) {
      console.error("File selection failed", e);
    }
  };

  return {
    isSearching,
    search: () => setIsSearching(true),
    cancelSearch: () => setIsSearching(false),
    detectedGame,
    declineGame: () => {
      waiting.current = null;
      setDetectedGame(null);
    },
    // The waiting game handed to the start, which ends the search.
    takeWaitingGame: () => {
      const taken = waiting.current;
      waiting.current = null;
      setIsSearching(false);
      setDetectedGame(null);
      return taken;
    },
    // A start that failed ends the search and drops the prompt.
    stop: () => {
      setIsSearching(false);
      setDetectedGame(null);
    },
    pickManually,
  };
}

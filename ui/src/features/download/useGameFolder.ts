// The game this content installs into: its saved path, the one in view, and what is installed there.
import { useCallback, useEffect, useState } from "react";
import { listOf } from "../../api/contents.ts";
import type { DownloadDeps } from "./deps.ts";

export function useGameFolder(
  deps: DownloadDeps,
  isOpen: boolean,
  slug: string,
  onStatusChange: () => void,
) {
  const [savedPath, setSavedPath] = useState<string | null>(null);
  const [currentPath, setCurrentPath] = useState<string | null>(null);
  const [installedModTypes, setInstalledModTypes] = useState<string[]>([]);

  const readInstalled = useCallback(
    async (path: string) => {
      try {
        const types = await deps.invoke("check_installed_mods", { gameExePath: path });
        setInstalledModTypes((held) =>
          JSON.stringify(held) === JSON.stringify(types) ? held : listOf(types),
        );
      } catch (e) {
        console.error("Failed to check installed mods:", e);
      }
    },
    [deps],
  );

  useEffect(() => {
    if (!isOpen || !slug) return;
    let current = true;
    deps
      .invoke("get_saved_game_path", { slug })
      .then((path) => {
        if (!current || !path) return;
        setSavedPath(path);
        setCurrentPath(path);
        void readInstalled(path);
      })
      .catch((e) => console.error("Failed to load saved path:", e));
    return () => {
      current = false;
    };
  }, [isOpen, slug, deps, readInstalled]);

  // The game now in view, found or picked: what it already holds is read at once.
  const showGame = useCallback(
    (path: string) => {
      setCurrentPath(path);
      void readInstalled(path);
    },
    [readInstalled],
  );

  const clearSavedPath = async () => {
    try {
      await deps.invoke("remove_game_path", { slug });
      setSavedPath(null);
      setCurrentPath(null);
      setInstalledModTypes([]);
      onStatusChange();
    } catch (e) {
      console.error("Failed to clear saved path:", e);
    }
  };

  return {
    savedPath,
    setSavedPath,
    currentPath,
    installedModTypes,
    readInstalled,
    showGame,
    clearSavedPath,
  };
}

// Whether an install is running: set as one starts, cleared by the packer's end, which also
// reads the game folder's packages again.
import { useCallback, useEffect, useRef, useState } from "react";
import type { DownloadDeps } from "./deps.ts";
import type { useGameFolder } from "./useGameFolder.ts";

type Folder = Pick<ReturnType<typeof useGameFolder>, "currentPath" | "readInstalled">;

export function useInstallRun(deps: DownloadDeps, folder: Folder, onStatusChange: () => void) {
  const [isInstalling, setIsInstalling] = useState(false);
  // Event handlers, and a second quick start before a render, read this.
  const running = useRef(isInstalling);
  running.current = isInstalling;

  const { currentPath, readInstalled } = folder;
  const latest = useRef({ currentPath, onStatusChange });
  latest.current = { currentPath, onStatusChange };

  // The end of any install.
  useEffect(() => {
    const sub = deps.listen("packer-finished", (e) => {
      setIsInstalling(false);
      if (e.payload === 0) {
        const path = latest.current.currentPath;
        if (path) void readInstalled(path);
        latest.current.onStatusChange();
      }
    });
    return () => sub.unlisten();
  }, [deps, readInstalled]);

  const begin = useCallback(() => {
    setIsInstalling(true);
    running.current = true;
  }, []);
  const end = useCallback(() => {
    setIsInstalling(false);
    running.current = false;
  }, []);

  return { isInstalling, running, begin, end };
}

// While the user is asked to start the game: the detection listener, and the window held in
// front (full screen, on top, focused) while a found game waits for an answer.
import { useEffect, type RefObject } from "react";
import type { DownloadDeps } from "./deps.ts";
import type { GameDetectedPayload } from "./install.ts";

// What the detection listener reads between renders: the game waiting for an answer (which it
// sets on a find) and whether an install has started.
export interface WatchLive {
  waiting: RefObject<GameDetectedPayload | null>;
  running: RefObject<boolean>;
}

export function useGameWatch(
  deps: DownloadDeps,
  watch: { isSearching: boolean; detectedGame: GameDetectedPayload | null; isInstalling: boolean },
  live: WatchLive,
  onFound: (game: GameDetectedPayload) => void,
) {
  const { waiting, running } = live;
  const { isSearching, detectedGame, isInstalling } = watch;
  // A new cycle whenever the search, the waiting game or the install changes.
  useEffect(() => {
    const w = deps.window;
    let ended = false;
    let stopRepeat: (() => void) | null = null;
    const toFront = async () => {
      await w.setFullscreen(true);
      await w.setAlwaysOnTop(true);
      await w.setFocus();
      deps.invoke("force_focus").catch((e) => console.error("force_focus failed:", e));
    };
    if (detectedGame) {
      toFront()
        .then(() => {
          if (ended) return;
          stopRepeat = deps.every(500, () => {
            w.setAlwaysOnTop(true).catch(() => {});
            w.setFocus().catch(() => {});
            deps.invoke("force_focus").catch(() => {});
          });
        })
        .catch((e) => console.error("Window operation failed:", e));
    } else {
      (async () => {
        await w.setFullscreen(false);
        await w.setAlwaysOnTop(false);
      })().catch((e) => console.error("Window operation failed:", e));
    }
    const sub = isSearching
      ? deps.listen("possible-game-detected", (e) => {
          if (ended || waiting.current || running.current) return;
          const game = e.payload as GameDetectedPayload;
          waiting.current = game;
          onFound(game);
          toFront().catch((err) => console.error("Window operation failed:", err));
        })
      : null;
    if (isSearching)
      deps.invoke("start_game_listener").catch((e) => console.error("start_game_listener:", e));
    const idle = !isSearching && !detectedGame;
    return () => {
      ended = true;
      stopRepeat?.();
      // Ends a subscription even when the host has not confirmed it yet.
      sub?.unlisten();
      if (idle) {
        w.setFullscreen(false).catch(() => {});
        w.setAlwaysOnTop(false).catch(() => {});
      }
    };
  }, [isSearching, detectedGame, isInstalling, deps, waiting, running, onFound]);
}

// The workspace sync dialog's data: the folder, the count still to fetch, the sync itself and
// its progress, then the hand-over to the workshop.
import { useEffect, useRef, useState } from "react";
import { pageWorkshopDeps, defaultWorkspaceFolder, type WorkshopDeps } from "./deps.ts";
import {
  COMPLETE_DELAY_MS,
  COMPLETE_WITH_FAILURES_DELAY_MS,
  errorText,
} from "./syncDialogTexts.ts";
import type { SyncFile } from "./types.ts";

export interface WorkspaceSyncArgs {
  projectId: number;
  filesToSync: SyncFile[];
  // Called with the folder and the list that was synced into it.
  onComplete: (folder: string, synced: SyncFile[]) => void;
  // A folder saved for the project before: a re-sync starts there.
  initialFolder?: string | null;
  deps?: WorkshopDeps;
}

interface Progress {
  percent: number;
  message: string;
}

export function useWorkspaceSync({
  projectId,
  filesToSync,
  onComplete,
  initialFolder = null,
  deps = pageWorkshopDeps,
}: WorkspaceSyncArgs) {
  const [folder, setFolder] = useState<string>(initialFolder ?? "");
  const [pending, setPending] = useState<number | null>(null);
  const [syncing, setSyncing] = useState(false);
  const [status, setStatus] = useState("");
  const [percent, setPercent] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const [failures, setFailures] = useState<string[]>([]);
  const completeRef = useRef(onComplete);
  completeRef.current = onComplete;
  const depsRef = useRef(deps);

  useEffect(() => {
    if (initialFolder) return;
    let live = true;
    deps
      .defaultFolder(projectId)
      .catch(() => defaultWorkspaceFolder(projectId, "\\", ""))
      .then((f) => live && setFolder((current) => current || f));
    return () => {
      live = false;
    };
  }, [projectId, initialFolder, deps]);

  // The latest count wins; an older one that answers late is dropped.
  useEffect(() => {
    if (!folder) return;
    let live = true;
    setPending(null);
    deps.invoke("get_pending_sync_files", { workspacePath: folder, files: filesToSync }).then(
      (list) => live && setPending(Array.isArray(list) ? list.length : null),
      (e) => {
        console.error("[WorkspaceSyncDialog] Pending count failed:", e);
        if (live) setPending(null);
      },
    );
    return () => {
      live = false;
    };
  }, [folder, filesToSync, deps]);

  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let live = true;
    deps
      .listen("sync-progress", (payload: Partial<Progress>) => {
        if (typeof payload?.percent === "number") setPercent(payload.percent);
        if (typeof payload?.message === "string" && payload.message !== "")
          setStatus(payload.message);
      })
      .then(
        (stop) => (live ? (unlisten = stop) : stop()),
        () => {},
      );
    return () => {
      live = false;
      unlisten?.();
    };
  }, [deps]);

  const timer = useRef<unknown>(null);
  useEffect(() => () => depsRef.current.clearTimeout(timer.current), []);

  async function chooseFolder() {
    try {
      const chosen = await deps.pickFolder(folder);
      if (chosen) setFolder(chosen);
    } catch (e) {
      console.error("[WorkspaceSyncDialog] Folder picker failed:", e);
    }
  }

  async function start() {
    const files = filesToSync;
    const target = folder;
    setSyncing(true);
    setError(null);
    setFailures([]);
    setPercent(0);
    setStatus("Senkronizasyon başlatılıyor...");
    try {
      setStatus("Kimlik doğrulanıyor...");
      const token = await deps.appToken();
      if (!token) throw "Oturum anahtarı alınamadı. Lütfen tekrar giriş yapın.";
      const failed = await deps.invoke("sync_project_files", {
        workspacePath: target,
        files,
        authToken: token,
      });
      const list = Array.isArray(failed) ? failed.map(String) : [];
      setFailures(list);
      setPercent(100);
      if (list.length > 0) setStatus(`${list.length} dosya atlandı, işlem tamamlanıyor...`);
      else setStatus("Senkronizasyon tamamlandı!");
      timer.current = deps.setTimeout(
        () => completeRef.current(target, files),
        list.length > 0 ? COMPLETE_WITH_FAILURES_DELAY_MS : COMPLETE_DELAY_MS,
      );
    } catch (e) {
      setError(errorText(e));
      setSyncing(false);
    }
  }

  return { folder, pending, syncing, status, percent, error, failures, chooseFolder, start };
}

// Mirrors a project's files into a local folder before the workshop opens.
import { FolderOpen } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { pageWorkshopDeps, defaultWorkspaceFolder, type WorkshopDeps } from "./deps.ts";
import {
  COMPLETE_DELAY_MS,
  COMPLETE_WITH_FAILURES_DELAY_MS,
  errorText,
  syncInfoText,
} from "./syncDialogTexts.ts";
import type { SyncFile } from "./types.ts";
import { Overlay } from "../../../components/Overlay.tsx";

export interface WorkspaceSyncDialogProps {
  projectId: number;
  projectName: string;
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

export function WorkspaceSyncDialog({
  projectId,
  projectName,
  filesToSync,
  onComplete,
  initialFolder = null,
  deps = pageWorkshopDeps,
}: WorkspaceSyncDialogProps) {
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

  return (
    <Overlay
      layer="modal"
      centered
      role="dialog"
      aria-modal="true"
      aria-labelledby="workspace-sync-title"
      className="bg-black/80 p-4 backdrop-blur-sm"
    >
      <div className="flex max-h-full w-full max-w-lg flex-col overflow-hidden rounded-2xl border border-white/10 bg-zinc-900 shadow-2xl">
        <div className="shrink-0 border-b border-white/10 p-5">
          <h2 id="workspace-sync-title" className="text-lg font-black text-white">
            {projectName} Atölyesi Hazırlanıyor
          </h2>
          <p className="mt-1 text-sm text-zinc-400">
            Miksaj performansı için dosyalar bilgisayarınıza senkronize edilecek.
          </p>
        </div>
        <div className="min-h-0 flex-1 space-y-4 overflow-y-auto p-5">
          {error !== null && (
            <div
              role="alert"
              className="rounded-lg border border-red-500/40 bg-red-500/10 p-3 text-sm break-words text-red-300"
            >
              {error}
            </div>
          )}
          {!syncing ? (
            <>
              <div>
                <p className="mb-1 text-xs font-bold tracking-wide text-zinc-400 uppercase">
                  Çalışma Dizini
                </p>
                <div className="flex items-center gap-2">
                  <span
                    data-testid="workspace-folder"
                    className="min-w-0 flex-1 truncate rounded-lg bg-black/40 px-3 py-2 font-mono text-xs text-zinc-200"
                    title={folder}
                  >
                    {folder}
                  </span>
                  <button
                    type="button"
                    onClick={chooseFolder}
                    aria-label="Çalışma dizini seç"
                    title="Çalışma Dizini Seç"
                    className="rounded-lg bg-white/10 p-2 text-zinc-200 hover:bg-white/20"
                  >
                    <FolderOpen className="h-4 w-4" aria-hidden />
                  </button>
                </div>
              </div>
              <div
                data-testid="sync-info"
                className="rounded-lg border border-purple-500/30 bg-purple-500/10 p-3 text-sm text-purple-100"
              >
                {syncInfoText(filesToSync.length, pending)}
              </div>
            </>
          ) : (
            <div className="space-y-2">
              <div className="flex items-baseline justify-between text-sm">
                <span className="font-bold text-zinc-300">Durum</span>
                <span data-testid="sync-percent" className="font-mono text-purple-300">
                  {percent}%
                </span>
              </div>
              <p data-testid="sync-status" className="text-sm break-words text-zinc-200">
                {status}
              </p>
              <div className="h-2 overflow-hidden rounded-full bg-white/10">
                <div
                  className="h-full bg-purple-500 transition-[width]"
                  style={{ width: `${percent}%` }}
                />
              </div>
              {failures.length > 0 && (
                <div className="mt-3 rounded-lg border border-amber-500/30 bg-amber-500/10 p-3">
                  <div className="mb-2 flex items-center justify-between text-xs font-bold text-amber-200">
                    <span>İndirilemeyen Dosyalar ({failures.length})</span>
                    <span>Atlandı</span>
                  </div>
                  <ol className="max-h-40 space-y-1 overflow-y-auto font-mono text-xs text-amber-100">
                    {failures.map((text, i) => (
                      <li key={i} className="break-words">
                        [{i + 1}] {text}
                      </li>
                    ))}
                  </ol>
                </div>
              )}
            </div>
          )}
        </div>
        {!syncing && (
          <div className="shrink-0 border-t border-white/10 p-5">
            <button
              type="button"
              onClick={start}
              disabled={!folder}
              className="w-full rounded-xl bg-purple-600 py-3 text-sm font-black tracking-wide text-white hover:bg-purple-500 disabled:opacity-50"
            >
              SENKRONİZASYONU BAŞLAT
            </button>
          </div>
        )}
      </div>
    </Overlay>
  );
}

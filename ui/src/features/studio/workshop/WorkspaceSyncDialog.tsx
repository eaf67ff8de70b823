// Mirrors a project's files into a local folder before the workshop opens.
import { FolderOpen } from "lucide-react";
import { syncInfoText } from "./syncDialogTexts.ts";
import { useWorkspaceSync, type WorkspaceSyncArgs } from "./useWorkspaceSync.ts";
import { Overlay } from "../../../components/Overlay.tsx";

export interface WorkspaceSyncDialogProps extends WorkspaceSyncArgs {
  projectName: string;
}

export function WorkspaceSyncDialog({ projectName, ...args }: WorkspaceSyncDialogProps) {
  const { folder, pending, syncing, status, percent, error, failures, chooseFolder, start } =
    useWorkspaceSync(args);
  const { filesToSync } = args;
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

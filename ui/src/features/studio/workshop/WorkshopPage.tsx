// The mixing workshop: loads the project's studio data, makes sure its workspace holds the
// files, and lays the panels out.
import { ArrowLeft } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { Spinner } from "../../../components/Spinner.tsx";
import { useStudioStore } from "../../../stores/studio.ts";
import { pageWorkshopDeps, type WorkshopDeps } from "./deps.ts";
import { DockableWorkspace } from "./layout/DockableWorkspace.tsx";
import type { Layout } from "./layout/layoutOps.ts";
import { useWorkshopLayoutStore } from "./layout/layoutStore.ts";
import { buildMixingLines, filterGroups, groupLinesForMixing } from "./mixingLines.ts";
import { WORKSHOP_PANELS, WORKSHOP_PANEL_TITLES } from "./panelRegistry.tsx";
import { buildSyncFileList } from "./syncFiles.ts";
import type {
  CharacterFilter,
  MixingLineGroup,
  StatusFilter,
  SyncFile,
  WorkshopPanelProps,
} from "./types.ts";
import { checkWorkspace, latestOnly, projectSlug, type WorkspaceState } from "./workspaceCheck.ts";
import { WorkspaceSyncDialog } from "./WorkspaceSyncDialog.tsx";
import { WORKSHOP_BAR_HEIGHT, WORKSHOP_TITLE_LEFT, WORKSHOP_TITLE_MAX } from "./workshopBar.ts";

export const WORKSHOP_LAYOUT: Layout = {
  left: {
    panels: ["MIKSAJ_REPLIK_LISTESI"],
    size: 350,
    isVisible: true,
    activePanelId: "MIKSAJ_REPLIK_LISTESI",
  },
  right: {
    panels: ["MIKSAJ_ARACLARI"],
    size: 450,
    isVisible: true,
    activePanelId: "MIKSAJ_ARACLARI",
  },
  bottom: {
    panels: ["REFERANS_SES", "KAYITLI_SES"],
    size: 300,
    isVisible: true,
    activePanelId: "KAYITLI_SES",
  },
  center: { panels: ["VIDEO_OYNATICI"], size: 0, isVisible: true, activePanelId: "VIDEO_OYNATICI" },
};

export interface WorkshopPageProps {
  projectId: number;
  projectName: string;
  // Where "Geri Dön" leads when the studio data cannot be loaded.
  onBack?: () => void;
  deps?: WorkshopDeps;
}

export function WorkshopPage({
  projectId,
  projectName,
  onBack,
  deps = pageWorkshopDeps,
}: WorkshopPageProps) {
  const store = useStudioStore();
  const ready = store.isStudioReady && store.projectId === projectId;

  useEffect(() => {
    void useStudioStore.getState().initStudio(projectId);
    useWorkshopLayoutStore.getState().setLayout(WORKSHOP_LAYOUT);
  }, [projectId]);
  // Closing the workshop closes its pop-outs; their panels go back to their zones.
  useEffect(() => () => useWorkshopLayoutStore.getState().dockAllPoppedOutPanels(), []);

  const sources = useMemo(
    () => ({
      lines: store.allLines,
      assets: store.allAssets,
      characters: store.allCharacters,
      videos: store.allVideos,
      sequences: store.allSequences,
      recordings: store.allRecordings,
    }),
    [
      store.allLines,
      store.allAssets,
      store.allCharacters,
      store.allVideos,
      store.allSequences,
      store.allRecordings,
    ],
  );

  const syncFiles = useMemo<SyncFile[]>(
    () => (ready ? buildSyncFileList(sources, deps.mediaEnvironment()) : []),
    [ready, sources, deps],
  );

  const [workspace, setWorkspace] = useState<WorkspaceState>({
    phase: "checking",
    savedFolder: null,
  });
  const checks = useRef(latestOnly());
  const runCheck = (files: SyncFile[], folder?: string) => {
    const ticket = checks.current.next();
    void checkWorkspace(projectId, files, deps, folder).then((state) => {
      if (checks.current.isLatest(ticket)) setWorkspace(state);
    });
  };
  useEffect(() => {
    if (!ready) {
      checks.current.next(); // an answer for the last project no longer applies
      setWorkspace({ phase: "checking", savedFolder: null });
      return;
    }
    runCheck(syncFiles);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ready, syncFiles]);

  const workspacePath = workspace.phase === "synced" ? workspace.folder : null;
  useEffect(() => {
    if (workspacePath) window.__KAVRIN_WORKSPACE__ = workspacePath;
  }, [workspacePath]);

  const currentFiles = useRef(syncFiles);
  currentFiles.current = syncFiles;
  const onSyncComplete = (folder: string, synced: SyncFile[]) => {
    window.__KAVRIN_WORKSPACE__ = folder;
    checks.current.next(); // a check from before the sync knows nothing of its files
    setWorkspace({ phase: "synced", folder });
    deps.invoke("save_game_path", { slug: projectSlug(projectId), path: folder }).catch(() => {});
    // The list changed while the files were coming (the takes arrived): check it again.
    if (currentFiles.current !== synced) runCheck(currentFiles.current, folder);
  };

  const mixingLines = useMemo(
    () =>
      ready
        ? buildMixingLines(sources, {
            ...deps.mediaEnvironment(),
            workspace: workspacePath ?? undefined,
          })
        : [],
    [ready, sources, workspacePath, deps],
  );
  const allGroups = useMemo(() => groupLinesForMixing(mixingLines), [mixingLines]);
  const [activeCharacterId, setActiveCharacterId] = useState<CharacterFilter>("all");
  const [filterStatus, setFilterStatus] = useState<StatusFilter>("PENDING_MIX");
  const groups = useMemo(
    () => filterGroups(allGroups, activeCharacterId, filterStatus),
    [allGroups, activeCharacterId, filterStatus],
  );
  const [selectedGroupId, setSelectedGroupId] = useState<string | null>(null);
  useEffect(() => {
    if (selectedGroupId === null && groups.length > 0) setSelectedGroupId(groups[0].id);
  }, [groups, selectedGroupId]);
  useEffect(() => setSelectedGroupId(null), [projectId]);
  const selectedGroup = allGroups.find((g) => g.id === selectedGroupId) ?? null;

  const panelProps = useMemo<WorkshopPanelProps>(
    () => ({
      projectId,
      groups,
      selectedGroup,
      setSelectedGroup: (g: MixingLineGroup | null) => setSelectedGroupId(g?.id ?? null),
      selectedLine: selectedGroup?.representativeLine ?? null,
      characters: store.allCharacters,
      activeCharacterId,
      setActiveCharacterId,
      filterStatus,
      setFilterStatus,
      workspacePath,
      isSynced: workspace.phase === "synced",
    }),
    [
      projectId,
      groups,
      selectedGroup,
      store.allCharacters,
      activeCharacterId,
      filterStatus,
      workspacePath,
      workspace.phase,
    ],
  );

  const failed = !ready && store.projectId === projectId ? store.loadError : null;
  if (failed !== null) {
    // The start screen stays, with why and a way back.
    return (
      <div
        data-testid="workshop-load-failed"
        className="flex h-full min-h-screen w-full flex-col items-center justify-center gap-4 bg-zinc-950 px-6 text-center"
      >
        <p role="alert" className="text-sm font-bold text-zinc-200">
          Miksaj Atölyesi açılamadı: {failed}
        </p>
        <p className="text-xs text-zinc-400">
          Bu projenin miksaj verileri yüklenemedi. Proje listesine dönüp tekrar deneyebilirsiniz.
        </p>
        {onBack && (
          <button
            type="button"
            onClick={onBack}
            className="inline-flex items-center gap-2 rounded-full bg-white/5 px-4 py-2 text-sm font-semibold text-white hover:bg-white/10"
          >
            <ArrowLeft className="h-4 w-4" /> Geri Dön
          </button>
        )}
      </div>
    );
  }

  if (!ready || workspace.phase === "checking") {
    return (
      <div className="flex h-full min-h-screen w-full flex-col items-center justify-center gap-4 bg-zinc-950">
        <Spinner className="h-10 w-10" />
        <p className="text-sm font-bold text-zinc-300">Miksaj Atölyesi Başlatılıyor...</p>
      </div>
    );
  }

  return (
    <div
      data-testid="mixing-workshop"
      className="relative flex h-screen w-full flex-col overflow-hidden bg-zinc-950"
    >
      {/* The studio's floating menu button sits at the bar's left end, over nothing of ours;
          toasts appear in the bar's middle. */}
      <header
        data-testid="workshop-bar"
        style={{ height: WORKSHOP_BAR_HEIGHT, paddingLeft: WORKSHOP_TITLE_LEFT }}
        className="flex shrink-0 items-center border-b border-white/10 bg-zinc-900 pr-3"
      >
        <h1
          style={{ maxWidth: WORKSHOP_TITLE_MAX }}
          className="truncate text-sm font-bold text-zinc-200"
        >
          Miksaj Atölyesi <span className="font-normal text-zinc-400">· {projectName}</span>
        </h1>
      </header>
      <div className="min-h-0 flex-1">
        <DockableWorkspace
          panelMap={WORKSHOP_PANELS}
          panelTitles={WORKSHOP_PANEL_TITLES}
          panelProps={panelProps}
        />
      </div>
      {workspace.phase === "unsynced" && (
        <WorkspaceSyncDialog
          key={workspace.savedFolder ?? ""}
          projectId={projectId}
          projectName={projectName}
          filesToSync={syncFiles}
          onComplete={onSyncComplete}
          initialFolder={workspace.savedFolder}
          deps={deps}
        />
      )}
    </div>
  );
}

// The name the team studio uses.
export const MixingWorkshop = WorkshopPage;

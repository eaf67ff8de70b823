// One project's body in the download modal: install, the kitchen's panels, stats, media, cast.
import { Loader2 } from "lucide-react";
import { type ContentDetail, listOf } from "../../api/contents.ts";
import type { LocalizationProject, ProjectStats } from "../../api/projects.ts";
import type { DownloadDeps } from "./deps.ts";
import type { InstallFilters } from "./install.ts";
import { InstallPanel } from "./InstallPanel.tsx";
import { HotfixEnginePanel, VersionBuildPanel } from "./KitchenPanels.tsx";
import { showKitchenPanels } from "./kitchenPanels.ts";
import {
  CastPanel,
  CommunityPlaceholder,
  ProjectMediaPanel,
  ProjectStatsPanel,
} from "./ModalSections.tsx";
import type { useCookTarget } from "./useCookTarget.ts";
import type { useGameFolder } from "./useGameFolder.ts";
import type { useProjectChoice } from "./useProjectChoice.ts";

const ZERO_STATS: ProjectStats = {
  translatedLines: 0,
  totalLines: 0,
  recordedLines: 0,
  recordableLines: 0,
  mixedLines: 0,
};

export interface ProjectViewProps {
  content: ContentDetail;
  project: LocalizationProject;
  choice: ReturnType<typeof useProjectChoice>;
  folder: ReturnType<typeof useGameFolder>;
  cook: ReturnType<typeof useCookTarget>;
  viewer: { isAdmin: boolean; isLoading: boolean; openings: number };
  isTeamMember: boolean;
  onStartDownload: (filters: InstallFilters, versionId: number) => void;
  onStatusChange: () => void;
  deps: DownloadDeps;
}

export function ProjectView(props: ProjectViewProps) {
  const { content, project, choice, folder, cook, viewer, isTeamMember, deps } = props;
  return (
    <div className="space-y-6 p-6">
      <InstallPanel
        project={project}
        installedModTypes={folder.installedModTypes}
        selectedTargetVersionId={choice.selectedTargetVersionId}
        availableVersions={choice.availableVersions}
        onVersionChange={choice.setSelectedTargetVersionId}
        contentVersions={listOf(content.versions)}
        savedPath={folder.savedPath}
        onClearPath={() => void folder.clearSavedPath()}
        onStatusChange={props.onStatusChange}
        isTeamMember={isTeamMember}
        isAdmin={viewer.isAdmin}
        isLoading={viewer.isLoading}
        isManualPackaging={choice.isManualPackaging}
        onStartDownload={props.onStartDownload}
        deps={deps}
      />
      {showKitchenPanels(choice.isManualPackaging, viewer.isAdmin, isTeamMember) && (
        <>
          {cook.running && !cook.cook.open && <CookRunningNotice onOpen={cook.reopen} />}
          <HotfixEnginePanel
            content={content}
            project={project}
            selectedTargetVersionId={choice.selectedTargetVersionId}
            busy={cook.busy}
            onCook={cook.openCook}
            alert={deps.alert}
          />
          <VersionBuildPanel
            content={content}
            project={project}
            cookingVersionId={cook.cookingVersionId}
            busy={cook.busy}
            onCook={cook.openCook}
          />
        </>
      )}
      {/* Only the stats panel starts over with each opening. */}
      <ProjectStatsPanel
        key={viewer.openings}
        projectId={project.id}
        initialStats={project.statsSnapshot?.stats ?? ZERO_STATS}
      />
      <ProjectMediaPanel
        screenshots={listOf(content.screenshots)}
        movies={listOf(content.movies)}
      />
      <CastPanel
        assignments={listOf(project.assignments)}
        totalCount={project._count?.assignments ?? 0}
      />
      <CommunityPlaceholder />
    </div>
  );
}

function CookRunningNotice({ onOpen }: { onOpen: () => void }) {
  return (
    <div
      data-testid="cook-running"
      className="flex items-center justify-between gap-3 rounded-xl border border-cyan-500/40 bg-cyan-950/30 px-4 py-3 text-sm text-cyan-100"
    >
      <span className="flex items-center gap-2">
        <Loader2 size={16} className="animate-spin" /> Bir derleme sürüyor.
      </span>
      <button
        type="button"
        onClick={onOpen}
        className="rounded-lg bg-cyan-600 px-3 py-1.5 text-xs font-bold text-white hover:bg-cyan-500"
      >
        Konsolu Aç
      </button>
    </div>
  );
}

import clsx from "clsx";
import { AnimatePresence, motion } from "motion/react";
import { useState } from "react";
import { apiBaseUrl } from "../../api/config.ts";
import { type ContentDetail, listOf } from "../../api/contents.ts";
import type { AppTab } from "../../lib/navigation.ts";
import { pageDownloadDeps, type DownloadDeps } from "./deps.ts";
import { GameDetectedPrompt, GameSearchOverlay } from "./GamePrompts.tsx";
import { InstallConsoleHost } from "./InstallProgressModal.tsx";
import { KitchenCookModal } from "./KitchenCookModal.tsx";
import { DownloadModalFooter, DownloadModalHeader } from "./ModalSections.tsx";
import { ProjectView } from "./ProjectView.tsx";
import { ProposalForm } from "./ProposalForm.tsx";
import { useCookTarget } from "./useCookTarget.ts";
import { useGameFolder } from "./useGameFolder.ts";
import { useInstallFlow } from "./useInstallFlow.ts";
import { useProjectChoice } from "./useProjectChoice.ts";
import { useViewer } from "./useViewer.ts";
import { Overlay } from "../../components/Overlay.tsx";

export interface DownloadModalProps {
  isOpen: boolean;
  onClose: () => void;
  content: ContentDetail;
  onNavigate: (tab: AppTab) => void;
  isLoggedIn: boolean;
  onStatusChange: () => void;
  deps?: DownloadDeps;
}

export function DownloadModal(props: DownloadModalProps) {
  const { isOpen, onClose, content, isLoggedIn, onStatusChange } = props;
  const deps = props.deps ?? pageDownloadDeps;

  const viewer = useViewer(deps, isOpen, content.slug);
  const folder = useGameFolder(deps, isOpen, content.slug, onStatusChange);
  const choice = useProjectChoice(content, isOpen);
  const flow = useInstallFlow({ ...props, deps, choice, folder });
  const cook = useCookTarget();
  const [isFavorite, setIsFavorite] = useState(false);
  const [isSaved, setIsSaved] = useState(false);

  const { activeProject } = choice;
  const isTeamMember =
    isLoggedIn &&
    viewer.userTeams.length > 0 &&
    activeProject?.teamId !== undefined &&
    viewer.userTeams.some((t) => t.id === activeProject.teamId);

  return (
    <>
      <AnimatePresence>
        {isOpen && (
          <Overlay layer="modal" centered fade className="p-4">
            <div
              data-testid="download-backdrop"
              className="absolute inset-0 bg-black/80 backdrop-blur-md"
              onClick={onClose}
            />
            <ModalDialog
              {...props}
              deps={deps}
              parts={{ viewer, folder, choice, flow, cook }}
              isTeamMember={isTeamMember}
              marks={{ isFavorite, setIsFavorite, isSaved, setIsSaved }}
            />
          </Overlay>
        )}
      </AnimatePresence>
      {isOpen && flow.detectedGame && (
        <GameDetectedPrompt
          game={flow.detectedGame}
          onNo={flow.declineGame}
          onYes={() => void flow.startInstall()}
        />
      )}
      <InstallConsoleHost />
      <KitchenCookModal
        isOpen={cook.cook.open}
        onClose={cook.close}
        onFinished={() => {
          cook.close();
          onStatusChange();
        }}
        projectId={activeProject?.id ?? 0}
        targetVersionId={cook.cook.versionId}
        targetVersionName={cook.cook.versionName}
        patchType={cook.cook.patchType}
        start={{ get: deps.get, post: deps.post, invoke: deps.invoke, apiUrl: apiBaseUrl }}
        confirm={deps.confirm}
      />
    </>
  );
}

interface ModalDialogProps extends DownloadModalProps {
  deps: DownloadDeps;
  parts: {
    viewer: ReturnType<typeof useViewer>;
    folder: ReturnType<typeof useGameFolder>;
    choice: ReturnType<typeof useProjectChoice>;
    flow: ReturnType<typeof useInstallFlow>;
    cook: ReturnType<typeof useCookTarget>;
  };
  isTeamMember: boolean;
  marks: {
    isFavorite: boolean;
    setIsFavorite: (on: boolean) => void;
    isSaved: boolean;
    setIsSaved: (on: boolean) => void;
  };
}

// The dialog itself: header with the project tabs, the search overlay, the body and the footer.
function ModalDialog(props: ModalDialogProps) {
  const { content, onClose, onStatusChange, deps, isTeamMember, marks } = props;
  const { viewer, folder, choice, flow, cook } = props.parts;
  const { activeProject, isCreating } = choice;
  const showView = !isCreating && activeProject;
  const viewKey = isCreating ? "form" : `project-${activeProject?.id ?? "none"}`;
  return (
    <motion.div
      role="dialog"
      aria-label={content.title}
      initial={{ scale: 0.95, opacity: 0 }}
      animate={{ scale: 1, opacity: 1 }}
      className={clsx(
        "relative flex max-h-[95vh] w-full max-w-[1024px] flex-col overflow-hidden rounded-3xl border bg-kavrin-medium",
        flow.isSearching
          ? "border-kavrin-purple-bright shadow-[0_0_40px_rgba(139,78,255,0.5)]"
          : "border-white/10",
      )}
    >
      <DownloadModalHeader
        title={content.title}
        activeProject={activeProject}
        downloadableProjects={choice.projects}
        activeTabIndex={choice.activeTabIndex}
        setActiveTabIndex={choice.chooseTab}
        isCreating={isCreating}
        setIsCreating={choice.setIsCreating}
        {...marks}
        onClose={onClose}
      />
      <div className="relative flex min-h-0 flex-1 flex-col">
        {flow.isSearching && !flow.detectedGame && (
          <GameSearchOverlay onPick={() => void flow.pickManually()} onCancel={flow.cancelSearch} />
        )}
        <div className="min-h-0 flex-1 overflow-y-auto">
          {/* Each view is drawn at once: waiting for the last one's exit and fading
              the next one in left an empty box for seconds on a slow machine. */}
          <div key={viewKey}>
            {isCreating ? (
              <ProposalForm
                content={content}
                userTeams={viewer.userTeams}
                isLoading={viewer.isLoading}
                onCancel={() => choice.setIsCreating(false)}
                onSuccess={() => {
                  choice.setIsCreating(false);
                  onClose();
                }}
                deps={deps}
              />
            ) : showView ? (
              <ProjectView
                content={content}
                project={activeProject}
                choice={choice}
                folder={folder}
                cook={cook}
                viewer={viewer}
                isTeamMember={isTeamMember}
                onStartDownload={flow.onStartDownload}
                onStatusChange={onStatusChange}
                deps={deps}
              />
            ) : null}
          </div>
        </div>
        {showView && (
          <DownloadModalFooter
            team={activeProject.team}
            version={listOf(activeProject.packages)[0]?.version || "1.0"}
          />
        )}
      </div>
    </motion.div>
  );
}

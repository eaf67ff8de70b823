import { useCallback, useEffect, useState } from "react";
import type { TeamRecord } from "../../api/teams.ts";
import { useStudioStore } from "../../stores/studio.ts";
import { StudioAnalytics } from "./analytics/StudioAnalytics.tsx";
import { StudioDashboard } from "./dashboard/StudioDashboard.tsx";
import { navLinks } from "./navLinks.ts";
import { StudioProjectsPage } from "./projects/StudioProjectsPage.tsx";
import { StudioLayout } from "./StudioLayout.tsx";
import {
  openWorkshop,
  sidebarModeFor,
  type SidebarMode,
  type StudioView,
  type WorkshopTarget,
} from "./studio.ts";
import { WorkshopPage } from "./workshop/WorkshopPage.tsx";
import { WorkshopComingSoon } from "./WorkshopComingSoon.tsx";

function NotReady({ view }: { view: StudioView }) {
  const link = navLinks.find((l) => l.id === view);
  const Icon = link?.icon;
  return (
    <div
      data-testid="studio-not-ready"
      className="flex min-h-[50vh] flex-col items-center justify-center gap-3 text-center"
    >
      <span className="flex h-16 w-16 items-center justify-center rounded-full bg-white/5">
        {Icon && <Icon className="h-7 w-7 text-purple-300" />}
      </span>
      <h2 className="text-2xl font-black text-white">Henüz Hazır Değil</h2>
      <p className="text-sm text-kavrin-text-dark">Bu bölüm çok yakında Hub'a eklenecek.</p>
    </div>
  );
}

export function TeamStudio({ team }: { team: TeamRecord }) {
  const [activeTab, setActiveTab] = useState<StudioView>("dashboard");
  const [navMode, setNavMode] = useState<SidebarMode>("expanded");
  const [target, setTarget] = useState<WorkshopTarget | null>(null);
  const setWorkshopMode = useStudioStore((s) => s.setWorkshopMode);

  useEffect(() => {
    setNavMode(sidebarModeFor(activeTab));
    setWorkshopMode(activeTab === "mixing");
  }, [activeTab, setWorkshopMode]);

  // Leaving the studio from the workshop must bring the frame's header back.
  useEffect(() => () => setWorkshopMode(false), [setWorkshopMode]);

  const onNavigateToWorkshop = useCallback((name: string, url: string) => {
    const { view, target } = openWorkshop(name, url);
    setTarget(target);
    setActiveTab(view);
  }, []);

  let view;
  switch (activeTab) {
    case "dashboard":
      view = <StudioDashboard teamId={team.id} />;
      break;
    case "analytics":
      view = <StudioAnalytics teamId={team.id} />;
      break;
    case "projects":
      view = (
        <StudioProjectsPage
          teamId={team.id}
          initialProjects={team.projects ?? undefined}
          onNavigateToWorkshop={onNavigateToWorkshop}
        />
      );
      break;
    case "mixing":
      view =
        target?.projectId !== undefined ? (
          <WorkshopPage
            projectId={target.projectId}
            projectName={target.name}
            onBack={() => setActiveTab("projects")}
          />
        ) : null;
      break;
    case "workshop-coming-soon":
      view = (
        <WorkshopComingSoon
          workshopName={target?.name ?? ""}
          websiteUrl={target?.url ?? ""}
          onBack={() => setActiveTab("projects")}
        />
      );
      break;
    default:
      view = <NotReady view={activeTab} />;
  }

  return (
    <StudioLayout
      team={team}
      navLinks={navLinks}
      activeTab={activeTab}
      setActiveTab={setActiveTab}
      navMode={navMode}
      setNavMode={setNavMode}
    >
      {view}
    </StudioLayout>
  );
}

import clsx from "clsx";
import { AnimatePresence, motion } from "motion/react";
import type { ReactNode } from "react";
import type { TeamRecord } from "../../api/teams.ts";
import type { StudioNavLink } from "./navLinks.ts";
import { StudioSidebar } from "./StudioSidebar.tsx";
import { SIDEBAR_WIDTHS, type SidebarMode, type StudioSection, type StudioView } from "./studio.ts";

export interface StudioLayoutProps {
  team: TeamRecord;
  navLinks: StudioNavLink[];
  activeTab: StudioView;
  setActiveTab: (tab: StudioSection) => void;
  navMode: SidebarMode;
  setNavMode: (mode: SidebarMode) => void;
  children: ReactNode;
}

export function StudioLayout({
  team,
  navLinks,
  activeTab,
  setActiveTab,
  navMode,
  setNavMode,
  children,
}: StudioLayoutProps) {
  const fill = activeTab === "mixing";
  return (
    <div data-testid="team-studio" data-view={activeTab} className="h-full bg-kavrin-dark">
      <StudioSidebar
        team={team}
        navLinks={navLinks}
        activeTab={activeTab}
        setActiveTab={setActiveTab}
        mode={navMode}
        setMode={setNavMode}
      />
      <motion.main
        initial={false}
        animate={{ marginLeft: SIDEBAR_WIDTHS[navMode] }}
        transition={{ type: "spring", stiffness: 300, damping: 30 }}
        className={clsx("h-full", fill ? "overflow-hidden" : "overflow-y-auto")}
      >
        <AnimatePresence mode="wait">
          <motion.div
            key={activeTab}
            initial={{ opacity: 0, y: 10 }}
            animate={{ opacity: 1, y: 0 }}
            transition={{ duration: 0.2 }}
            className={clsx(fill ? "h-full" : "px-6 py-8 sm:px-10 lg:px-12")}
          >
            {children}
          </motion.div>
        </AnimatePresence>
      </motion.main>
    </div>
  );
}

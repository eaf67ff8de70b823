import clsx from "clsx";
import { AnimatePresence, motion } from "motion/react";
import { useEffect, useRef, type ReactNode } from "react";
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
  // Every view opens at its top, not where the last one was scrolled to.
  const main = useRef<HTMLElement>(null);
  useEffect(() => {
    main.current?.scrollTo?.({ top: 0 });
  }, [activeTab]);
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
        ref={main}
        initial={false}
        animate={{ marginLeft: SIDEBAR_WIDTHS[navMode] }}
        transition={{ type: "spring", stiffness: 300, damping: 30 }}
        // A band as high as the frame's pull-tab, which scrolling content never passes under.
        className={clsx(
          "h-full",
          fill
            ? "overflow-hidden"
            : "box-border overflow-y-auto border-t-[28px] border-kavrin-dark",
        )}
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

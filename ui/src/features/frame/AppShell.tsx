import clsx from "clsx";
import type { ReactNode } from "react";
import { useStudioStore } from "../../stores/studio.ts";
import { HeaderSwitcher } from "./HeaderSwitcher.tsx";
import type { AppTab } from "../../lib/navigation.ts";

interface AppShellProps {
  tab: string;
  onTabChange: (tab: AppTab) => void;
  isLoggedIn: boolean;
  onNavigateToDetail: (slug: string) => void;
  onNavigateToTeam: (slug: string) => void;
  onNavigateToProfile: (username: string) => void;
  onNavigateToStudio: (slug: string) => void;
  children: ReactNode;
}

export function AppShell({ children, ...header }: AppShellProps) {
  const isWorkshopMode = useStudioStore((s) => s.isWorkshopMode);
  const fullHeight = isWorkshopMode || header.tab === "studio";
  return (
    <div className="min-h-screen bg-kavrin-dark text-kavrin-text-light">
      {!isWorkshopMode && <HeaderSwitcher {...header} />}
      <main className={clsx(fullHeight ? "h-screen" : "min-h-screen pt-20 pb-8")}>{children}</main>
    </div>
  );
}

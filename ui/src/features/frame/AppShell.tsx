import clsx from "clsx";
import type { ReactNode } from "react";
import { useStudioStore } from "../../stores/studio.ts";
import { HeaderSwitcher } from "./HeaderSwitcher.tsx";

interface AppShellProps {
  tab: string;
  isLoggedIn: boolean;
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

import clsx from "clsx";
import { AnimatePresence, motion } from "motion/react";
import { ChevronsLeftRight, Menu, Minimize2, X, type LucideIcon } from "lucide-react";
import { useState } from "react";
import { cdnUrl } from "../../api/media.ts";
import type { TeamRecord } from "../../api/teams.ts";
import type { StudioNavLink } from "./navLinks.ts";
import { StorageMeter } from "./StorageMeter.tsx";
import {
  initialOf,
  nextSidebarMode,
  SIDEBAR_WIDTHS,
  type SidebarMode,
  type StudioSection,
  type StudioView,
} from "./studio.ts";
import { Overlay } from "../../components/Overlay.tsx";

const SPRING = { type: "spring" as const, stiffness: 300, damping: 30 };

export function StudioNavItem({
  active,
  onClick,
  label,
  icon: Icon,
  mode,
}: {
  active: boolean;
  onClick: () => void;
  label: string;
  icon: LucideIcon;
  mode: SidebarMode;
}) {
  return (
    <button
      type="button"
      onClick={onClick}
      aria-label={label}
      aria-current={active ? "page" : undefined}
      data-testid="studio-nav-item"
      className={clsx(
        "group relative flex w-full items-center gap-3 rounded-xl px-3 py-2.5 text-sm font-semibold transition-colors",
        mode === "compact" && "justify-center",
        active ? "text-white" : "text-kavrin-text-dark hover:bg-white/5 hover:text-white",
      )}
    >
      {active && (
        <motion.span
          layoutId="studio-nav-pill"
          transition={SPRING}
          className="absolute inset-0 rounded-xl bg-kavrin-purple-bright"
        />
      )}
      <Icon className="relative h-5 w-5 shrink-0" />
      {mode !== "compact" && <span className="relative truncate">{label}</span>}
      {mode === "compact" && (
        <span className="pointer-events-none absolute left-full z-50 ml-3 hidden rounded-md bg-black/90 px-2 py-1 text-xs whitespace-nowrap text-white group-hover:block">
          {label}
        </span>
      )}
    </button>
  );
}

function TeamBadge({ team, expanded }: { team: TeamRecord; expanded: boolean }) {
  return (
    <div className="flex items-center gap-3">
      <span className="flex h-11 w-11 shrink-0 items-center justify-center overflow-hidden rounded-xl bg-white/5 text-lg font-black text-white">
        {team.logoUrl ? (
          <img src={cdnUrl(team.logoUrl)} alt={team.name} className="h-full w-full object-cover" />
        ) : (
          initialOf(team.name)
        )}
      </span>
      {expanded && (
        <span className="min-w-0">
          <span className="block truncate text-sm font-bold text-white">{team.name}</span>
          <span className="flex gap-1.5 text-[10px] font-bold">
            <span className="rounded bg-white/10 px-1.5 text-white/70">Stüdyo</span>
            <span className="rounded bg-kavrin-purple-bright/30 px-1.5 text-purple-200">BETA</span>
          </span>
        </span>
      )}
    </div>
  );
}

export interface StudioSidebarProps {
  team: TeamRecord;
  navLinks: StudioNavLink[];
  activeTab: StudioView;
  setActiveTab: (tab: StudioSection) => void;
  mode: SidebarMode;
  setMode: (mode: SidebarMode) => void;
}

function MinimalDrawer({
  team,
  navLinks,
  activeTab,
  setActiveTab,
}: Omit<StudioSidebarProps, "mode" | "setMode">) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button
        type="button"
        aria-label="Stüdyo Menüsü"
        onClick={() => setOpen(true)}
        className="fixed top-4 left-4 z-40 flex h-11 w-11 items-center justify-center rounded-full bg-black/60 text-white shadow-lg backdrop-blur hover:bg-black/80"
      >
        <Menu className="h-5 w-5" />
      </button>
      <AnimatePresence>
        {open && (
          <>
            <Overlay
              layer="shade"
              fade
              key="shade"
              data-testid="studio-drawer-shade"
              onClick={() => setOpen(false)}
              className="bg-black/60"
            />
            <motion.aside
              key="drawer"
              data-testid="studio-drawer"
              initial={{ x: -288 }}
              animate={{ x: 0 }}
              exit={{ x: -288 }}
              transition={SPRING}
              className="fixed inset-y-0 left-0 z-50 flex w-72 flex-col gap-4 bg-kavrin-medium p-4"
            >
              <div className="flex items-start justify-between">
                <div>
                  <div className="font-bold text-white">{team.name}</div>
                  <div className="text-xs text-kavrin-text-dark">Stüdyo Menüsü</div>
                </div>
                <button
                  type="button"
                  aria-label="Kapat"
                  onClick={() => setOpen(false)}
                  className="text-white/70 hover:text-white"
                >
                  <X className="h-5 w-5" />
                </button>
              </div>
              <nav className="flex flex-col gap-1">
                {navLinks.map((link) => (
                  <StudioNavItem
                    key={link.id}
                    active={activeTab === link.id}
                    label={link.label}
                    icon={link.icon}
                    mode="expanded"
                    onClick={() => {
                      setOpen(false);
                      setActiveTab(link.id);
                    }}
                  />
                ))}
              </nav>
            </motion.aside>
          </>
        )}
      </AnimatePresence>
    </>
  );
}

export function StudioSidebar(props: StudioSidebarProps) {
  const { team, navLinks, activeTab, setActiveTab, mode, setMode } = props;
  if (mode === "minimal") return <MinimalDrawer {...props} />;
  const expanded = mode === "expanded";
  return (
    <motion.aside
      data-testid="studio-sidebar"
      data-mode={mode}
      initial={false}
      animate={{ width: SIDEBAR_WIDTHS[mode] }}
      transition={SPRING}
      // The compact bar's hover labels reach past its edge; only the wide bar clips its text.
      className={clsx(
        "fixed inset-y-0 left-0 z-30 flex flex-col gap-6 border-r border-white/5 bg-kavrin-medium p-4",
        expanded ? "overflow-hidden" : "overflow-visible",
      )}
    >
      <TeamBadge team={team} expanded={expanded} />
      <nav className="flex flex-col gap-1">
        {navLinks.map((link) => (
          <StudioNavItem
            key={link.id}
            active={activeTab === link.id}
            label={link.label}
            icon={link.icon}
            mode={mode}
            onClick={() => setActiveTab(link.id)}
          />
        ))}
      </nav>
      <div className="mt-auto flex flex-col gap-3">
        <div className={clsx("flex gap-2", !expanded && "flex-col items-center")}>
          <button
            type="button"
            title="Minimal Görünüm"
            aria-label="Minimal Görünüm"
            onClick={() => setMode("minimal")}
            className="flex h-9 w-9 items-center justify-center rounded-lg bg-white/5 text-white/70 hover:text-white"
          >
            <Minimize2 className="h-4 w-4" />
          </button>
          <button
            type="button"
            title="Genişlet/Daralt"
            aria-label="Genişlet/Daralt"
            onClick={() => setMode(nextSidebarMode(mode))}
            className="flex h-9 w-9 items-center justify-center rounded-lg bg-white/5 text-white/70 hover:text-white"
          >
            <ChevronsLeftRight className="h-4 w-4" />
          </button>
        </div>
        {expanded && (team.storages ?? []).map((s) => <StorageMeter key={s.id} storage={s} />)}
      </div>
    </motion.aside>
  );
}

import clsx from "clsx";
import { AudioLines, ListMusic, Mic, Video } from "lucide-react";
import type { ComponentType } from "react";
import type { DockableWorkspaceProps } from "./types.ts";
import { useWorkshopLayoutStore } from "./layoutStore.ts";

export interface MobilePanelTab {
  id: string;
  label: string;
  icon: ComponentType<{ className?: string }>;
  // The workshop's own panel ids a tab also stands for.
  aliases: string[];
}

export const MOBILE_PANEL_TABS: MobilePanelTab[] = [
  { id: "VIDEO_OYNATICI", label: "Video", icon: Video, aliases: [] },
  { id: "REPLIK_LISTESI", label: "Replikler", icon: ListMusic, aliases: ["MIKSAJ_REPLIK_LISTESI"] },
  { id: "KAYIT_PANELI", label: "Kayıt", icon: Mic, aliases: ["KAYITLI_SES"] },
  { id: "REFERANS_PANELI", label: "Referans", icon: AudioLines, aliases: ["REFERANS_SES"] },
];

// The panel of the map a tab shows, or null when the map has none for it.
export function panelOfTab(tab: MobilePanelTab, panelMap: Record<string, unknown>): string | null {
  return [tab.id, ...tab.aliases].find((id) => panelMap[id]) ?? null;
}

export function MobileWorkspace<P extends object>({
  panelMap,
  panelProps,
}: DockableWorkspaceProps<P>) {
  const mobileActivePanel = useWorkshopLayoutStore((s) => s.mobileActivePanel);
  const setMobileActivePanel = useWorkshopLayoutStore((s) => s.setMobileActivePanel);
  const Video = panelMap.VIDEO_OYNATICI;
  const tabs = MOBILE_PANEL_TABS.slice(1)
    .map((tab) => ({ tab, panelId: panelOfTab(tab, panelMap) }))
    .filter((t): t is { tab: MobilePanelTab; panelId: string } => t.panelId !== null);
  const shown = tabs.find((t) => t.tab.id === mobileActivePanel) ?? tabs[0];

  return (
    <div data-testid="mobile-workspace" className="flex h-full w-full flex-col bg-zinc-950">
      {Video && (
        <div className="h-[40vh] shrink-0 border-b border-white/10" data-panel="VIDEO_OYNATICI">
          <Video {...panelProps} />
        </div>
      )}
      <div className="relative min-h-0 flex-1">
        {tabs.map(({ tab, panelId }) => {
          const Panel = panelMap[panelId];
          const visible = tab === shown?.tab;
          return (
            <div
              key={tab.id}
              data-panel={panelId}
              aria-hidden={!visible}
              className={clsx("absolute inset-0 overflow-auto", visible ? "visible" : "invisible")}
            >
              <Panel {...panelProps} />
            </div>
          );
        })}
      </div>
      <nav className="flex h-14 shrink-0 border-t border-white/10 bg-zinc-900">
        {tabs.map(({ tab }) => {
          const Icon = tab.icon;
          const active = tab === shown?.tab;
          return (
            <button
              key={tab.id}
              type="button"
              aria-pressed={active}
              onClick={() => setMobileActivePanel(tab.id)}
              className={clsx(
                "flex flex-1 flex-col items-center justify-center gap-0.5 text-[11px] font-bold",
                active ? "text-purple-300" : "text-zinc-400",
              )}
            >
              <Icon className="h-5 w-5" />
              {tab.label}
            </button>
          );
        })}
      </nav>
    </div>
  );
}

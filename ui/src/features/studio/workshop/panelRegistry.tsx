// The workshop's panels by id, with the titles their headers and tabs show. The panels
// themselves live in panels/; until one is there, a placeholder names it.
import type { ComponentType } from "react";
import type { WorkshopPanelProps } from "./types.ts";

export const WORKSHOP_PANEL_IDS = [
  "MIKSAJ_REPLIK_LISTESI",
  "VIDEO_OYNATICI",
  "REFERANS_SES",
  "KAYITLI_SES",
  "MIKSAJ_ARACLARI",
] as const;
export type WorkshopPanelId = (typeof WORKSHOP_PANEL_IDS)[number];

export const WORKSHOP_PANEL_TITLES: Record<WorkshopPanelId, string> = {
  MIKSAJ_REPLIK_LISTESI: "Replik Listesi",
  VIDEO_OYNATICI: "Video Referansı",
  REFERANS_SES: "Referans Ses",
  KAYITLI_SES: "Kayıtlı Sesler",
  MIKSAJ_ARACLARI: "Miksaj Masası",
};

function placeholder(id: WorkshopPanelId): ComponentType<WorkshopPanelProps> {
  function Placeholder({ groups, selectedLine }: WorkshopPanelProps) {
    return (
      <div
        data-panel-placeholder={id}
        className="flex h-full flex-col items-center justify-center gap-1 p-4 text-center text-xs text-zinc-500"
      >
        <p className="font-bold text-zinc-300">{WORKSHOP_PANEL_TITLES[id]}</p>
        <p>{groups.length} grup</p>
        {selectedLine && <p className="truncate">{selectedLine.key ?? `#${selectedLine.id}`}</p>}
      </div>
    );
  }
  Placeholder.displayName = `Placeholder(${id})`;
  return Placeholder;
}

export const WORKSHOP_PANELS: Record<WorkshopPanelId, ComponentType<WorkshopPanelProps>> = {
  MIKSAJ_REPLIK_LISTESI: placeholder("MIKSAJ_REPLIK_LISTESI"),
  VIDEO_OYNATICI: placeholder("VIDEO_OYNATICI"),
  REFERANS_SES: placeholder("REFERANS_SES"),
  KAYITLI_SES: placeholder("KAYITLI_SES"),
  MIKSAJ_ARACLARI: placeholder("MIKSAJ_ARACLARI"),
};

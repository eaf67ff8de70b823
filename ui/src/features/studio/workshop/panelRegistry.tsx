// The workshop's panels by id, with the titles their headers and tabs show.
import type { ComponentType } from "react";
import type { WorkshopPanelProps } from "./types.ts";
import { WORKSHOP_PANELS as PANELS } from "./panels/index.ts";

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

// The panels type the line records loosely (only the fields they read), so the page's stricter
// records are handed to them as they are.
export const WORKSHOP_PANELS = PANELS as unknown as Record<
  WorkshopPanelId,
  ComponentType<WorkshopPanelProps>
>;

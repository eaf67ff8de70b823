import type { MixingLineGroup } from "./types.ts";

// The studio dictionary's texts of the line list (its own keys, Turkish defaults).
const LINE_LIST_TEXTS: Record<string, string> = {
  "buttons.batch_upload": "Toplu Yükle",
  "buttons.all_characters": "Tüm Karakterler",
  "filters.title": "Filtreler",
  "filters.pending": "Bekleyenler",
  "filters.completed": "Tamamlananlar",
  "filters.all": "Tümü",
  "toasts.id_copied": "ID Kopyalandı: {defaultValue}",
  unknown_character: "Bilinmeyen Karakter",
  repeater_hint: "Bu ses {count} farklı yerde kullanılıyor.",
  empty: "Gösterilecek replik bulunamadı.",
};

export type Translate = (key: string, vars?: Record<string, string | number>) => string;

export const lineListText: Translate = (key, vars = {}) => {
  const short = key.replace(/^Teams\.Studio\.Mixing\.LineList\./, "");
  const text = LINE_LIST_TEXTS[short] ?? key;
  return text.replace(/\{(\w+)\}/g, (m, name: string) =>
    vars[name] !== undefined ? String(vars[name]) : m,
  );
};

const lower = (s: unknown) => (typeof s === "string" ? s.toLocaleLowerCase("tr") : "");

export function searchGroups(groups: MixingLineGroup[], query: string): MixingLineGroup[] {
  const q = lower(query);
  if (q === "") return groups;
  return groups.filter(
    (g) =>
      lower(g.characterName).includes(q) ||
      g.lines.some(
        (l) =>
          lower(l.translatedText).includes(q) ||
          lower(l.originalText).includes(q) ||
          String(l.id).includes(q),
      ),
  );
}

export function displayIdOf(group: MixingLineGroup): string {
  const rep = group.representativeLine;
  switch (group.type) {
    case "VIDEO_SEQUENCE":
      return rep?.sourceAsset?.name || group.id.replace(/^video-/, "");
    case "SEQUENCE":
      return `Sequence_${rep?.sequenceId ?? ""}`;
    case "ASSET_GROUP":
      return `Audio_${rep?.originalVoiceReferenceAssetId ?? ""}`;
    default:
      return String(rep?.id ?? group.id);
  }
}

export function badgeTooltip(group: MixingLineGroup): string | null {
  if (group.type === "SEQUENCE") return "Sekans Grubu";
  if (group.type === "VIDEO_SEQUENCE") return "Oyun Videosu";
  if (group.type === "ASSET_GROUP" && group.id.startsWith("audio-")) return "Tekrar Eden Ses";
  return null;
}

export function firstRevision(group: MixingLineGroup): string | null {
  for (const l of group.lines) {
    if (l.revisionReports && l.revisionReports.length > 0)
      return l.revisionReports[0]?.description ?? "";
  }
  return null;
}

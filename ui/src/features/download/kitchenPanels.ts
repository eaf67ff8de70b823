// What the kitchen panels show, derived from the content, its active project and the cook
// console, as plain functions the panels and their tests share.
import type { ContentDetail, ContentVersion } from "../../api/contents.ts";
import type { LocalizationProject, ProjectHotfix } from "../../api/projects.ts";

// Manually packaged projects are built by administrators alone.
export function showKitchenPanels(isManual: boolean, isAdmin: boolean, isTeamMember: boolean) {
  return isManual ? isAdmin : isAdmin || isTeamMember;
}

export const selectedVersionName = (content: ContentDetail, versionId: number): string =>
  (content.versions ?? []).find((v) => v.id === versionId)?.name ?? "Mevcut Sürüm";

const timeOf = (date: string) => {
  const t = Date.parse(date);
  return Number.isNaN(t) ? 0 : t;
};

// The version's published mandatory fixes, oldest first; equal times keep the service's order.
export function publishedHotfixes(
  project: LocalizationProject | undefined,
  versionId: number,
): ProjectHotfix[] {
  return (project?.hotfixes ?? [])
    .filter((h) => h.targetVersionId === versionId && h.type === "MANDATORY_FIX")
    .map((h, i) => ({ h, i }))
    .sort((a, b) => timeOf(a.h.createdAt) - timeOf(b.h.createdAt) || a.i - b.i)
    .map(({ h }) => h);
}

export const hotfixSize = (h: ProjectHotfix) => `${(h.manifest?.sizeMb ?? 0).toFixed(2)} MB`;

export type TileBadge = "BASE" | "PATCH" | "COOKING" | null;
export type TileAction = "locked" | "rebuild" | "cooking" | "cook";
export type TileTone = "ready" | "cooking" | "missing";

export interface VersionTile {
  status: string;
  badge: TileBadge;
  action: TileAction;
  tone: TileTone;
}

export function versionTile(
  project: LocalizationProject | undefined,
  version: ContentVersion,
  cookingVersionId: number | null,
): VersionTile {
  const patched = (project?.hotfixes ?? []).some(
    (h) => h.targetVersionId === version.id || (h.affectedVersions ?? []).includes(version.id),
  );
  const base = project?.contentVersionId === version.id;
  if (base)
    return { status: "Bulut Dosyası Hazır", badge: "BASE", action: "locked", tone: "ready" };
  if (patched)
    return { status: "Bulut Dosyası Hazır", badge: "PATCH", action: "rebuild", tone: "ready" };
  if (cookingVersionId === version.id)
    return {
      status: "Dosya Yok / Derlenmedi",
      badge: "COOKING",
      action: "cooking",
      tone: "cooking",
    };
  return { status: "Dosya Yok / Derlenmedi", badge: null, action: "cook", tone: "missing" };
}

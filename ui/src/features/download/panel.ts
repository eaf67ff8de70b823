// What the install panel, the patch archive and the proposal form derive from their inputs.
import type { ManifestInfo } from "../../platform/index.ts";
import { turkishDateTime, type InstallFilters } from "./install.ts";
import { type ContentDetail, type ContentVersion, listOf } from "../../api/contents.ts";
import type { LocalizationProject, ProjectHotfix, ProjectPackage } from "../../api/projects.ts";

export type MainAction =
  | { kind: "current"; versionName: string }
  | {
      kind: "install";
      title: string;
      tone: "change" | "patch" | "fresh";
      icon: "rocket" | "warning" | "download";
      versionName: string;
    }
  | { kind: "locked"; status: string };

export interface PanelInput {
  project: LocalizationProject;
  installedModTypes: string[];
  selectedTargetVersionId: number;
  contentVersions: ContentVersion[];
  installedManifest: ManifestInfo | null;
  hasUpdate: boolean;
  isTeamMember: boolean;
  isAdmin: boolean;
}

export function panelValues(input: PanelInput) {
  const installed = input.installedModTypes.length > 0;
  const selected = input.contentVersions.find((v) => v.id === input.selectedTargetVersionId);
  const versionDiffers =
    installed &&
    input.installedManifest !== null &&
    input.installedManifest.version_id !== input.selectedTargetVersionId;
  const mayInstall = input.project.status === "COMPLETED" || input.isTeamMember || input.isAdmin;
  const versionName = selected?.name ?? "v1.0";
  let action: MainAction;
  if (installed && !versionDiffers && !input.hasUpdate) action = { kind: "current", versionName };
  else if (mayInstall)
    action = versionDiffers
      ? {
          kind: "install",
          title: "Sürümü Değiştir / Güncelle",
          tone: "change",
          icon: "warning",
          versionName,
        }
      : installed && input.hasUpdate
        ? {
            kind: "install",
            title: "Sadece Yamaları Uygula",
            tone: "patch",
            icon: "rocket",
            versionName,
          }
        : {
            kind: "install",
            title: "Kurulumu Başlat",
            tone: "fresh",
            icon: "download",
            versionName,
          };
  else action = { kind: "locked", status: input.project.status ?? "" };
  return { installed, selected, versionDiffers, mayInstall, action };
}

export const activeFilterCount = (f: InstallFilters): number =>
  [f.text, f.audio, f.art].filter(Boolean).length;

// "Modu Kaldır" removes every package the folder holds, not only the combined one, so the panel
// never reports a removal while a dub-only or subtitle-only package stays.
export const UNINSTALLABLE = ["FULL_TR", "VOICE_ONLY_TR", "TEXT_ONLY_TR"];
export const uninstallTypes = (installed: string[]): string[] => {
  const known = installed.filter((t) => UNINSTALLABLE.includes(t));
  return known.length > 0 ? [...new Set(known)] : ["FULL_TR"];
};

export interface PatchHistory {
  project?: { name?: string | null } | null;
  hotfixes?: ProjectHotfix[] | null;
  packages?: ProjectPackage[] | null;
}

export interface ArchiveTile {
  id: number;
  title: string;
  date: string;
  size?: string;
  merged?: boolean;
  target?: number;
}

export const sizeText = (mb: number | undefined | null): string =>
  `${(typeof mb === "number" && Number.isFinite(mb) ? mb : 0).toFixed(2)} MB`;

// An empty source list is a plain hotfix, not a merge.
const wasMerged = (from: unknown): boolean =>
  Array.isArray(from) ? from.length > 0 : from !== undefined && from !== null && from !== "";

export function archiveSections(history: PatchHistory | null) {
  const hotfixes = listOf(history?.hotfixes);
  const tile = (h: ProjectHotfix): ArchiveTile => ({
    id: h.id,
    title: h.versionName,
    date: turkishDateTime(h.createdAt),
    size: sizeText(h.manifest?.sizeMb),
    merged: wasMerged(h.manifest?.mergedFrom),
    target: h.targetVersionId,
  });
  return {
    heading: history?.project?.name || "Proje Geçmişi",
    fixes: hotfixes.filter((h) => h.type === "MANDATORY_FIX").map(tile),
    upgrades: hotfixes.filter((h) => h.type === "VERSION_UPGRADE").map(tile),
    bases: listOf(history?.packages).map((p) => ({
      id: p.id,
      title: `V${p.version} - ANA SÜRÜM`,
      date: turkishDateTime(p.createdAt),
    })),
  };
}

export const WORKFLOW_TYPES = ["FULL_PRODUCTION", "TRANSLATION_ONLY", "DUBBING_ONLY"] as const;
export type WorkflowType = (typeof WORKFLOW_TYPES)[number];

export interface ProposalFields {
  teamId: string;
  versionId: string;
  name: string;
  workflowType: WorkflowType;
  message: string;
}

export const initialVersionId = (content: Pick<ContentDetail, "versions">): string => {
  const first = listOf(content.versions)[0];
  return first ? String(first.id) : "";
};

export const proposalName = (teamName: string, content: Pick<ContentDetail, "title">) =>
  `${teamName} - ${content.title}`;

export const canSend = (f: ProposalFields, sending: boolean): boolean =>
  !sending && f.teamId !== "" && f.name !== "";

export function proposalBody(f: ProposalFields) {
  return {
    teamId: Number(f.teamId),
    contentVersionId: f.versionId === "" ? null : Number(f.versionId),
    name: f.name,
    workflowType: f.workflowType,
    message: f.message,
  };
}

export function statsBars(stats: { [k: string]: number | undefined } | null | undefined) {
  const s = stats ?? {};
  const total = s.totalLines ?? 0;
  const recordTotal = s.recordableLines ? s.recordableLines : total;
  return [
    { label: "Tercüme", value: s.translatedLines ?? 0, total, color: "blue" },
    { label: "Seslendirme", value: s.recordedLines ?? 0, total: recordTotal, color: "purple" },
    { label: "Miksaj", value: s.mixedLines ?? 0, total: recordTotal, color: "green" },
  ];
}

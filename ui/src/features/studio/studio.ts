import type { StudioProject } from "../../api/teams.ts";
import { formatNumber, formatShortDate } from "../../lib/format.ts";

export type StudioSection =
  "dashboard" | "analytics" | "projects" | "members" | "storage" | "settings";
export type StudioView = StudioSection | "mixing" | "workshop-coming-soon";
export type SidebarMode = "expanded" | "compact" | "minimal";

export const SIDEBAR_WIDTHS: Record<SidebarMode, number> = {
  expanded: 260,
  compact: 80,
  minimal: 0,
};

export interface WorkshopTarget {
  name: string;
  url: string;
  projectId?: number;
}

// The mixing workshop is the one shown in the program; the rest live on the website.
const WORKSHOP_URL = /\/projects\/(\d+)\/(\w+)/;

export function openWorkshop(
  name: string,
  url: string,
): { view: "mixing" | "workshop-coming-soon"; target: WorkshopTarget } {
  const match = WORKSHOP_URL.exec(url);
  if (match && match[2] === "mixing") {
    return { view: "mixing", target: { name, url, projectId: Number(match[1]) } };
  }
  return { view: "workshop-coming-soon", target: { name, url } };
}

// The workshop takes the whole window; every other view brings the sidebar and header back.
export const sidebarModeFor = (view: StudioView): SidebarMode =>
  view === "mixing" ? "minimal" : "expanded";

export const nextSidebarMode = (mode: SidebarMode): SidebarMode =>
  mode === "expanded" ? "compact" : "expanded";

const UNITS = ["B", "KB", "MB", "GB", "TB"];

export function formatBytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return "0 B";
  const i = Math.min(Math.floor(Math.log(bytes) / Math.log(1024)), UNITS.length - 1);
  const value = Number((bytes / 1024 ** i).toFixed(2));
  return `${value} ${UNITS[i]}`;
}

// Width of a bar in percent: 0 for an empty or broken total, never more than full.
export function barPercent(value: number | null | undefined, total: number | null | undefined) {
  const v = Number(value);
  const t = Number(total);
  if (!Number.isFinite(v) || !Number.isFinite(t) || t <= 0) return 0;
  return Math.min(100, Math.max(0, (v / t) * 100));
}

// A mini bar's figure: value of total, 0 when there is no total.
export function progressPercent(
  value: number | null | undefined,
  total: number | null | undefined,
) {
  const v = Number(value ?? 0);
  const t = Number(total ?? 0);
  if (!Number.isFinite(v) || !Number.isFinite(t) || t <= 0) return 0;
  return (v / t) * 100;
}

// The initial list keeps its order, each entry replaced by its newer copy; new ones follow.
export function mergeProjects(
  initial: StudioProject[] | null | undefined,
  reply: StudioProject[] | null | undefined,
): StudioProject[] {
  const first = initial ?? [];
  const fresh = reply ?? [];
  const byId = new Map(fresh.map((p) => [p.id, p]));
  const known = new Set(first.map((p) => p.id));
  return [...first.map((p) => byId.get(p.id) ?? p), ...fresh.filter((p) => !known.has(p.id))];
}

export type ProjectFilter = "ALL" | "IN_PROGRESS" | "COMPLETED" | "RECRUITING";

export const PROJECT_FILTERS: Array<{ value: ProjectFilter; label: string }> = [
  { value: "ALL", label: "HEPSİ" },
  { value: "IN_PROGRESS", label: "DEVAM EDEN" },
  { value: "COMPLETED", label: "TAMAMLANAN" },
  { value: "RECRUITING", label: "EKİP ARANAN" },
];

export const filterProjects = (projects: StudioProject[], filter: ProjectFilter) =>
  filter === "ALL" ? projects : projects.filter((p) => p.status === filter);

export const PROJECT_STATUS_LABELS: Record<string, string> = {
  RECRUITING: "Ekip Toplanıyor",
  IN_PROGRESS: "Devam Ediyor",
  COMPLETED: "Tamamlandı",
  ON_HOLD: "Beklemede",
  CANCELED: "İptal Edildi",
  IN_REVIEW: "İnceleniyor",
};

export const PROJECT_STATUS_COLORS: Record<string, string> = {
  RECRUITING: "bg-yellow-500/20 text-yellow-300 border-yellow-500/30",
  IN_PROGRESS: "bg-blue-500/20 text-blue-300 border-blue-500/30",
  COMPLETED: "bg-green-500/20 text-green-300 border-green-500/30",
  ON_HOLD: "bg-zinc-500/20 text-zinc-300 border-zinc-500/30",
  CANCELED: "bg-red-500/20 text-red-300 border-red-500/30",
  IN_REVIEW: "bg-purple-500/20 text-purple-300 border-purple-500/30",
};

export function projectStatus(code: string | null | undefined) {
  const c = code ?? "";
  return {
    label: PROJECT_STATUS_LABELS[c] ?? c,
    color: PROJECT_STATUS_COLORS[c] ?? PROJECT_STATUS_COLORS.ON_HOLD,
  };
}

export const WORKSHOP_SHORTCUTS = [
  { name: "Kürasyon", word: "curation" },
  { name: "Çeviri", word: "translation" },
  { name: "Dublaj", word: "dubbing" },
  { name: "Miksaj", word: "mixing" },
] as const;

export function workshopUrl(siteUrl: string, project: StudioProject, word: string): string {
  const slug = project.team?.slug || "unknown";
  return `${siteUrl}/teams/${slug}/studio/projects/${project.id}/${word}`;
}

export const TEAM_ROLE_COLORS: Record<string, string> = {
  VOICE_ACTOR: "#3B82F6",
  TRANSLATOR: "#10B981",
  EDITOR: "#F59E0B",
  AUDIO_ENGINEER: "#8B5CF6",
  ARTIST: "#EC4899",
  DEVELOPER: "#14B8A6",
  QA_TESTER: "#EF4444",
  CURATOR: "#6366F1",
};

export const roleColor = (role: string) => TEAM_ROLE_COLORS[role] ?? "#6B7280";

export interface SkillEntry {
  role: string;
  count: number;
  color: string;
  share: number;
}

// Largest first; Array.prototype.sort is stable, so ties keep the reply's order.
export function skillEntries(distribution: Record<string, number> | null | undefined): {
  entries: SkillEntry[];
  total: number;
} {
  const raw = Object.entries(distribution ?? {}).map(([role, count]) => ({
    role,
    count: Number.isFinite(Number(count)) ? Number(count) : 0,
  }));
  raw.sort((a, b) => b.count - a.count);
  const total = raw.reduce((sum, e) => sum + e.count, 0);
  return {
    total,
    entries: raw.map((e) => ({
      ...e,
      color: roleColor(e.role),
      share: total > 0 ? (e.count / total) * 100 : 0,
    })),
  };
}

export const skillTooltip = (e: SkillEntry) => `${e.role}: ${e.count} Üye (%${e.share.toFixed(1)})`;

export const activityText = (action: string) => action.replace(/_/g, " ").toLowerCase();

export const initialOf = (text: string | null | undefined) =>
  (Array.from((text ?? "").trim())[0] ?? "?").toLocaleUpperCase("tr-TR");

// Whole-number axes: a step of 1 while the range is small, Chart.js's own whole steps beyond,
// so a series in the thousands never asks for a thousand ticks.
export function integerTicks(values: number[]): { precision: 0; stepSize?: number } {
  const finite = values.filter(Number.isFinite);
  const span = finite.length ? Math.max(...finite, 0) - Math.min(...finite, 0) : 0;
  return span <= 10 ? { precision: 0, stepSize: 1 } : { precision: 0 };
}

export const sumCounts = (list: Array<{ count?: number | null }> | null | undefined) =>
  (list ?? []).reduce((sum, e) => sum + (Number(e.count) || 0), 0);

export const trNumber = (n: number | null | undefined) => formatNumber(n);

export const shortTrDate = (date: string): string => formatShortDate(date) ?? date;

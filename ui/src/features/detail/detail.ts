// One content's full record as the detail request answers it, and what the page derives.
import type {
  CatalogMovie,
  CatalogScreenshot,
  ContentActionState,
  GenreEntry,
} from "../store/catalog.ts";

export interface ProjectPackage {
  id: number;
  version: string;
  createdAt: string;
}

export type AssignmentRole =
  | "VOICE_ACTOR"
  | "TRANSLATOR"
  | "AUDIO_ENGINEER"
  | "QA_TESTER"
  | "EDITOR"
  | "ARTIST"
  | "DEVELOPER"
  | "CURATOR";

export interface ProjectAssignment {
  id: number;
  role: AssignmentRole | (string & {});
  character?: { name?: string | null } | null;
  user?: { name?: string | null; username?: string | null; profileImage?: string | null } | null;
}

export interface ProjectStats {
  totalLines?: number;
  translatedLines?: number;
  translationProgress?: number;
  recordableLines?: number;
  recordedLines?: number;
  dubbingProgress?: number;
  mixedLines?: number;
  mixingProgress?: number;
  favoriteCount?: number;
}

export interface ProjectHotfix {
  id: number;
  targetVersionId: number;
  type: "MANDATORY_FIX" | "VERSION_UPGRADE";
  createdAt: string;
  versionName: string;
  manifest?: { sizeMb?: number; mergedFrom?: unknown } | null;
  affectedVersions?: number[];
}

export interface ProjectTeam {
  id: number;
  name: string;
  slug: string;
  logoUrl?: string | null;
  bannerUrl?: string | null;
  motto?: string | null;
  description?: string | null;
  specializations?: string[] | null;
}

export interface LocalizationProject {
  id: number;
  name?: string;
  status?: string;
  teamId?: number;
  team?: ProjectTeam | null;
  contentVersionId?: number;
  packages?: ProjectPackage[] | null;
  assignments?: ProjectAssignment[] | null;
  _count?: { assignments?: number } | null;
  statsSnapshot?: { stats?: ProjectStats | null } | null;
  contentVersion?: { repackRecipe?: { packagingType?: string } | null } | null;
  repackRecipe?: { packagingType?: string } | null;
  hotfixes?: ProjectHotfix[] | null;
  hasDirtyFiles?: boolean;
}

export interface ContentVersion {
  id: number;
  name: string;
  projects?: LocalizationProject[] | null;
  proposals?: { resultingProject?: LocalizationProject | null }[] | null;
}

export interface ContentDetail {
  id?: number | string;
  slug: string;
  title: string;
  shortDescription?: string | null;
  description?: string | null;
  bannerUrl?: string | null;
  coverImageUrl?: string | null;
  releaseDate?: string | null;
  viewCount?: number | null;
  genres?: GenreEntry[] | null;
  developers?: string | string[] | null;
  publishers?: string | string[] | null;
  pcRequirements?: { minimum?: string | null; recommended?: string | null } | null;
  movies?: CatalogMovie[] | null;
  screenshots?: CatalogScreenshot[] | null;
  versions?: ContentVersion[] | null;
}

export const listOf = <T>(value: T[] | null | undefined): T[] =>
  Array.isArray(value) ? value : [];

const text = (...values: Array<string | null | undefined>): string =>
  values.find((v): v is string => typeof v === "string" && v !== "") ?? "";

// The version with the highest id, or null without versions.
export function newestVersion(content: Pick<ContentDetail, "versions">): ContentVersion | null {
  let best: ContentVersion | null = null;
  for (const v of listOf(content.versions)) if (!best || v.id > best.id) best = v;
  return best;
}

export const highestVersionId = (content: Pick<ContentDetail, "versions">): number =>
  newestVersion(content)?.id ?? 0;

export type Random = () => number;

export function pickOne<T>(items: T[], random: Random): T | undefined {
  if (items.length === 0) return undefined;
  return items[Math.min(items.length - 1, Math.floor(random() * items.length))];
}

export const trailerAddress = (movie: CatalogMovie | undefined): string =>
  movie ? text(movie.webmMax, movie.mp4Max) : "";

export const screenshotAddress = (shot: CatalogScreenshot | undefined): string =>
  shot ? text(shot.path_full, shot.path_thumbnail) : "";

export interface GalleryItem {
  kind: "video" | "image";
  src: string;
  preview: string;
}

// Movies first, then screenshots; an entry without an address is left out.
export function galleryItems(
  movies: CatalogMovie[] | null | undefined,
  screenshots: CatalogScreenshot[] | null | undefined,
): GalleryItem[] {
  const videos = listOf(movies).map((m) => ({
    kind: "video" as const,
    src: text(m.webmMax, m.mp4Max),
    preview: text(m.thumbnail),
  }));
  const images = listOf(screenshots).map((s) => ({
    kind: "image" as const,
    src: text(s.path_full),
    preview: text(s.path_thumbnail),
  }));
  return [...videos, ...images].filter((item) => item.src !== "");
}

// Stepping through the gallery wraps at both ends.
export const stepIndex = (index: number, step: number, count: number): number =>
  count > 0 ? (((index + step) % count) + count) % count : 0;

export const percentOf = (part: number | undefined, total: number | undefined): number => {
  const t = total ?? 0;
  return t > 0 ? Math.round(((part ?? 0) / t) * 100) : 0;
};

export interface ProjectProgress {
  translation: number;
  dubbing: number;
  mixing: number;
}

export function projectProgress(project: LocalizationProject): ProjectProgress {
  const stats = project.statsSnapshot?.stats;
  if (!stats) return { translation: 0, dubbing: 0, mixing: 0 };
  const total = stats.totalLines ?? 0;
  const recordable = stats.recordableLines ? stats.recordableLines : total;
  return {
    translation: percentOf(stats.translatedLines, total),
    dubbing: percentOf(stats.recordedLines, recordable),
    mixing: percentOf(stats.mixedLines, recordable),
  };
}

// A sidebar value: a list joined by ", "; empty when there is nothing to show.
export function infoValue(value: string | string[] | null | undefined): string {
  if (Array.isArray(value)) return value.filter((v) => typeof v === "string" && v).join(", ");
  return typeof value === "string" ? value : "";
}

export const CAST_PREVIEW = 6;

// The hero's single button when nothing is installed: colouring and icon follow the state.
export const actionStyle = (state: ContentActionState): "download" | "progress" | "propose" =>
  state === "DOWNLOAD" ? "download" : state === "PROGRESS" ? "progress" : "propose";

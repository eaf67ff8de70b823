// The service's content records: the catalogue's entries, one content's full record, and
// what both screens derive from a record.
import type { LocalizationProject } from "./projects.ts";

export interface CatalogScreenshot {
  id?: string | number;
  path_thumbnail?: string | null;
  path_full?: string | null;
}

export interface CatalogMovie {
  id?: string | number;
  name?: string;
  thumbnail?: string | null;
  webm480?: string | null;
  webmMax?: string | null;
  mp4Max?: string | null;
}

export interface GenreEntry {
  genre: { id: number; name: string };
}

export interface ContentProposal {
  id?: number;
  resultingProject?: LocalizationProject | null;
}

// One version of a content; the catalogue's list may leave its name out.
export interface ContentVersion {
  id: number;
  name?: string;
  projects?: LocalizationProject[] | null;
  proposals?: ContentProposal[] | null;
}

export interface CatalogContent {
  id: number | string;
  slug: string;
  title: string;
  shortDescription?: string | null;
  description?: string | null;
  coverImageUrl?: string | null;
  headerImage?: string | null;
  thumbnail?: string | null;
  screenshots?: CatalogScreenshot[] | null;
  movies?: CatalogMovie[] | null;
  genres?: GenreEntry[] | null;
  versions?: ContentVersion[] | null;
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

// A list field of a record, which the service may send as null or leave out.
export const listOf = <T>(value: T[] | null | undefined): T[] =>
  Array.isArray(value) ? value : [];

export interface FilterOption {
  id: number;
  name: string;
  _count?: { contents?: number };
}

export type ContentActionState = "PROPOSE" | "DOWNLOAD" | "PROGRESS";

export interface ContentAction {
  state: ContentActionState;
  label: string;
}

const favorites = (p: LocalizationProject) => p.statsSnapshot?.stats?.favoriteCount ?? 0;

// Every project of a content in tab order: gathered per version (proposals' resulting
// projects first, then the version's own not seen yet), then completed projects first and more
// favourites first; the sort is stable, so ties keep the gathering order.
export function downloadableProjects(content: Pick<ContentDetail, "versions">) {
  const out: LocalizationProject[] = [];
  const seen = new Set<number>();
  const add = (p: LocalizationProject) => {
    if (seen.has(p.id)) return;
    seen.add(p.id);
    out.push(p);
  };
  for (const v of listOf(content.versions)) {
    for (const proposal of listOf(v.proposals))
      if (proposal.resultingProject) add(proposal.resultingProject);
    for (const p of listOf(v.projects)) add(p);
  }
  const completed = (p: LocalizationProject) => (p.status === "COMPLETED" ? 0 : 1);
  return out.sort((a, b) => completed(a) - completed(b) || favorites(b) - favorites(a));
}

// The card's and the hero's one action for a content.
export function getContentAction(content: Pick<CatalogContent, "versions">): ContentAction {
  if (listOf(content.versions).length === 0) return { state: "PROPOSE", label: "OYNA" };
  const projects = downloadableProjects(content);
  if (projects.length === 0) return { state: "PROPOSE", label: "TEKLİF VER" };
  if (projects.some((p) => listOf(p.packages).length > 0)) {
    return { state: "DOWNLOAD", label: "İNDİR" };
  }
  return { state: "PROGRESS", label: "YAPIM AŞAMASINDA" };
}

export const genreNames = (content: Pick<CatalogContent, "genres">): string[] =>
  listOf(content.genres)
    .map((g) => g.genre?.name)
    .filter((n): n is string => typeof n === "string" && n !== "");

// A localization project as the service's content records carry it, and the service paths
// asked about one project.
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

// Whether the service has patches newer than an install made at `since`; `now` keeps a cache
// from answering.
export function checkUpdatesPath(projectId: number, versionId: number, since: string, now: number) {
  const query = new URLSearchParams({
    p: String(projectId),
    v: String(versionId),
    since,
    _t: String(now),
  });
  return `/packaging/check-updates?${query.toString()}`;
}

// A share in whole percent; nothing of nothing is 0.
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

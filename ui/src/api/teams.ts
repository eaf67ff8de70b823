import { apiClient, apiPath, type ApiClient } from "./client.ts";

// A content as the team page's cards show it (the store's card reads the rest).
export interface TeamContent {
  id?: number | string;
  slug: string;
  title?: string | null;
  coverImageUrl?: string | null;
  [key: string]: unknown;
}

export interface StudioProject {
  id: number | string;
  name: string;
  status?: string | null;
  contentVersion?: {
    content?: (TeamContent & { coverImageUrl?: string | null; title?: string | null }) | null;
  } | null;
  team?: { slug?: string | null } | null;
  _count?: { assignments?: number | null } | null;
  progress?: {
    translated?: number | null;
    recorded?: number | null;
    mixed?: number | null;
    totalLines?: number | null;
  } | null;
  lastActivity?: { user?: string | null; date?: string | null } | null;
}

export interface TeamMember {
  id: number | string;
  authorityRole?: string | null;
  user?: { username?: string | null; profileImage?: string | null } | null;
}

export interface TeamStorage {
  id: number | string;
  usedBytes: number;
  totalBytes: number;
}

export interface TeamRecord {
  id: number | string;
  name: string;
  slug: string;
  motto?: string | null;
  description?: string | null;
  createdAt?: string | null;
  bannerUrl?: string | null;
  bannerImage?: string | null;
  logoUrl?: string | null;
  logo?: string | null;
  _count?: { members?: number | null; projects?: number | null } | null;
  specializations?: string[] | null;
  projects?: StudioProject[] | null;
  members?: TeamMember[] | null;
  myMembership?: { authorityRole?: string | null } | null;
  storages?: TeamStorage[] | null;
}

// The team page's request and the studio's: the same record, the page asks for Turkish texts.
export const teamDetailPath = (slug: string) => apiPath`/teams/detail/${slug}` + "?lang=tr";
export const studioTeamPath = (slug: string) => apiPath`/teams/detail/${slug}`;

export function fetchTeamDetail(slug: string, client: Pick<ApiClient, "get"> = apiClient) {
  return client.get<TeamRecord | null>(teamDetailPath(slug));
}

export function fetchStudioTeam(slug: string, client: Pick<ApiClient, "get"> = apiClient) {
  return client.get<TeamRecord | null>(studioTeamPath(slug));
}

export const firstPresent = (...values: Array<string | null | undefined>) =>
  values.find((v) => typeof v === "string" && v !== "") ?? null;

export const canOpenStudio = (team: Pick<TeamRecord, "myMembership">) =>
  ["OWNER", "ADMIN"].includes(team.myMembership?.authorityRole ?? "");

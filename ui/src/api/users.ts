import { sessionWith } from "./auth.ts";
import { apiClient, apiPath, pageStorage, type ApiClient } from "./client.ts";
import type { KeyValueStore } from "./token.ts";

export interface ProfileRecord {
  username: string;
  displayName?: string | null;
  bio?: string | null;
  createdAt?: string | null;
  bannerImage?: string | null;
  profileImage?: string | null;
  stats?: {
    projectsContributed?: number | null;
    linesTranslated?: number | null;
    linesRecorded?: number | null;
    interactions?: number | null;
  } | null;
  skillProgress?: Array<{
    id: number | string;
    skillType: string;
    level: number;
    experience: number;
    nextLevelExperience: number;
  }> | null;
  achievements?: Array<{
    id: number | string;
    title: string;
    description?: string | null;
    iconUrl?: string | null;
  }> | null;
  assignments?: Array<{
    id: number | string;
    role?: string | null;
    character?: { name?: string | null } | null;
    project?: { name?: string | null } | null;
  }> | null;
  demos?: Array<{
    id: number | string;
    type?: string | null;
    title: string;
    description?: string | null;
  }> | null;
  teamMemberships?: Array<{
    role?: string | null;
    team: { id: number | string; slug: string; name: string; logoUrl?: string | null };
  }> | null;
}

export const NOT_SIGNED_IN = "Profil bilgilerine ulaşılamadı. Lütfen giriş yapın.";

export const profilePath = (username: string) => apiPath`/profile/${username}`;

// Without a name the signed-in user's own profile: the session (cookie or handed-over token)
// says who that is.
export async function fetchProfile(
  username: string | null | undefined,
  client: Pick<ApiClient, "get"> = apiClient,
  storage: KeyValueStore = pageStorage,
): Promise<ProfileRecord | null> {
  let name = username ?? "";
  if (!name) {
    const session = await sessionWith({ client, storage });
    const own = session?.user?.username;
    name = typeof own === "string" ? own : "";
    if (!name) throw new Error(NOT_SIGNED_IN);
  }
  return client.get<ProfileRecord | null>(profilePath(name));
}

import { apiClient, apiPath, type ApiClient } from "./client.ts";
import type { StudioProject } from "./teams.ts";

export interface StudioVitals {
  activeProjects?: { total?: number | null; stages?: Record<string, unknown> | null } | null;
  overallProgress?: { percentage?: number | null } | null;
  weeklyActivity?: Array<{ count?: number | null }> | null;
  urgentTasks?: { revisionRequests?: number | null } | null;
  projects?: StudioProject[] | null;
  recentActivities?: Array<{
    id: number | string;
    action: string;
    createdAt?: string | null;
    user?: { username?: string | null; profileImage?: string | null } | null;
  }> | null;
  mvps?: Array<{
    userId: number | string;
    username: string;
    profileImage?: string | null;
    count: number;
  }> | null;
  skillDistribution?: Record<string, number> | null;
}

export interface AnalyticsFunnel {
  profileViews?: number | null;
  projectViews?: number | null;
  packageDownloads?: number | null;
  conversionRate?: number | null;
  communityPulse?: {
    totalFollowers?: number | null;
    newFollowers?: { count?: number | null; changePercentage?: number | null } | null;
    mostInteractedProject?: { name: string; interactionCount: number } | null;
  } | null;
  downloadAnalytics?: {
    downloadsOverTime?: Array<{ date: string; downloads: number }> | null;
    packageDistribution?: Array<{ label: string; downloads: number }> | null;
  } | null;
}

export interface CustomPoint {
  date: string;
  value: number;
}

// SWR keys: API paths with "/api" in front (swrApiFetcher strips it).
export const studioVitalsKey = (teamId: number | string) =>
  "/api" + apiPath`/teams/${teamId}/studio-vitals`;
export const analyticsFunnelKey = (teamId: number | string) =>
  "/api" + apiPath`/teams/${teamId}/analytics/funnel`;

export function fetchCustomAnalytics(
  teamId: number | string,
  metric: string,
  range: string,
  client: Pick<ApiClient, "get"> = apiClient,
) {
  return client.get<CustomPoint[]>(
    apiPath`/teams/${teamId}/analytics/custom?metric=${metric}&range=${range}`,
  );
}

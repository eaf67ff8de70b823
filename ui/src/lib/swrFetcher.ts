import { apiClient, type ApiClient } from "../api/client.ts";

// The studio's SWR keys are API paths written with "/api" in front ("/api/teams/7/studio-vitals");
// the service client's base already ends in "/api".
export function makeSwrApiFetcher(client: Pick<ApiClient, "get">) {
  return <T = unknown>(key: string): Promise<T> => client.get<T>(key.replace("/api", ""));
}

export const swrApiFetcher = makeSwrApiFetcher(apiClient);

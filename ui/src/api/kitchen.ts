// The package kitchen's job descriptions: what the cook console fetches before it hands a job
// to the native kitchen. The replies go on as JSON text, so they are kept as they came.

export type KitchenGet = <T>(path: string) => Promise<T>;
export type KitchenPost = <T>(path: string, body?: unknown) => Promise<T>;

export interface KitchenAuthConfig {
  colabFinishAuthToken?: unknown;
  callbackUrl?: unknown;
  [field: string]: unknown;
}
// Only the members the console reads are typed; the rest is the kitchen's business.
export interface KitchenJobManifest {
  authConfig?: KitchenAuthConfig | null;
  [field: string]: unknown;
}

export const fetchMergeManifest = (post: KitchenPost, projectId: number, targetVersionId: number) =>
  post<KitchenJobManifest | null>(`/projects/${projectId}/hotfix/merge-manifest`, {
    targetVersionId,
  });

export const fetchExclusionList = (get: KitchenGet, projectId: number, targetVersionId: number) =>
  get<unknown>(`/projects/${projectId}/hotfix-exclusion-list?targetVersionId=${targetVersionId}`);

export const fetchKitchenManifest = (
  get: KitchenGet,
  projectId: number,
  targetVersionId: number,
  patchType: string,
) =>
  get<KitchenJobManifest | null>(
    `/projects/${projectId}/hotfix/mutfak-manifest?targetVersionId=${targetVersionId}&type=${patchType}`,
  );

// The token the kitchen sends back to the service; empty when the manifest has none.
export function kitchenToken(manifest: KitchenJobManifest | null | undefined): string {
  const token = manifest?.authConfig?.colabFinishAuthToken;
  return typeof token === "string" ? token : "";
}

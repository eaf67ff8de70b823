// The one way the workshop fetches an audio file: a local file (the program's loopback file
// server or its asset scheme) by the page's fetch, which that server answers for our page;
// anything else by the program's own HTTP transport first (inside the program), the page's
// fetch otherwise or when that fails.
import { apiBaseUrl } from "../../../../api/config.ts";
import { isInApp, pageStorage } from "../../../../api/client.ts";
import { handedOverToken, type KeyValueStore } from "../../../../api/token.ts";
import { convertFileSrc, fetch as nativeFetch } from "../../../../platform/index.ts";

export interface AudioFetchDeps {
  inApp: boolean;
  nativeFetch: typeof globalThis.fetch;
  pageFetch: typeof globalThis.fetch;
  storage: KeyValueStore;
  // The service's API base; only its origin receives the session token.
  apiBaseUrl: string;
  pageOrigin: string;
  // Where local file URLs begin, asked at each fetch (the bridge may connect after these
  // deps are made); the native fetch's scope never admits them.
  localFileBase: () => string;
}

export const pageAudioFetchDeps = (): AudioFetchDeps => ({
  inApp: isInApp,
  nativeFetch,
  pageFetch: (input, init) => window.fetch(input, init),
  storage: pageStorage,
  apiBaseUrl,
  pageOrigin: typeof location === "undefined" ? "" : location.origin,
  localFileBase: () => convertFileSrc(""),
});

export function isLocalFileUrl(url: string, deps: AudioFetchDeps): boolean {
  const base = deps.localFileBase();
  return base !== "" && url.startsWith(base);
}

function originOf(url: string, base: string): string | null {
  try {
    return new URL(url, base).origin;
  } catch {
    return null;
  }
}

// The bearer header for `url`: only a handed-over token (never the sign-in marker) and only
// towards the service's API origin, so a content host, another site or a local asset URL
// never sees it.
export function isApiUrl(url: string, deps: AudioFetchDeps): boolean {
  const api = originOf(deps.apiBaseUrl, deps.pageOrigin);
  return api !== null && api === originOf(url, deps.pageOrigin);
}

export function audioAuthHeaders(url: string, deps: AudioFetchDeps): Record<string, string> {
  const token = handedOverToken(deps.storage);
  if (!token || !isApiUrl(url, deps)) return {};
  return { Authorization: `Bearer ${token}` };
}

export const abortError = () => new DOMException("The operation was aborted.", "AbortError");
export const isAbortError = (e: unknown) =>
  typeof e === "object" && e !== null && (e as { name?: unknown }).name === "AbortError";

// Fetches `url` by the rule above; the answer may be unsuccessful (the caller words that).
export async function fetchAudioResponse(
  url: string,
  signal: AbortSignal | undefined,
  deps: AudioFetchDeps = pageAudioFetchDeps(),
): Promise<Response> {
  if (signal?.aborted) throw abortError();
  const headers = audioAuthHeaders(url, deps);
  if (deps.inApp && !isLocalFileUrl(url, deps)) {
    try {
      return await deps.nativeFetch(url, { method: "GET", headers, signal });
    } catch (e) {
      if (signal?.aborted) throw abortError();
      console.warn("[audio] native fetch failed, trying the page's fetch:", e);
    }
  }
  // Cookies go to the service only: the loopback file server and content hosts answer
  // without allowing credentials, so a credentialed request to them would fail.
  const credentials: RequestCredentials = isApiUrl(url, deps) ? "include" : "same-origin";
  return deps.pageFetch(url, { method: "GET", headers, credentials, signal });
}

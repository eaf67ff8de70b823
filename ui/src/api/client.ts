import { fetch as pageFetch } from "../platform/http.ts";
import { isInProgram } from "../platform/index.ts";
import { apiBaseUrl, environment } from "./config.ts";
import { reloadWhenIdle } from "./page.ts";
import { handedOverToken, storedToken, TOKEN_KEY, type KeyValueStore } from "./token.ts";

// True when the page runs inside the program (the script bridge is there).
export const isInApp = isInProgram();

console.log(`[API] Environment: ${environment}, URL: ${apiBaseUrl}`);

export interface ApiClient {
  readonly baseUrl: string;
  get<T = unknown>(path: string): Promise<T>;
  post<T = unknown>(path: string, body?: unknown): Promise<T>;
}

export interface ApiClientOptions {
  baseUrl: string;
  fetch: typeof globalThis.fetch;
  storage: KeyValueStore;
  // Called after a 401 has removed the stored session value.
  reload: () => void;
}

// A path with service values in it: every interpolated value is percent-encoded, so a slug
// or a user name can never change which endpoint is asked.
export function apiPath(strings: TemplateStringsArray, ...values: Array<string | number>): string {
  let out = strings[0];
  values.forEach((value, i) => {
    out += encodeURIComponent(String(value)) + strings[i + 1];
  });
  return out;
}

type Body = Record<string, unknown> | null | undefined;

function failureText(body: unknown, fallback: string): string {
  const b = (body && typeof body === "object" ? body : {}) as Body;
  for (const key of ["message", "error"]) {
    const value = b?.[key];
    if (typeof value === "string" && value !== "") return value;
  }
  return fallback;
}

export function createApiClient(options: ApiClientOptions): ApiClient {
  const { baseUrl, storage } = options;

  // A handed-over token goes with every request; the marker stands for the cookie session
  // and is never sent.
  function headers(): Record<string, string> {
    const h: Record<string, string> = {
      "Content-Type": "application/json",
      Accept: "application/json",
    };
    const token = handedOverToken(storage);
    if (token) h.Authorization = `Bearer ${token}`;
    return h;
  }

  function rejectSession(status: number) {
    if (status !== 401 || storedToken(storage) === null) return;
    storage.removeItem(TOKEN_KEY);
    options.reload();
  }

  async function get<T>(path: string): Promise<T> {
    const url = baseUrl + path;
    try {
      const res = await options.fetch(url, {
        method: "GET",
        headers: headers(),
        credentials: "include",
      });
      if (!res.ok) {
        console.error(`[API] GET Failed: ${url}`, res.status);
        rejectSession(res.status);
        const text = await res.text();
        let body: unknown;
        try {
          body = JSON.parse(text);
        } catch {
          body = { message: `HTTP Error ${res.status}` };
        }
        throw new Error(failureText(body, "Veri çekilemedi"));
      }
      return (await res.json()) as T;
    } catch (e) {
      console.error("[API] GET Exception:", e instanceof Error ? e.message : e);
      throw e;
    }
  }

  async function post<T>(path: string, body?: unknown): Promise<T> {
    const url = baseUrl + path;
    const res = await options.fetch(url, {
      method: "POST",
      headers: headers(),
      body: JSON.stringify(body ?? null),
      credentials: "include",
    });
    if (!res.ok) rejectSession(res.status);
    let parsed: unknown;
    if ((res.headers.get("content-type") ?? "").includes("application/json")) {
      try {
        parsed = await res.json();
      } catch (e) {
        if (res.ok) throw e;
        parsed = {};
      }
    } else {
      parsed = { success: res.ok, url: res.url };
      // A body nobody reads is let go, so it holds no place among the page's unread answers.
      void res.body?.cancel().catch(() => {});
    }
    if (!res.ok) throw new Error(failureText(parsed, "Sunucu hatası oluştu"));
    return parsed as T;
  }

  return { baseUrl, get, post };
}

const pageStorage: KeyValueStore = {
  getItem: (key) => window.localStorage.getItem(key),
  setItem: (key, value) => window.localStorage.setItem(key, value),
  removeItem: (key) => window.localStorage.removeItem(key),
};

export { pageStorage };

export const apiClient: ApiClient = createApiClient({
  baseUrl: apiBaseUrl,
  fetch: (input, init) => pageFetch(input, init),
  storage: pageStorage,
  reload: reloadWhenIdle,
});

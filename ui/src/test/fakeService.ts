// The local service (tools/service), started in-process on free loopback ports.
import { afterAll, beforeAll, beforeEach, vi } from "vitest";
import { createApiClient } from "../api/client.ts";
import { TOKEN_KEY } from "../api/token.ts";

// Access tokens of seed/users.json: "demo" is in the team of project 501, "yeni" in no team.
export const SEED_TOKENS = {
  demo: "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIiwidXNlcm5hbWUiOiJkZW1vIn0.dGVzdC1zaWduYXR1cmUtdemo",
  yeni: "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiI1IiwidXNlcm5hbWUiOiJ5ZW5pIn0.dGVzdC1zaWduYXR1cmUtyeni",
};

interface StartedService {
  urls: { api: string; cdn: string | null };
  close(): Promise<void>;
}

export interface FakeService {
  api: string;
  cdn: string;
  addFault(fault: Record<string, unknown>): Promise<void>;
  log(pathPrefix?: string): Promise<LoggedRequest[]>;
  reset(): Promise<void>;
  close(): Promise<void>;
}

export interface LoggedRequest {
  method: string;
  path: string;
  query: Record<string, unknown>;
  headers: Record<string, string>;
  status: number | null;
}

const serviceModule = new URL("../../../tools/service/lib/service.mjs", import.meta.url).href;

export async function startFakeService(): Promise<FakeService> {
  const { startService } = (await import(/* @vite-ignore */ serviceModule)) as {
    startService: (o: { port: number; cdnPort: number }) => Promise<StartedService>;
  };
  const svc = await startService({ port: 0, cdnPort: 0 });
  const api = svc.urls.api;
  const control = (path: string, init?: RequestInit) =>
    fetch(`${api}/__fake${path}`, {
      ...init,
      headers: { "Content-Type": "application/json" },
    });
  return {
    api,
    cdn: svc.urls.cdn ?? "",
    async addFault(fault) {
      const res = await control("/faults", { method: "POST", body: JSON.stringify(fault) });
      if (res.status !== 201) throw new Error(`fault refused: ${await res.text()}`);
    },
    async log(pathPrefix) {
      const q = pathPrefix ? `?path=${encodeURIComponent(pathPrefix)}` : "";
      return (await (await control(`/log${q}`)).json()) as LoggedRequest[];
    },
    async reset() {
      await control("/reset", { method: "POST" });
    },
    close: () => svc.close(),
  };
}

// The service for one test file: started before its tests, reset before each (with the
// client's console errors kept quiet), closed after them. Its fields are filled in once the
// file's tests begin.
export function withFakeService(): FakeService {
  const held = {} as FakeService;
  beforeAll(async () => {
    Object.assign(held, await startFakeService());
  });
  afterAll(() => held.close());
  beforeEach(async () => {
    await held.reset();
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  return held;
}

// The service client as the page builds it, against `svc`, with `stored` as its saved token.
export function serviceClient(svc: FakeService, stored?: string) {
  const storage = memoryStorage(stored ? { [TOKEN_KEY]: stored } : {});
  const reload = vi.fn();
  const client = createApiClient({ baseUrl: `${svc.api}/api`, fetch: jarFetch(), storage, reload });
  return { storage, reload, client };
}

// Node's fetch with a cookie jar, as the program's native fetch keeps one.
export function jarFetch(): typeof fetch {
  const jar = new Map<string, string>();
  return async (input, init) => {
    const headers = new Headers(init?.headers);
    if (jar.size) headers.set("Cookie", [...jar].map(([k, v]) => `${k}=${v}`).join("; "));
    const res = await fetch(input, { ...init, headers });
    for (const line of res.headers.getSetCookie()) {
      const [pair, ...attrs] = line.split(";");
      const eq = pair.indexOf("=");
      const name = pair.slice(0, eq).trim();
      if (attrs.some((a) => /max-age=0/i.test(a.trim()))) jar.delete(name);
      else jar.set(name, pair.slice(eq + 1).trim());
    }
    return res;
  };
}

export function memoryStorage(initial: Record<string, string> = {}) {
  const map = new Map(Object.entries(initial));
  return {
    getItem: (k: string) => map.get(k) ?? null,
    setItem: (k: string, v: string) => void map.set(k, v),
    removeItem: (k: string) => void map.delete(k),
    has: (k: string) => map.has(k),
  };
}

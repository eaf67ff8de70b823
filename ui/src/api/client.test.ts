// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import {
  jarFetch,
  memoryStorage,
  SEED_TOKENS,
  serviceClient,
  withFakeService,
} from "../test/fakeService.ts";
import { useConsoleStore } from "../stores/consoles.ts";
import { createAuth, INVALID_CREDENTIALS } from "./auth.ts";
import { apiPath, createApiClient } from "./client.ts";
import { page, reloadWhenIdle } from "./page.ts";
import { fetchProfile } from "./users.ts";
import { SIGNED_IN_MARKER, TOKEN_KEY } from "./token.ts";

const DEMO_TOKEN = SEED_TOKENS.demo;

const svc = withFakeService();

function setup(stored?: string) {
  const { storage, reload, client } = serviceClient(svc, stored);
  const auth = createAuth({ client, storage, reload, siteUrl: svc.api });
  return { storage, reload, client, auth };
}

const failure = (p: Promise<unknown>) =>
  p.then(
    () => "no failure",
    (e: Error) => e.message,
  );

describe("request headers", () => {
  // The marker stands for the cookie session and is never sent; a handed-over token goes
  // with GET and POST alike, or its user would be signed out by the first POST.
  const cases = [
    { stored: undefined, authorization: undefined },
    { stored: SIGNED_IN_MARKER, authorization: undefined },
    {
      stored: DEMO_TOKEN,
      authorization: `[redacted ${"Bearer ".length + DEMO_TOKEN.length} chars]`,
    },
  ];
  it.each(cases)("stored $stored", async ({ stored, authorization }) => {
    const { client } = setup(stored);
    await client.get("/search?q=");
    await client.post("/register", {}).catch(() => {});
    const [get, post] = await svc.log("/api/");
    for (const req of [get, post]) {
      expect(req.headers["content-type"]).toBe("application/json");
      expect(req.headers.accept).toBe("application/json");
      expect(req.headers.authorization).toBe(authorization);
    }
    expect([get.method, post.method]).toEqual(["GET", "POST"]);
  });

  it("a handed-over token signs its user in on endpoints that need one", async () => {
    const { client } = setup(DEMO_TOKEN);
    const teams = await client.get<{ slug: string }[]>("/user/teams");
    expect(teams.length).toBeGreaterThan(0);
  });
});

describe("failure texts", () => {
  const getCases = [
    { fault: { status: 500, json: { message: "Bakımdayız" } }, text: "Bakımdayız" },
    { fault: { status: 500, json: { error: "Kapalı" } }, text: "Kapalı" },
    { fault: { status: 503, json: { message: "", error: "Boş mesaj" } }, text: "Boş mesaj" },
    { fault: { status: 500 }, text: "Veri çekilemedi" },
    { fault: { status: 502, body: "<h1>Bad gateway</h1>" }, text: "HTTP Error 502" },
  ];
  it.each(getCases)("GET answered $fault", async ({ fault }) => {
    const { client } = setup();
    await svc.addFault({ path: "/api/search", ...fault });
    const { text } = getCases.find((c) => c.fault === fault)!;
    expect(await failure(client.get("/search?q=x"))).toBe(text);
    expect(console.error).toHaveBeenCalledWith(
      `[API] GET Failed: ${svc.api}/api/search?q=x`,
      fault.status,
    );
    expect(console.error).toHaveBeenCalledWith("[API] GET Exception:", text);
  });

  it("a GET whose 2xx body is not JSON fails", async () => {
    const { client } = setup();
    await svc.addFault({ path: "/api/search", body: "<html>hi</html>" });
    await expect(client.get("/search?q=")).rejects.toThrow();
  });

  it("a dropped connection reaches the caller", async () => {
    const { client } = setup();
    await svc.addFault({ path: "/api/search", drop: true });
    await expect(client.get("/search?q=")).rejects.toThrow();
  });

  const postCases = [
    { fault: { status: 500, json: { message: "Sunucu kapalı" } }, text: "Sunucu kapalı" },
    { fault: { status: 500, json: { error: "Kötü" } }, text: "Kötü" },
    { fault: { status: 500 }, text: "Sunucu hatası oluştu" },
    { fault: { status: 500, body: "<h1>oops</h1>" }, text: "Sunucu hatası oluştu" },
  ];
  it.each(postCases)("POST answered $fault", async ({ fault, text }) => {
    const { client } = setup();
    await svc.addFault({ path: "/api/register", ...fault });
    expect(await failure(client.post("/register", {}))).toBe(text);
  });

  it("a POST answered with a non-JSON 2xx gives success and the final URL", async () => {
    const { client } = setup();
    await svc.addFault({ path: "/api/register", body: "<p>ok</p>", contentType: "text/html" });
    expect(await client.post("/register", {})).toEqual({
      success: true,
      url: `${svc.api}/api/register`,
    });
  });

  it("lets go of a non-JSON answer's body it does not read", async () => {
    let cancelled = false;
    const body = new ReadableStream({
      cancel: () => {
        cancelled = true;
      },
    });
    const client = createApiClient({
      baseUrl: "http://service.test/api",
      fetch: async () => new Response(body, { headers: { "content-type": "text/html" } }),
      storage: memoryStorage({}),
      reload: vi.fn(),
    });
    expect(await client.post("/register", {})).toMatchObject({ success: true });
    await vi.waitFor(() => expect(cancelled).toBe(true));
  });

  it("the service's own refusal reaches the registration", async () => {
    const { auth } = setup();
    expect(await failure(auth.register("yeni2", "demo@kavrin.local", "kavrin123"))).toBe(
      "Bu e-posta adresi zaten kullanılıyor.",
    );
    await expect(auth.register("yeni2", "yeni2@kavrin.local", "kavrin123")).resolves.toMatchObject({
      user: { username: "yeni2" },
    });
  });
});

describe("the 401 rule", () => {
  const cases = [
    { method: "GET", stored: SIGNED_IN_MARKER, reloads: true },
    { method: "GET", stored: DEMO_TOKEN, reloads: true },
    { method: "GET", stored: undefined, reloads: false },
    { method: "POST", stored: SIGNED_IN_MARKER, reloads: true },
    { method: "POST", stored: undefined, reloads: false },
  ];
  it.each(cases)("$method with $stored stored", async ({ method, stored, reloads }) => {
    const { client, storage, reload } = setup(stored);
    await svc.addFault({ path: "/api/notifications", unauthorized: true });
    const call =
      method === "GET" ? client.get("/notifications") : client.post("/notifications", {});
    const text = await failure(call);
    expect(text).not.toBe("no failure");
    expect(storage.has(TOKEN_KEY)).toBe(false);
    expect(reload).toHaveBeenCalledTimes(reloads ? 1 : 0);
  });

  it("a 403 keeps the session value", async () => {
    const { client, storage, reload } = setup(SIGNED_IN_MARKER);
    await svc.addFault({ path: "/api/notifications", status: 403 });
    await failure(client.get("/notifications"));
    expect(storage.getItem(TOKEN_KEY)).toBe(SIGNED_IN_MARKER);
    expect(reload).not.toHaveBeenCalled();
  });

  it("waits for an open job console to close before reloading", async () => {
    const reload = vi.spyOn(page, "reload").mockImplementation(() => {});
    const storage = memoryStorage({ [TOKEN_KEY]: SIGNED_IN_MARKER });
    const client = createApiClient({
      baseUrl: `${svc.api}/api`,
      fetch: jarFetch(),
      storage,
      reload: reloadWhenIdle,
    });
    const closeInstall = useConsoleStore.getState().holdConsole();
    const closeSync = useConsoleStore.getState().holdConsole();
    await svc.addFault({ path: "/api/notifications", unauthorized: true });
    await failure(client.get("/notifications"));
    expect(storage.has(TOKEN_KEY)).toBe(false);
    expect(reload).not.toHaveBeenCalled();
    closeInstall();
    closeInstall();
    expect(reload).not.toHaveBeenCalled();
    closeSync();
    expect(reload).toHaveBeenCalledTimes(1);
    // With no console open the next one reloads at once.
    storage.setItem(TOKEN_KEY, SIGNED_IN_MARKER);
    await failure(client.get("/notifications"));
    expect(reload).toHaveBeenCalledTimes(2);
  });
});

describe("sign-in and session", () => {
  it("signs in with e-mail and password and finds the cookie session", async () => {
    const { auth, storage } = setup();
    const answer = await auth.login("demo@kavrin.local", "kavrin123");
    expect(answer.url).toBe(svc.api);
    expect(storage.getItem(TOKEN_KEY)).toBe(SIGNED_IN_MARKER);
    const session = await auth.getSession();
    expect(session?.user?.username).toBe("demo");
    const [callback] = await svc.log("/api/auth/callback");
    expect(callback.status).toBe(200);
  });

  it("refuses a wrong password with the Turkish text and stores nothing", async () => {
    const { auth, storage } = setup();
    expect(await failure(auth.login("demo@kavrin.local", "yanlis"))).toBe(INVALID_CREDENTIALS);
    expect(storage.has(TOKEN_KEY)).toBe(false);
  });

  it("passes a failed CSRF request on with the client's text", async () => {
    const { auth } = setup();
    await svc.addFault({ path: "/api/auth/csrf", status: 500 });
    expect(await failure(auth.login("demo@kavrin.local", "kavrin123"))).toBe("Veri çekilemedi");
  });

  it("an empty session with nothing stored asks no token check", async () => {
    const { auth } = setup();
    expect(await auth.getSession()).toBeNull();
    expect(await svc.log("/api/auth/verify-token")).toHaveLength(0);
  });

  it("a handed-over token finds its user through the token check", async () => {
    const { auth } = setup(DEMO_TOKEN);
    const session = await auth.getSession();
    expect(session).toEqual({ user: expect.objectContaining({ username: "demo" }) });
  });

  it("the own profile of a token session is found like a cookie session's", async () => {
    const token = setup(DEMO_TOKEN);
    const cookie = setup();
    await cookie.auth.login("demo@kavrin.local", "kavrin123");
    for (const { client, storage } of [token, cookie]) {
      const profile = await fetchProfile(null, client, storage);
      expect(profile?.username).toBe("demo");
      expect(profile?.teamMemberships?.map((m) => m.team.name)).toEqual([
        "Anadolu Ses Atölyesi",
        "Çeviri Kalesi",
      ]);
    }
  });

  it("a failing session request gives none and skips the token check", async () => {
    const { auth } = setup(DEMO_TOKEN);
    await svc.addFault({ path: "/api/auth/session", status: 500 });
    expect(await auth.getSession()).toBeNull();
    expect(await svc.log("/api/auth/verify-token")).toHaveLength(0);
    expect(console.error).toHaveBeenCalledWith(
      "[API] getSession failed completely:",
      expect.any(Error),
    );
  });

  it("a rejected token gives no user", async () => {
    const { auth } = setup("eyJub3QtYS1rbm93bi10b2tlbiJ9.abc.def");
    expect(await auth.verifyToken()).toBeNull();
  });

  it("signs out, forgets the session value and reloads", async () => {
    const { auth, storage, reload } = setup();
    await auth.login("demo@kavrin.local", "kavrin123");
    await auth.logout();
    expect(storage.has(TOKEN_KEY)).toBe(false);
    expect(reload).toHaveBeenCalledTimes(1);
    expect(await auth.getSession()).toBeNull();
  });

  it("a failed sign-out changes nothing but the console", async () => {
    const { auth, storage, reload } = setup();
    await auth.login("demo@kavrin.local", "kavrin123");
    await svc.addFault({ path: "/api/auth/signout", status: 500 });
    await auth.logout();
    expect(storage.getItem(TOKEN_KEY)).toBe(SIGNED_IN_MARKER);
    expect(reload).not.toHaveBeenCalled();
    expect(console.error).toHaveBeenCalledWith("Logout failed:", expect.any(Error));
  });
});

describe("apiPath", () => {
  it.each([
    ["ışıl_çınar", "/users/%C4%B1%C5%9F%C4%B1l_%C3%A7%C4%B1nar/profile"],
    ["../admin", "/users/..%2Fadmin/profile"],
    ["a?b=c&d#e", "/users/a%3Fb%3Dc%26d%23e/profile"],
  ])("encodes %s", (name, path) => {
    expect(apiPath`/users/${name}/profile`).toBe(path);
  });

  it("reaches the right record for a user name that needs encoding", async () => {
    const { client } = setup();
    const found = await client.get<{ users: { username: string }[] }>(
      `/search?q=${encodeURIComponent("ışıl_çınar")}`,
    );
    expect(found.users.map((u) => u.username)).toEqual(["ışıl_çınar"]);
  });
});

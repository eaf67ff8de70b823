// The service's origins come from the build alone: every place that names the site or the
// content host follows what the build set, and a build that set nothing does not load.
import { existsSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { LocalizationProject } from "./projects.ts";

const SITE = "https://kavrin-yayin.example";
const CDN = "https://icerik.kavrin-yayin.example";
const SEED_CDN = join(process.cwd(), "..", "tools", "service", "seed", "cdn");

function release() {
  vi.stubEnv("VITE_KAVRIN_ENVIRONMENT", "production");
  vi.stubEnv("VITE_KAVRIN_SITE_URL", `${SITE}/`);
  vi.stubEnv("VITE_KAVRIN_CDN_URL", CDN);
  vi.resetModules();
}

afterEach(() => {
  vi.unstubAllEnvs();
  vi.unstubAllGlobals();
  vi.resetModules();
});

const json = (value: unknown) =>
  new Response(JSON.stringify(value), { headers: { "Content-Type": "application/json" } });

describe("the configured origins", () => {
  it("are what the build set, and the client names them in its console line", async () => {
    release();
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    const config = await import("./config.ts");
    expect([
      config.environment,
      config.serviceSiteUrl,
      config.apiBaseUrl,
      config.cdnBaseUrl,
    ]).toEqual(["production", SITE, `${SITE}/api`, CDN]);
    await import("./client.ts");
    expect(log).toHaveBeenCalledWith(`[API] Environment: production, URL: ${SITE}/api`);
  });

  it("are the sign-in's callback and the marker file's links", async () => {
    release();
    vi.spyOn(console, "log").mockImplementation(() => {});
    const sent: Array<{ url: string; body: unknown }> = [];
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url: string, init?: RequestInit) => {
        sent.push({ url, body: init?.body ? JSON.parse(String(init.body)) : null });
        return url.endsWith("/auth/csrf") ? json({ csrfToken: "c1" }) : json({ url: SITE });
      }),
    );
    const { login } = await import("./auth.ts");
    await login("demo@kavrin.local", "kavrin123");
    expect(sent.map((r) => r.url)).toEqual([
      `${SITE}/api/auth/csrf`,
      `${SITE}/api/auth/callback/credentials`,
    ]);
    expect(sent[1].body).toMatchObject({ callbackUrl: SITE, csrfToken: "c1" });

    const { teamInfoText } = await import("../features/download/install.ts");
    const project: LocalizationProject = {
      id: 1,
      name: "Proje",
      team: { id: 2, name: "Ekip", slug: "ekip" },
    };
    const text = teamInfoText({ title: "Sessiz Liman" }, project);
    expect(text).toContain(`Profil: ${SITE}/teams/ekip`);
    expect(text).toContain(`Daha fazla mod ve detay için: ${SITE}`);
  });

  it("hold the showcase's images, which the local service serves at the same paths", async () => {
    release();
    vi.spyOn(console, "log").mockImplementation(() => {});
    const { FEATURED_GAMES, SHOWCASE_FOLDER } =
      await import("../features/register/featuredGames.ts");
    expect(FEATURED_GAMES).toHaveLength(4);
    for (const game of FEATURED_GAMES) {
      expect(game.image.startsWith(`${CDN}/${SHOWCASE_FOLDER}/`), game.image).toBe(true);
      expect(existsSync(join(SEED_CDN, game.image.slice(CDN.length))), game.image).toBe(true);
    }
  });

  it("are never guessed: a build that set none does not load", async () => {
    vi.stubEnv("VITE_KAVRIN_SITE_URL", "");
    vi.resetModules();
    await expect(import("./config.ts")).rejects.toThrow(
      "VITE_KAVRIN_SITE_URL is not set by the build",
    );
  });
});

// Drives the built interface (ui/dist) in Debian's Chromium against the local service.
// The build talks to the development hosts its origins.json names (localhost:3000 and :3001);
// Chromium's host rules send those to the service started here on free ports, so the very
// files the program embeds are what is tested.
import { createServer } from "node:http";
import { readFileSync } from "node:fs";
import { mkdtemp, readFile, rm, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import { extname, join, normalize, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

import { startService } from "../../../tools/service/lib/service.mjs";

const DIST = fileURLToPath(new URL("../../dist/", import.meta.url));
const CHROMIUM = process.env.KAVRIN_CHROMIUM || "/usr/bin/chromium";
// "host:port" of the site and the content host the build was made for.
function builtHosts() {
  let origins;
  try {
    origins = JSON.parse(readFileSync(join(DIST, "origins.json"), "utf8"));
  } catch (e) {
    throw new Error(`no built interface in ${DIST} (${e.message}): run ./dev test first`);
  }
  return [origins.siteUrl, origins.cdnUrl].map((url) => new URL(url).host);
}

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".jpg": "image/jpeg",
  ".png": "image/png",
};

// A page of the site's origin that runs none of the interface: storage is cleared there, so
// the interface never starts on the previous test's session and reloads itself away.
const BLANK = "/__harness_blank.html";

// The page shell for every path that is not a file, as the program serves it.
async function serveDist() {
  await stat(join(DIST, "index.html")).catch(() => {
    throw new Error(`no built interface in ${DIST}: run ./dev test first`);
  });
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
    if (path === BLANK) {
      res.writeHead(200, { "Content-Type": TYPES[".html"] });
      res.end("<!doctype html><title>blank</title>");
      return;
    }
    let file = normalize(join(DIST, path));
    if (!file.startsWith(DIST) || path.endsWith("/")) file = join(DIST, "index.html");
    let body;
    try {
      body = await readFile(file);
    } catch {
      file = join(DIST, "index.html");
      body = await readFile(file);
    }
    res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return server;
}

const portOf = (url) => new URL(url).port;

// `seedDir`: another seed for the service (a bench's JPEG copy); the default is the service's own.
export async function startHarness({ seedDir } = {}) {
  const [builtApi, builtCdn] = builtHosts();
  const service = await startService({ port: 0, cdnPort: 0, seedDir });
  const site = await serveDist();
  const pagePort = site.address().port;
  const profile = await mkdtemp(join(tmpdir(), "kavrin-chromium-"));
  const rules = [
    `MAP ${builtApi} 127.0.0.1:${portOf(service.urls.api)}`,
    `MAP ${builtCdn} 127.0.0.1:${portOf(service.urls.cdn)}`,
    `MAP localhost:${pagePort} 127.0.0.1:${pagePort}`,
  ].join(", ");
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    viewport: { width: 1280, height: 800 },
    locale: "tr-TR",
    timezoneId: "Europe/Istanbul",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      `--host-resolver-rules=${rules}`,
    ],
  });
  const api = service.urls.api;
  const control = async (path, init = {}) => {
    const res = await fetch(`${api}/__fake${path}`, {
      ...init,
      headers: { "Content-Type": "application/json" },
    });
    return res.json();
  };

  return {
    url: `http://localhost:${pagePort}/`,
    context,
    // The running service, for a test that changes its records mid-run.
    service,
    // A fresh page with no session left from the previous test.
    async newPage() {
      await control("/reset", { method: "POST" });
      await context.clearCookies();
      for (const p of context.pages()) await p.close();
      const page = await context.newPage();
      await page.goto(new URL(BLANK, this.url).href);
      await page.evaluate(() => {
        localStorage.clear();
        sessionStorage.clear();
      });
      await page.goto(this.url);
      return page;
    },
    requestLog: (pathPrefix) => control(`/log?path=${encodeURIComponent(pathPrefix)}`),
    async close() {
      await context.close();
      await new Promise((resolve) => site.close(resolve));
      await service.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

export async function signIn(page, email, password) {
  await page.getByRole("button", { name: "Giriş Yap" }).first().click();
  await page.getByLabel("E-POSTA ADRESİ").fill(email);
  await page.getByLabel("ŞİFRE").fill(password);
  await page.locator("form").getByRole("button", { name: "Giriş Yap" }).click();
}

export const screenshotDir = () =>
  process.env.KAVRIN_SCREENSHOT_DIR || join(tmpdir(), "kavrin-ui-shots");
export { sep };

// A harness page built with the interface's own plugins, served from loopback, and a headless
// Chromium pinned to the Turkish locale and the Istanbul time zone.
import { createServer } from "node:http";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { chromium } from "playwright-core";
import { build } from "vite";

const CHROMIUM = process.env.KAVRIN_CHROMIUM || "/usr/bin/chromium";
const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
};

// Builds the page in `root` into a temporary folder and serves it; unknown paths get the page.
export async function serveHarnessPage(root, prefix) {
  const outDir = await mkdtemp(join(tmpdir(), `kavrin-${prefix}-page-`));
  await build({
    root,
    configFile: false,
    logLevel: "silent",
    plugins: [react(), tailwindcss()],
    // The service origins the interface needs; on a scripted bridge nothing reaches them.
    define: Object.fromEntries(
      Object.entries({
        VITE_KAVRIN_ENVIRONMENT: "development",
        VITE_KAVRIN_SITE_URL: "http://localhost:3000",
        VITE_KAVRIN_CDN_URL: "http://localhost:3001",
      }).map(([name, value]) => [`import.meta.env.${name}`, JSON.stringify(value)]),
    ),
    build: { outDir, emptyOutDir: true },
  });
  const site = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
    let file = normalize(join(outDir, path === "/" ? "index.html" : path));
    if (!file.startsWith(outDir)) file = join(outDir, "index.html");
    try {
      const body = await readFile(file);
      res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => site.listen(0, "127.0.0.1", resolve));
  return {
    site,
    origin: `http://127.0.0.1:${site.address().port}`,
    close: async () => {
      await new Promise((resolve) => site.close(resolve));
      await rm(outDir, { recursive: true, force: true });
    },
  };
}

// A persistent headless Chromium; `args` are added to the common ones.
export async function launchHarnessChromium({ viewport, args = [], ...options }) {
  const profile = await mkdtemp(join(tmpdir(), "kavrin-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    viewport,
    locale: "tr-TR",
    timezoneId: "Europe/Istanbul",
    ...options,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      ...args,
    ],
  });
  return {
    context,
    close: async () => {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

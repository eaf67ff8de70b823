// The mixing workshop's panels at full size in Debian's Chromium: 5,000 lines, 2,000 reference
// assets and 10,000 recordings through the panels' derivations (search, take lists, mixer
// takes, timeline regions) and the line list's first render, beside the anchor: a bare React
// list of the same rows in the same run. `node bench/workshop_panels.mjs` (rounds:
// KAVRIN_BENCH_ROUNDS, 5 unless given). A benchmark, not a test: it never fails on speed.
import { createServer } from "node:http";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const UI = fileURLToPath(new URL("../ui/", import.meta.url));
// The interface's own packages (bench/ has no node_modules of its own).
const fromUi = async (name) => {
  const dir = join(UI, "node_modules", name);
  const pkg = JSON.parse(await readFile(join(dir, "package.json"), "utf8"));
  const dot = pkg.exports?.["."] ?? pkg.exports;
  const entry =
    (typeof dot === "string"
      ? dot
      : (dot?.import?.default ?? dot?.import ?? dot?.default)) ??
    pkg.module ??
    pkg.main;
  return import(
    pathToFileURL(join(dir, typeof entry === "string" ? entry : "index.js"))
      .href
  );
};
const { build } = await fromUi("vite");
const react = (await fromUi("@vitejs/plugin-react")).default;
const tailwindcss = (await fromUi("@tailwindcss/vite")).default;
const { chromium } = await fromUi("playwright-core");

const ROUNDS = Number(process.env.KAVRIN_BENCH_ROUNDS || 5);
const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
};

const outDir = await mkdtemp(join(tmpdir(), "kavrin-workshop-bench-"));
const profile = await mkdtemp(join(tmpdir(), "kavrin-chromium-"));
await build({
  root: join(UI, "tests/browser/panels"),
  configFile: false,
  logLevel: "silent",
  plugins: [react(), tailwindcss()],
  define: {
    "import.meta.env.VITE_KAVRIN_ENVIRONMENT": '"development"',
    "import.meta.env.VITE_KAVRIN_SITE_URL": '"http://localhost:3000"',
    "import.meta.env.VITE_KAVRIN_CDN_URL": '"http://localhost:3001"',
  },
  build: { outDir, emptyOutDir: true },
});
const site = createServer(async (req, res) => {
  const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
  let file = normalize(join(outDir, path === "/" ? "index.html" : path));
  if (!file.startsWith(outDir)) file = join(outDir, "index.html");
  let body;
  try {
    body = await readFile(file);
  } catch {
    return res.writeHead(404).end();
  }
  res.writeHead(200, {
    "Content-Type": TYPES[extname(file)] ?? "application/octet-stream",
  });
  res.end(body);
});
await new Promise((r) => site.listen(0, "127.0.0.1", r));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.KAVRIN_CHROMIUM || "/usr/bin/chromium",
  headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run"],
});
try {
  const page = await context.newPage();
  await page.goto(`http://127.0.0.1:${site.address().port}/?bench`);
  await page.waitForFunction(() => typeof window.__bench === "function");
  const rounds = await page.evaluate((n) => window.__bench(n), ROUNDS + 1);
  const measured = rounds.slice(1); // the first round warms the engine
  // Medians: the machine is shared, and one stalled round should not move the figure.
  const mean = (k) => {
    const v = measured.map((r) => r[k]).sort((a, b) => a - b);
    return v.length % 2
      ? v[(v.length - 1) / 2]
      : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
  };
  for (const r of measured)
    console.log(
      `round: derivations ${r.derive.toFixed(1)} ms, line list first render ${r.render.toFixed(1)} ms, anchor list ${r.anchor.toFixed(1)} ms (${r.groups} groups)`,
    );
  const ours = mean("render");
  const anchor = mean("anchor");
  console.log(
    `derivations (5,000 lines, 2,000 assets, 10,000 recordings): ${mean("derive").toFixed(1)} ms`,
  );
  console.log(`line list first render: ${ours.toFixed(1)} ms`);
  console.log(
    `anchor (bare React list of the same rows): ${anchor.toFixed(1)} ms`,
  );
  console.log(`ratio ours/anchor: ${(ours / anchor).toFixed(2)}`);
} finally {
  await context.close();
  await new Promise((r) => site.close(r));
  for (const d of [outDir, profile])
    await rm(d, { recursive: true, force: true });
}

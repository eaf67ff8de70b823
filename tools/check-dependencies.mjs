#!/usr/bin/env node
// Every package ui/package.json declares is one the interface uses:
//  - a dependency is imported by the interface's code (ui/src, index.html) or is needed by a
//    package that is, and declared to pin the version that package gets (hls.js and dashjs
//    behind react-player);
//  - a devDependency is imported by any file of ui/ (tests, scripts, configuration), runs as a
//    command of its scripts, is a test environment the suites name, types a package in use,
//    or is needed by a devDependency that is in use.
// A package nobody uses is one more author whose code every set-up installs (and, with an
// install script, runs). Usage: check-dependencies.mjs [--root <source tree>]; prints one line
// per fault, exits 1 on any.
import { existsSync, readFileSync, readdirSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const SOURCE = /\.(ts|tsx|mts|cts|js|jsx|mjs|cjs|css|html)$/;

function walk(dir, out = []) {
  if (!existsSync(dir)) return out;
  for (const name of readdirSync(dir).sort()) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) {
      if (!["node_modules", "dist", ".vite"].includes(name)) walk(path, out);
    } else if (SOURCE.test(name)) out.push(path);
  }
  return out;
}

// The package a bare specifier names ("@scope/name/sub" is "@scope/name"), else null.
function packageOf(spec) {
  if (/^(\.|\/|node:|virtual:|data:|https?:)/.test(spec) || spec.startsWith("#")) return null;
  const parts = spec.split("/");
  return spec.startsWith("@") ? parts.slice(0, 2).join("/") : parts[0];
}

// Every package a file names: imports, re-exports, dynamic imports, require, CSS @import and
// @plugin, and the test environments vitest is told to use.
function namedPackages(text) {
  const found = new Set();
  // The environment is named in a comment; other comments are dropped so an example in one is
  // not taken for an import.
  for (const m of text.matchAll(/@vitest-environment\s+([\w@/.-]+)/g)) found.add(packageOf(m[1]));
  const code = text.replace(/\/\*[\s\S]*?\*\//g, "").replace(/(^|[^:"'`])\/\/.*$/gm, "$1");
  const forms = [
    /\b(?:import|export)\s+(?:type\s+)?[^'";]*?\bfrom\s*["']([^"']+)["']/g,
    /\bimport\s*["']([^"']+)["']/g,
    /\bimport\s*\(\s*["']([^"']+)["']\s*\)/g,
    /\brequire\s*\(\s*["']([^"']+)["']\s*\)/g,
    /@(?:import|plugin)\s+["']([^"']+)["']/g,
    /\benvironment\s*:\s*["']([^"']+)["']/g,
  ];
  for (const form of forms)
    for (const m of code.matchAll(form)) {
      const name = packageOf(m[1]);
      if (name) found.add(name);
    }
  return found;
}

// name -> the names it needs, over every copy of it in the lock file.
function lockGraph(lock) {
  const needs = new Map();
  const bins = new Map();
  for (const [path, entry] of Object.entries(lock.packages ?? {})) {
    if (path === "") continue;
    const name = entry.name ?? path.slice(path.lastIndexOf("node_modules/") + 13);
    const set = needs.get(name) ?? new Set();
    for (const field of ["dependencies", "peerDependencies", "optionalDependencies"])
      for (const dep of Object.keys(entry[field] ?? {})) set.add(dep);
    needs.set(name, set);
    for (const bin of Object.keys(entry.bin ?? {})) bins.set(bin, name);
  }
  return { needs, bins };
}

function reachable(start, needs) {
  const seen = new Set(start);
  const queue = [...start];
  while (queue.length > 0)
    for (const dep of needs.get(queue.pop()) ?? [])
      if (!seen.has(dep)) {
        seen.add(dep);
        queue.push(dep);
      }
  return seen;
}

export function check(root) {
  const ui = join(root, "ui");
  const pkg = JSON.parse(readFileSync(join(ui, "package.json"), "utf8"));
  const lockPath = join(ui, "package-lock.json");
  const lock = existsSync(lockPath) ? JSON.parse(readFileSync(lockPath, "utf8")) : {};
  const { needs, bins } = lockGraph(lock);

  const runtimeFiles = [...walk(join(ui, "src")), join(ui, "index.html")].filter(
    (f) => existsSync(f) && !/\.test\.[cm]?[jt]sx?$/.test(f),
  );
  const runtime = new Set();
  for (const f of runtimeFiles)
    for (const n of namedPackages(readFileSync(f, "utf8"))) runtime.add(n);
  const anywhere = new Set(runtime);
  for (const f of walk(ui)) for (const n of namedPackages(readFileSync(f, "utf8"))) anywhere.add(n);
  for (const script of Object.values(pkg.scripts ?? {}))
    for (const word of script.split(/[\s;&|()]+/)) if (bins.has(word)) anywhere.add(bins.get(word));
  const nodeTypes = [...walk(ui)].some((f) => /["']node:/.test(readFileSync(f, "utf8")));

  const faults = [];
  const usedAtRunTime = reachable(runtime, needs);
  for (const name of Object.keys(pkg.dependencies ?? {}))
    if (!usedAtRunTime.has(name))
      faults.push(`unused dependency: ${name} (nothing in ui/src imports it or needs it)`);

  const used = reachable(anywhere, needs);
  for (const name of Object.keys(pkg.devDependencies ?? {})) {
    if (used.has(name)) continue;
    const typed = name.startsWith("@types/")
      ? name.slice(7).replace(/^(.+)__(.+)$/, "@$1/$2")
      : null;
    if (typed && (used.has(typed) || (typed === "node" && nodeTypes))) continue;
    faults.push(`unused devDependency: ${name} (no file of ui/ imports it, runs it or needs it)`);
  }
  return faults;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const at = process.argv.indexOf("--root");
  const root =
    at > 0 ? resolve(process.argv[at + 1]) : resolve(dirname(fileURLToPath(import.meta.url)), "..");
  const faults = check(root);
  for (const f of faults) console.error(f);
  if (faults.length > 0) {
    console.error(
      `${faults.length} fault(s) in ${relative(process.cwd(), join(root, "ui", "package.json")) || "ui/package.json"}`,
    );
    process.exit(1);
  }
  console.log("ui/package.json: every declared package is in use");
}

#!/usr/bin/env node
// The house's import rules, checked on the source tree:
//  - a screen (ui/src/features/<screen>/) imports only the shared folders and its own folder;
//  - the shared folders never import a screen (their tests may, to check a screen's use);
//  - no import circle in the interface, type-only imports included;
//  - src/installer, src/games, src/sync and src/mutfak_engine include only src/core/ and themselves;
//  - src/core/ includes nothing of src/platform/ and no <windows.h>: its OS halves live in
//    src/platform/posix/ and src/platform/win/ and include the core, not the other way round.
// Usage: check-structure.mjs [--root <source tree>]; prints one line per fault, exits 1 on any.
import { existsSync, readFileSync, readdirSync, statSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

const SHARED = ["api", "platform", "components", "stores", "lib"];
const SUBSYSTEMS = ["installer", "games", "sync", "mutfak_engine"];

function walk(dir, keep, out = []) {
  if (!existsSync(dir)) return out;
  for (const name of readdirSync(dir).sort()) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) {
      if (name !== "node_modules") walk(path, keep, out);
    } else if (keep(name)) out.push(path);
  }
  return out;
}

const isTest = (file) => /\.test\.[cm]?[jt]sx?$/.test(file) || file.split(sep).includes("test");

// Every module a file names: static imports and re-exports (type-only ones too) and dynamic
// imports with a literal specifier. Comments are dropped first so an example in one is not
// taken for an import.
function specifiers(text) {
  const code = text.replace(/\/\*[\s\S]*?\*\//g, "").replace(/(^|[^:"'`])\/\/.*$/gm, "$1");
  const found = [];
  const forms = [
    /\b(?:import|export)\s+(?:type\s+)?[^'";]*?\bfrom\s*["']([^"']+)["']/g,
    /\bimport\s*["']([^"']+)["']/g,
    /\bimport\s*\(\s*["']([^"']+)["']\s*\)/g,
  ];
  for (const form of forms) for (const m of code.matchAll(form)) found.push(m[1]);
  return found;
}

function resolveImport(from, spec) {
  if (!spec.startsWith(".")) return null;
  const base = resolve(dirname(from), spec);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, join(base, "index.ts")])
    if (existsSync(candidate) && statSync(candidate).isFile()) return candidate;
  return base;
}

// The screen a file belongs to, or null outside ui/src/features/.
function screenOf(srcDir, file) {
  const parts = relative(srcDir, file).split(sep);
  return parts[0] === "features" && parts.length > 2 ? parts[1] : null;
}

function checkInterface(root, faults) {
  const srcDir = join(root, "ui", "src");
  const files = walk(srcDir, (name) => /\.(ts|tsx|mts)$/.test(name) && !name.endsWith(".d.ts"));
  const graph = new Map();
  for (const file of files) {
    const own = screenOf(srcDir, file);
    const top = relative(srcDir, file).split(sep)[0];
    const edges = [];
    for (const spec of specifiers(readFileSync(file, "utf8"))) {
      const target = resolveImport(file, spec);
      if (target === null) continue;
      const shown = `${relative(root, file)} imports ${spec}`;
      const theirs = screenOf(srcDir, target);
      const inFeatures = relative(srcDir, target).split(sep)[0] === "features";
      if (own !== null && theirs !== own && inFeatures)
        faults.push(`cross-screen import: ${shown}`);
      if (own === null && SHARED.includes(top) && inFeatures && !isTest(file))
        faults.push(`shared folder imports a screen: ${shown}`);
      edges.push(target);
    }
    graph.set(file, edges);
  }
  for (const cycle of cycles(graph))
    faults.push(`import circle: ${cycle.map((f) => relative(root, f)).join(" -> ")}`);
}

// The strongly connected parts of the graph with more than one file, or a file naming itself;
// each shown as one closed path through it.
function cycles(graph) {
  let counter = 0;
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const found = [];
  const visit = (v) => {
    index.set(v, counter);
    low.set(v, counter++);
    stack.push(v);
    onStack.add(v);
    for (const w of graph.get(v) ?? []) {
      if (!graph.has(w)) continue;
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v), low.get(w)));
      } else if (onStack.has(w)) low.set(v, Math.min(low.get(v), index.get(w)));
    }
    if (low.get(v) !== index.get(v)) return;
    const part = [];
    let w;
    do {
      w = stack.pop();
      onStack.delete(w);
      part.push(w);
    } while (w !== v);
    if (part.length > 1 || (graph.get(v) ?? []).includes(v)) found.push(closedPath(graph, part));
  };
  for (const v of graph.keys()) if (!index.has(v)) visit(v);
  return found;
}

function closedPath(graph, part) {
  const members = new Set(part);
  const start = [...part].sort()[0];
  const path = [start];
  const seen = new Set([start]);
  let at = start;
  for (;;) {
    const next = (graph.get(at) ?? []).filter((w) => members.has(w));
    if (next.includes(start) && (path.length > 1 || at === start)) return [...path, start];
    const step = next.find((w) => !seen.has(w));
    if (step === undefined) return [...path, start];
    path.push(step);
    seen.add(step);
    at = step;
  }
}

function checkNative(root, faults) {
  for (const room of SUBSYSTEMS) {
    const dir = join(root, "src", room);
    for (const file of walk(dir, (name) => /\.(cpp|hpp|h|cc)$/.test(name))) {
      const text = readFileSync(file, "utf8");
      for (const m of text.matchAll(/^\s*#\s*include\s*"([^"]+)"/gm)) {
        const name = m[1];
        if (name.startsWith("core/") || name.startsWith(`${room}/`)) continue;
        faults.push(
          `${relative(root, file)} includes "${name}": src/${room} includes only src/core/ and itself`,
        );
      }
    }
  }
  for (const file of walk(join(root, "src", "core"), (name) => /\.(cpp|hpp|h|cc|in)$/.test(name))) {
    const text = readFileSync(file, "utf8");
    for (const m of text.matchAll(/^\s*#\s*include\s*([<"])([^">]+)[">]/gm)) {
      const [, quote, name] = m;
      const os = quote === "<" && name.toLowerCase() === "windows.h";
      if (!os && !(quote === '"' && name.startsWith("platform/"))) continue;
      faults.push(
        `${relative(root, file)} includes ${quote}${name}${quote === "<" ? ">" : '"'}: ` +
          "src/core includes no platform header; its OS halves are in src/platform/posix and src/platform/win",
      );
    }
  }
}

const args = process.argv.slice(2);
const at = args.indexOf("--root");
const root =
  at >= 0 ? resolve(args[at + 1]) : resolve(dirname(fileURLToPath(import.meta.url)), "..");
const faults = [];
checkInterface(root, faults);
checkNative(root, faults);
for (const fault of faults) console.error(fault);
if (faults.length > 0) {
  console.error(
    `${faults.length} structure fault(s) in ${root}: a screen imports only ${SHARED.join(", ")} ` +
      `and its own folder; src/${SUBSYSTEMS.join(", src/")} include only src/core/ and themselves; ` +
      `src/core includes nothing of src/platform`,
  );
  process.exit(1);
}
console.log(
  `structure: no cross-screen import, no import circle, subsystems include only core, core no platform`,
);

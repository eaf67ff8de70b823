// The dependency check on small trees: a package nobody uses is named, one that a used
// package needs (declared to pin its version) and the build's own tools pass.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";

import { check } from "./check-dependencies.mjs";

function faultsOf(files) {
  const root = mkdtempSync(join(tmpdir(), "kavrin-dependencies-"));
  try {
    for (const [path, text] of Object.entries(files)) {
      mkdirSync(dirname(join(root, path)), { recursive: true });
      writeFileSync(join(root, path), typeof text === "string" ? text : JSON.stringify(text));
    }
    return check(root);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}

const LOCK = {
  packages: {
    "": {},
    "node_modules/player": { dependencies: { "dash-element": "^1" } },
    "node_modules/dash-element": { dependencies: { dashjs: "^5" } },
    "node_modules/dashjs": {},
    "node_modules/dash.js": { dependencies: { riot: "^3" } },
    "node_modules/vite": { bin: { vite: "bin/vite.js" } },
    "node_modules/typescript": { bin: { tsc: "bin/tsc" } },
    "node_modules/tester": { peerDependencies: { "tester-dom": "^1" } },
    "node_modules/tester-dom": {},
    "node_modules/happy-dom": {},
    "node_modules/styles": {},
  },
};

const CLEAN = {
  "ui/package.json": {
    scripts: { build: "tsc --noEmit -p tsconfig.json && vite build" },
    dependencies: { player: "^3", dashjs: "^5", styles: "^4" },
    devDependencies: {
      vite: "^8",
      typescript: "~5",
      tester: "^1",
      "tester-dom": "^1",
      "happy-dom": "^21",
      "@types/node": "^20",
      "@types/player": "^3",
    },
  },
  "ui/package-lock.json": LOCK,
  "ui/src/Player.tsx": 'import Player from "player";\nexport const P = Player;\n',
  "ui/src/index.css": '@import "styles";\n',
  "ui/src/Player.test.tsx": '// @vitest-environment happy-dom\nimport { render } from "tester";\n',
  "ui/vite.config.ts":
    'import { x } from "node:path";\nexport default { test: { environment: "happy-dom" } };\n',
};

test("a tree whose every package is in use passes", () => {
  assert.deepEqual(faultsOf(CLEAN), []);
});

test("each package nobody uses is named", () => {
  const files = structuredClone(CLEAN);
  files["ui/package.json"].dependencies["dash.js"] = "^4";
  files["ui/package.json"].devDependencies["@types/gone"] = "^1";
  // Imported by a test only: not something the interface needs at run time.
  files["ui/package.json"].dependencies.tester = "^1";
  // A comment that names a package is no import.
  files["ui/src/Player.tsx"] += '// not `import Dash from "dash.js"`: the DASH player is dashjs\n';
  assert.deepEqual(faultsOf(files), [
    "unused dependency: dash.js (nothing in ui/src imports it or needs it)",
    "unused dependency: tester (nothing in ui/src imports it or needs it)",
    "unused devDependency: @types/gone (no file of ui/ imports it, runs it or needs it)",
  ]);
});

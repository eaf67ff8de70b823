// The structure check on small trees: each planted fault is named, a clean tree passes.
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { fileURLToPath } from "node:url";

const CHECK = join(dirname(fileURLToPath(import.meta.url)), "check-structure.mjs");

function tree(files) {
  const root = mkdtempSync(join(tmpdir(), "kavrin-structure-"));
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), text);
  }
  return root;
}

function check(files) {
  const root = tree(files);
  try {
    const run = spawnSync(process.execPath, [CHECK, "--root", root], { encoding: "utf8" });
    return { status: run.status, faults: run.stderr.split("\n").filter((l) => l.includes(": ")) };
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}

const CLEAN = {
  "ui/src/api/contents.ts": 'export interface ContentVersion { id: number }\n',
  "ui/src/features/store/catalog.ts":
    'import type { ContentVersion } from "../../api/contents.ts";\nexport const n = (v: ContentVersion) => v.id;\n',
  "ui/src/features/store/catalog.test.ts": 'import { n } from "./catalog.ts";\n',
  "ui/src/api/contents.test.ts": 'import { n } from "../features/store/catalog.ts";\n',
  "src/games/launch.cpp": '#include "games/launch.hpp"\n#include "core/process.hpp"\n#include <string>\n',
  "src/core/process.cpp": '#include "core/process.hpp"\n#include "core/process_os.hpp"\n#include <string>\n',
  "src/platform/win/process.cpp": '#include <windows.h>\n#include "core/process_os.hpp"\n',
};

test("a clean tree passes", () => {
  assert.equal(check(CLEAN).status, 0);
});

test("each planted fault fails the run and is named", () => {
  const cases = [
    [
      { "ui/src/features/detail/detail.ts": 'import type { X } from "../store/catalog.ts";\n' },
      "cross-screen import: ui/src/features/detail/detail.ts imports ../store/catalog.ts",
    ],
    [
      { "ui/src/features/detail/deps.ts": 'const m = await import("../store/catalog.ts");\n' },
      "cross-screen import: ui/src/features/detail/deps.ts imports ../store/catalog.ts",
    ],
    [
      { "ui/src/stores/x.ts": 'export { n } from "../features/store/catalog.ts";\n' },
      "shared folder imports a screen: ui/src/stores/x.ts imports ../features/store/catalog.ts",
    ],
    [
      {
        "ui/src/api/contents.ts": 'import type { P } from "./projects.ts";\nexport type C = P;\n',
        "ui/src/api/projects.ts": 'import type { C } from "./contents.ts";\nexport type P = C;\n',
      },
      "import circle: ui/src/api/contents.ts -> ui/src/api/projects.ts -> ui/src/api/contents.ts",
    ],
    [
      { "src/sync/run.cpp": '#include "sync/run.hpp"\n#include "installer/manifest.hpp"\n' },
      'src/sync/run.cpp includes "installer/manifest.hpp"',
    ],
    [
      { "src/games/detection.hpp": '#include "platform/os/process_table.hpp"\n' },
      'src/games/detection.hpp includes "platform/os/process_table.hpp"',
    ],
    [
      {
        "src/mutfak_engine/delivery.cpp":
          '#include "mutfak_engine/delivery.hpp"\n#include "installer/layers.hpp"\n',
      },
      'src/mutfak_engine/delivery.cpp includes "installer/layers.hpp"',
    ],
    [
      { "src/core/files.cpp": '#include "core/files.hpp"\n#include "platform/win/win_text.hpp"\n' },
      'src/core/files.cpp includes "platform/win/win_text.hpp"',
    ],
    [
      { "src/core/text.cpp": '#ifdef _WIN32\n#include <Windows.h>\n#endif\n' },
      "src/core/text.cpp includes <Windows.h>",
    ],
  ];
  for (const [planted, fault] of cases) {
    const run = check({ ...CLEAN, ...planted });
    assert.equal(run.status, 1, fault);
    assert.ok(
      run.faults.some((line) => line.startsWith(fault)),
      `${fault}\n${run.faults.join("\n")}`,
    );
  }
});

test("an import shown in a comment is no import", () => {
  const run = check({
    ...CLEAN,
    "ui/src/features/detail/x.ts": '// import { n } from "../store/catalog.ts";\nexport {};\n',
  });
  assert.equal(run.status, 0, run.faults.join("\n"));
});

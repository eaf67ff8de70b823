// The store's frame times in Debian's Chromium with the hero carousel animating, beside the same
// page with the hero at rest, with the processor slowed down through DevTools (so neither state
// sits at the display's frame cap); and the built entry script's size beside the anchor build's
// 1,117,930 bytes. Needs ui/dist: `cmake --build build-test --target kavrin_ui`, then
// `node bench/store_fps.mjs`. How the two states are measured: ui/tests/browser/frameRate.mjs.
// KAVRIN_BENCH_PICTURES=jpeg serves the seed's pictures as JPEG files of the same pixel size, as
// a real catalogue's covers are (raster_seed.py, into build-test/bench/seed-jpeg/ or
// KAVRIN_BUILD_DIR's); the default is the seed as it is, SVG.
// A benchmark, not a test: it never fails on speed.
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { startHarness } from "../ui/tests/browser/harness.mjs";
import {
  ANCHOR_ENTRY_BYTES,
  entryScriptBytes,
  mean,
  median,
  storeFrameRates,
} from "../ui/tests/browser/frameRate.mjs";

const SECONDS = Number(process.env.KAVRIN_BENCH_SECONDS || 5);
const ROUNDS = Number(process.env.KAVRIN_BENCH_ROUNDS || 3);
const SLOWDOWN = Number(process.env.KAVRIN_BENCH_CPU_SLOWDOWN || 4);
const PICTURES = process.env.KAVRIN_BENCH_PICTURES || "svg";
if (!["svg", "jpeg"].includes(PICTURES))
  throw new Error(`KAVRIN_BENCH_PICTURES is svg or jpeg, not ${PICTURES}`);

const SOURCE = fileURLToPath(new URL("..", import.meta.url));
// The copy is made once and again only when the seed changes; the script prints its folder.
const rasterSeed = () =>
  execFileSync(
    "python3",
    [
      join(SOURCE, "bench", "raster_seed.py"),
      join(SOURCE, "tools", "service", "seed"),
      join(
        process.env.KAVRIN_BUILD_DIR || join(SOURCE, "build-test"),
        "bench",
        "seed-jpeg",
      ),
    ],
    { encoding: "utf8", stdio: ["ignore", "pipe", "inherit"] },
  ).trim();

const h = await startHarness({
  seedDir: PICTURES === "jpeg" ? rasterSeed() : undefined,
});
try {
  const page = await h.newPage();
  await page.getByTestId("hero-card").first().locator("img").first().waitFor();
  // A seed that did not reach the service would measure SVG under the JPEG label.
  const shown = await page.evaluate(() =>
    [...document.querySelectorAll('[data-testid="hero-card"] img')].map((i) =>
      /\.jpg(\?|#|$)/i.test(i.currentSrc || i.src) ? "jpeg" : "svg",
    ),
  );
  if (shown.some((kind) => kind !== PICTURES))
    throw new Error(
      `the hero's cards show ${[...new Set(shown)].join(" and ")}, not ${PICTURES}`,
    );
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Emulation.setCPUThrottlingRate", { rate: SLOWDOWN });
  const results = await storeFrameRates(page, {
    seconds: SECONDS,
    rounds: ROUNDS,
  });
  await cdp.send("Emulation.setCPUThrottlingRate", { rate: 1 });

  console.log(`the seed's pictures as ${PICTURES.toUpperCase()}`);
  console.log(`processor slowed ${SLOWDOWN}x (DevTools CPU throttling)`);
  for (const [name, list] of Object.entries(results))
    for (const r of list)
      console.log(
        `${name.padEnd(9)} longest ${r.longestMs.toFixed(1).padStart(6)} ms  p95 ${r.p95Ms
          .toFixed(1)
          .padStart(
            6,
          )} ms  ${r.fps.toFixed(1).padStart(5)} fps  ${r.latePct.toFixed(1).padStart(4)} % late  (${r.distinctPositions} distinct card positions)`,
      );
  if (results.paused.some((r) => r.distinctPositions > 1))
    console.log("warning: the hero moved in a resting round");
  if (results.animating.some((r) => r.distinctPositions < 10))
    console.log("warning: the hero hardly moved in an animating round");
  const stat = (list, key) => median(list.map((r) => r[key]));
  for (const [label, key] of [
    ["p95 frame time", "p95Ms"],
    ["longest frame ", "longestMs"],
  ]) {
    const a = stat(results.animating, key);
    const p = stat(results.paused, key);
    console.log(
      `${label} (median of rounds): animating ${a.toFixed(1)} ms, paused ${p.toFixed(1)} ms, ratio animating/paused ${(a / p).toFixed(3)}`,
    );
  }
  console.log(
    `late frames (median of rounds): animating ${stat(results.animating, "latePct").toFixed(1)} %, paused ${stat(results.paused, "latePct").toFixed(1)} %`,
  );
  console.log(
    `frames per second (mean): animating ${mean(results.animating).toFixed(1)}, paused ${mean(results.paused).toFixed(1)}`,
  );

  const entry = await entryScriptBytes();
  console.log(
    `entry script ${entry.file}: ${entry.bytes.toLocaleString("en-US")} bytes`,
  );
  console.log(
    `anchor entry script:        ${ANCHOR_ENTRY_BYTES.toLocaleString("en-US")} bytes`,
  );
  console.log(
    `ratio ours/anchor: ${(entry.bytes / ANCHOR_ENTRY_BYTES).toFixed(3)}`,
  );
} finally {
  await h.close();
}

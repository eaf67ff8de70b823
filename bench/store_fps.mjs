// The store's frame rate in Debian's Chromium with the hero carousel animating, beside the same
// page with the hero at rest; and the built entry script's size beside the anchor build's
// 1,117,930 bytes. Needs ui/dist: `cmake --build build-test --target kavrin_ui`, then `node bench/store_fps.mjs`.
// How the two states are measured: ui/tests/browser/frameRate.mjs. A benchmark, not a test: it
// never fails on speed.
import { startHarness } from "../ui/tests/browser/harness.mjs";
import {
  ANCHOR_ENTRY_BYTES,
  entryScriptBytes,
  mean,
  spread,
  storeFrameRates,
} from "../ui/tests/browser/frameRate.mjs";

const SECONDS = Number(process.env.KAVRIN_BENCH_SECONDS || 5);
const ROUNDS = Number(process.env.KAVRIN_BENCH_ROUNDS || 3);

const h = await startHarness();
try {
  const page = await h.newPage();
  const results = await storeFrameRates(page, {
    seconds: SECONDS,
    rounds: ROUNDS,
  });

  for (const [name, list] of Object.entries(results))
    for (const r of list)
      console.log(
        `${name.padEnd(9)} ${r.fps.toFixed(1).padStart(6)} fps  (${r.distinctPositions} distinct card positions)`,
      );
  if (results.paused.some((r) => r.distinctPositions > 1))
    console.log("warning: the hero moved in a resting round");
  if (results.animating.some((r) => r.distinctPositions < 10))
    console.log("warning: the hero hardly moved in an animating round");
  const animating = mean(results.animating);
  const paused = mean(results.paused);
  console.log(
    `store, hero animating: ${animating.toFixed(1)} fps (rounds ${spread(results.animating)})`,
  );
  console.log(
    `store, hero paused:    ${paused.toFixed(1)} fps (rounds ${spread(results.paused)})`,
  );
  console.log(
    `ratio animating/paused: ${(animating / paused).toFixed(3)} (within 10 %: ${Math.abs(1 - animating / paused) <= 0.1 ? "yes" : "no"})`,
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

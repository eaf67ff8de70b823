// The store's frame rate in Debian's Chromium with the hero carousel animating, beside the same
// page with the hero at rest; and the built entry script's size beside the anchor build's
// 1,117,930 bytes. Needs ui/dist: `npm --prefix ui run build`, then `node bench/store_fps.mjs`.
import { readFile, stat } from "node:fs/promises";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

import { startHarness } from "../ui/tests/browser/harness.mjs";

const ANCHOR_ENTRY_BYTES = 1117930;
const SECONDS = Number(process.env.KAVRIN_BENCH_SECONDS || 5);
const ROUNDS = 2;
const DIST = fileURLToPath(new URL("../ui/dist/", import.meta.url));

// Frames the page paints in `seconds`, counted by requestAnimationFrame, and how far the first
// hero card moved (to tell an animating run from a resting one).
async function measure(page, seconds, animate) {
  return page.evaluate(
    ({ seconds, animate }) =>
      new Promise((resolve) => {
        const card = document.querySelector('[data-testid="hero-card"]');
        const positions = new Set();
        let frames = 0;
        let keys = null;
        if (animate) {
          // A new slide every 700 ms keeps the spring moving the whole time.
          const press = () =>
            window.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight" }));
          press();
          keys = setInterval(press, 700);
        }
        const start = performance.now();
        const tick = (now) => {
          frames++;
          positions.add(card.style.transform);
          if (now - start < seconds * 1000) requestAnimationFrame(tick);
          else {
            clearInterval(keys);
            resolve({ fps: frames / ((now - start) / 1000), distinctPositions: positions.size });
          }
        };
        requestAnimationFrame(tick);
      }),
    { seconds, animate },
  );
}

async function entryScriptBytes() {
  const html = await readFile(join(DIST, "index.html"), "utf8");
  const src = /<script[^>]+type="module"[^>]+src="\/?([^"]+)"/.exec(html)?.[1];
  if (!src) throw new Error("no entry script in ui/dist/index.html");
  return { file: src, bytes: (await stat(join(DIST, src))).size };
}

const h = await startHarness();
try {
  const page = await h.newPage();
  await page.getByTestId("store-hero").waitFor();
  const hero = await page.getByTestId("store-hero").boundingBox();
  const results = { animating: [], paused: [] };
  for (let round = 0; round < ROUNDS; round++) {
    // Outside the hero: autoplay runs, and the key presses keep it moving.
    await page.mouse.move(5, hero.y + hero.height + 40);
    results.animating.push(await measure(page, SECONDS, true));
    await page.waitForTimeout(800);
    // Over the hero: autoplay rests and nothing moves.
    await page.mouse.move(hero.x + hero.width / 2, hero.y + hero.height / 2);
    await page.waitForTimeout(800);
    results.paused.push(await measure(page, SECONDS, false));
  }
  const mean = (list) => list.reduce((a, r) => a + r.fps, 0) / list.length;
  const animating = mean(results.animating);
  const paused = mean(results.paused);
  for (const [name, list] of Object.entries(results)) {
    for (const r of list) {
      console.log(
        `${name.padEnd(9)} ${r.fps.toFixed(1).padStart(6)} fps  (${r.distinctPositions} distinct card positions)`,
      );
    }
  }
  console.log(`store, hero animating: ${animating.toFixed(1)} fps`);
  console.log(`store, hero paused:    ${paused.toFixed(1)} fps`);
  console.log(
    `ratio animating/paused: ${(animating / paused).toFixed(3)} (within 10 %: ${Math.abs(1 - animating / paused) <= 0.1 ? "yes" : "no"})`,
  );

  const entry = await entryScriptBytes();
  console.log(`entry script ${entry.file}: ${entry.bytes.toLocaleString("en-US")} bytes`);
  console.log(`anchor entry script:        ${ANCHOR_ENTRY_BYTES.toLocaleString("en-US")} bytes`);
  console.log(`ratio ours/anchor: ${(entry.bytes / ANCHOR_ENTRY_BYTES).toFixed(3)}`);
} finally {
  await h.close();
}

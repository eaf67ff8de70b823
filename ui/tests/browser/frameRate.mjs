// The store's frame rate with the hero carousel moving and at rest, for the benchmark and the
// browser suite's report. Like with like: the pointer rests at the same spot in both states (on
// the hero's lower edge, below the cards, so autoplay rests and no card is hovered); the only
// difference is a key press every 700 ms, which keeps the spring and the backdrop's cross-fade
// going the whole time. A first pair of rounds warms the page up and is not counted; the counted
// rounds alternate their order so that drift in the machine's load falls on both states alike.
import { readFile, stat } from "node:fs/promises";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

export const ANCHOR_ENTRY_BYTES = 1117930;
const PRESS_MS = 700;
const DIST = fileURLToPath(new URL("../../dist/", import.meta.url));

// Frames the page paints in `seconds`, counted by requestAnimationFrame, the longest and the
// 95th-percentile time between two frames, the share of frames that came late (more than 20 ms
// after the one before: a display frame missed), and how many distinct places the first hero
// card took (to tell an animating round from a resting one).
async function measure(page, seconds, animate) {
  return page.evaluate(
    ({ seconds, animate, pressMs }) =>
      new Promise((resolve) => {
        const card = document.querySelector('[data-testid="hero-card"]');
        const positions = new Set();
        const deltas = [];
        let last = null;
        let frames = 0;
        let keys = null;
        if (animate) {
          const press = () =>
            window.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight" }));
          press();
          keys = setInterval(press, pressMs);
        }
        const start = performance.now();
        const tick = (now) => {
          frames++;
          if (last !== null) deltas.push(now - last);
          last = now;
          positions.add(card.style.transform);
          if (now - start < seconds * 1000) requestAnimationFrame(tick);
          else {
            clearInterval(keys);
            deltas.sort((a, b) => a - b);
            resolve({
              fps: frames / ((now - start) / 1000),
              longestMs: deltas[deltas.length - 1] ?? 0,
              p95Ms: deltas[Math.floor(deltas.length * 0.95)] ?? 0,
              latePct: (100 * deltas.filter((d) => d > 20).length) / Math.max(1, deltas.length),
              distinctPositions: positions.size,
            });
          }
        };
        requestAnimationFrame(tick);
      }),
    { seconds, animate, pressMs: PRESS_MS },
  );
}

// Until the spring and the cross-fade of the last press have settled.
const settle = (page) => page.waitForTimeout(2000);

export async function entryScriptBytes() {
  const html = await readFile(join(DIST, "index.html"), "utf8");
  const src = /<script[^>]+type="module"[^>]+src="\/?([^"]+)"/.exec(html)?.[1];
  if (!src) throw new Error("no entry script in ui/dist/index.html");
  return { file: src, bytes: (await stat(join(DIST, src))).size };
}

export const mean = (list) => list.reduce((a, r) => a + r.fps, 0) / list.length;
export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
export const spread = (list) => {
  const fps = list.map((r) => r.fps);
  return `${Math.min(...fps).toFixed(1)}–${Math.max(...fps).toFixed(1)}`;
};

// Rounds of `seconds` per state on the store page `page` is showing.
export async function storeFrameRates(page, { seconds, rounds }) {
  await page.getByTestId("store-hero").waitFor();
  await page.getByTestId("hero-card").first().waitFor();
  const hero = await page.getByTestId("store-hero").boundingBox();
  await page.mouse.move(hero.x + hero.width / 2, hero.y + hero.height - 8);
  await page.waitForTimeout(1500);

  const run = async (animating) => {
    const r = await measure(page, seconds, animating);
    await settle(page);
    return r;
  };
  await run(true);
  await run(false);

  const results = { animating: [], paused: [] };
  for (let round = 0; round < rounds; round++) {
    const order = round % 2 === 0 ? [true, false] : [false, true];
    for (const animating of order)
      results[animating ? "animating" : "paused"].push(await run(animating));
  }
  return results;
}

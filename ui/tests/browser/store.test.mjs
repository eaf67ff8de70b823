import assert from "node:assert/strict";
import { mkdir, readFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import { ANCHOR_ENTRY_BYTES, entryScriptBytes, mean, storeFrameRates } from "./frameRate.mjs";
import { screenshotDir, signIn, startHarness } from "./harness.mjs";

const SEED = JSON.parse(
  await readFile(
    fileURLToPath(new URL("../../../tools/service/seed/contents.json", import.meta.url)),
    "utf8",
  ),
);

// The main button each seed content shows when nothing of it is installed here.
const EXPECTED_ACTION = {
  "golgelerin-sarkisi": "İNDİR",
  "istanbul-gecesi": "YAPIM AŞAMASINDA",
  "isik-avcilari": "İNDİR",
  "col-kervani": "TEKLİF VER",
  "daglarin-otesi": "TEKLİF VER",
  "ruzgar-ustasi": "OYNA",
  "sessiz-liman": "İNDİR",
  "kizil-orman": "İNDİR",
  "yildiz-tuccari": "YAPIM AŞAMASINDA",
};

let h;
before(async () => {
  h = await startHarness();
});
after(() => h?.close());

const grid = (page) => page.getByTestId("content-grid");
const gridCards = (page) => grid(page).getByTestId("content-card");

async function storeReady(page) {
  await page.getByTestId("store-hero").waitFor();
  await page.waitForFunction(
    (n) =>
      document.querySelectorAll('[data-testid="content-grid"] [data-testid="content-card"]')
        .length === n,
    SEED.length,
  );
}

async function openDetail(page, slug) {
  const card = grid(page).locator(
    `[data-testid="content-card"][data-slug="${slug}"] [role="button"]`,
  );
  await card.scrollIntoViewIfNeeded();
  await card.click();
  await page.getByTestId("content-detail").waitFor();
  assert.equal(await page.getByTestId("content-detail").getAttribute("data-slug"), slug);
}

async function shot(page, name) {
  const dir = screenshotDir();
  await mkdir(dir, { recursive: true });
  const file = join(dir, name);
  await page.screenshot({ path: file });
  console.log(`screenshot: ${file}`);
}

describe("the store in Chromium", () => {
  test("renders the seed catalogue: six hero slides, eight spotlight items, every card", async () => {
    const page = await h.newPage();
    await storeReady(page);
    assert.equal(await page.getByTestId("hero-card").count(), 6);
    assert.equal(await page.getByTestId("spotlight-item").count(), 8);
    const slugs = await gridCards(page).evaluateAll((els) => els.map((e) => e.dataset.slug));
    assert.deepEqual(
      slugs,
      SEED.map((c) => c.slug),
    );
    assert.equal((await page.getByTestId("grid-title").textContent()).trim(), "Tüm İçerikler");
  });

  test("two genres send genreIds=1%2C3 and retitle the grid", async () => {
    const page = await h.newPage();
    await storeReady(page);
    const sidebar = page.getByTestId("filter-sidebar");
    await sidebar.scrollIntoViewIfNeeded();
    await sidebar.hover();
    // The panel has opened to its full width before its pin is pressed: mid-spring, its
    // header still covers the button.
    await page.waitForFunction(
      () =>
        document.querySelector('[data-testid="filter-sidebar"]')?.getBoundingClientRect().width >=
        379,
    );
    // Pinned, the panel stays open whatever the pointer does while the grid reloads.
    await page.getByTitle("Paneli Sabitle").click();
    await page.getByTitle("Sabitlemeyi Kaldır").waitFor();
    await page.getByRole("button", { name: /^Aksiyon/ }).click();
    await page.getByRole("button", { name: /^Rol Yapma/ }).click();
    await page.waitForFunction(
      () =>
        document.querySelector('[data-testid="grid-title"]')?.textContent ===
        "Aksiyon, Rol Yapma Oyunları",
    );
    await page.waitForFunction(
      () =>
        document.querySelectorAll('[data-testid="content-grid"] [data-testid="content-card"]')
          .length === 4,
    );
    const sent = (await h.requestLog("/api/contents/filter")).map((r) => r.search);
    assert.ok(sent.includes("lang=tr&genreIds=1"), JSON.stringify(sent));
    assert.equal(sent.at(-1), "lang=tr&genreIds=1%2C3");
  });

  test("the hero moves on after 5 s, and not while the pointer is over it", async () => {
    const page = await h.newPage();
    await storeReady(page);
    const hero = page.getByTestId("store-hero");
    await page.mouse.move(5, 795); // below the hero
    assert.equal(await hero.getAttribute("data-active"), "0");
    await page.waitForFunction(
      () => document.querySelector('[data-testid="store-hero"]').dataset.active === "1",
      null,
      { timeout: 7000 },
    );
    const box = await hero.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    // At rest it starts no step at all (its unit test runs the autoplay on an injected timer).
    await page.waitForFunction(
      () => document.querySelector('[data-testid="store-hero"]').dataset.autoplay === "resting",
    );
    assert.equal(await hero.getAttribute("data-active"), "1");
  });

  test("a drag moves the hero with the pointer; a quick one goes on to the slide it points at", async () => {
    const page = await h.newPage();
    await storeReady(page);
    const box = await page.getByTestId("store-hero").boundingBox();
    // On the hero's lower edge, below the cards, so no card takes the press.
    const y = box.y + box.height - 8;
    const x = box.x + box.width / 2;
    const first = () =>
      page
        .getByTestId("hero-card")
        .first()
        .evaluate((c) => c.style.transform);
    const centred = () =>
      page.evaluate(() =>
        [...document.querySelectorAll('[data-testid="hero-card"]')]
          .filter((c) => c.dataset.centred === "true")
          .map((c) => c.dataset.index),
      );
    const settledOn = (index) =>
      page.waitForFunction(
        (i) =>
          document.querySelector(`[data-testid="hero-card"][data-index="${i}"]`).style.transform ===
          "translateX(0px) scale(1)",
        index,
      );
    // A third of a slide, quickly.
    const drag = async (dx) => {
      await page.mouse.move(x, y);
      await page.mouse.down();
      for (let i = 1; i <= 10; i++) await page.mouse.move(x + (dx * i) / 10, y);
    };

    await drag(-240);
    assert.match(await first(), /^translateX\(-\d/); // following the pointer, to the left
    await page.mouse.up();
    await settledOn(1);
    assert.equal(await page.getByTestId("store-hero").getAttribute("data-active"), "1");
    assert.deepEqual(await centred(), ["1"]);

    await drag(240);
    await page.mouse.up();
    await settledOn(0);
    assert.equal(await page.getByTestId("store-hero").getAttribute("data-active"), "0");
    assert.deepEqual(await centred(), ["0"]);
  });

  test("at rest, signed in with unread news, nothing on the store animates for ever", async () => {
    const page = await h.newPage();
    await signIn(page, "demo@kavrin.local", "kavrin123");
    await storeReady(page);
    await page.getByTestId("unread-dot").waitFor();
    const hero = await page.getByTestId("store-hero").boundingBox();
    await page.mouse.move(hero.x + hero.width / 2, hero.y + hero.height - 8);
    const endless = () =>
      document
        .getAnimations()
        .filter((a) => a.effect?.getComputedTiming().iterations === Infinity)
        .map((a) => a.effect?.target?.className ?? a.animationName);
    assert.deepEqual(await page.evaluate(endless), []);
    // The dot's few pulses come to an end.
    await page.waitForFunction(
      () => document.getAnimations().every((a) => a.playState !== "running"),
      null,
      { timeout: 15000 },
    );
  });

  test("the spotlight's inactive items are grey copies, with no live filter", async () => {
    const page = await h.newPage();
    await storeReady(page);
    const spotlight = page.getByTestId("store-spotlight");
    await spotlight.evaluate((el) => el.scrollIntoView({ block: "center" }));
    // Every item's copy, once its picture has come.
    await page.waitForFunction(
      () => document.querySelectorAll('[data-testid="spotlight-grey"]').length === 8,
    );
    const filtered = await spotlight.evaluate((root) =>
      [root, ...root.querySelectorAll("*")]
        .filter((el) => getComputedStyle(el).filter !== "none")
        .map((el) => el.className),
    );
    assert.deepEqual(filtered, []);
    // An inactive item in view shows no colour.
    const item = spotlight.locator('[data-testid="spotlight-item"][data-active="false"]').first();
    const box = await item.boundingBox();
    const clip = {
      x: box.x + box.width / 2 - 20,
      y: box.y + box.height / 2 - 4,
      width: 40,
      height: 8,
    };
    const png = await page.screenshot({ clip });
    const spread = await page.evaluate(
      async (bytes) => {
        const bitmap = await createImageBitmap(new Blob([new Uint8Array(bytes)]));
        const c = new OffscreenCanvas(bitmap.width, bitmap.height).getContext("2d");
        c.drawImage(bitmap, 0, 0);
        const d = c.getImageData(0, 0, bitmap.width, bitmap.height).data;
        let most = 0;
        for (let i = 0; i < d.length; i += 4)
          most = Math.max(
            most,
            Math.max(d[i], d[i + 1], d[i + 2]) - Math.min(d[i], d[i + 1], d[i + 2]),
          );
        return most;
      },
      [...png],
    );
    assert.ok(spread <= 8, `colour in a grey item: ${spread}`);
  });

  test("the canvases the grey copies and the backdrop draw on give up their pixels once done", async () => {
    const page = await h.newPage();
    // Every canvas the page makes, held here so that the collector cannot release one for us.
    await page.addInitScript(() => {
      const made = [];
      const create = Document.prototype.createElement;
      Document.prototype.createElement = function (name, ...rest) {
        const el = create.call(this, name, ...rest);
        if (String(name).toLowerCase() === "canvas") made.push(el);
        return el;
      };
      const off = () => made.filter((c) => !c.isConnected);
      window.__offPage = () => off().length;
      window.__offPageWithPixels = () => off().filter((c) => c.width * c.height > 0).length;
    });
    await page.reload();
    await storeReady(page);
    await page.getByTestId("store-spotlight").evaluate((el) => el.scrollIntoView());
    const slides = await page.getByTestId("hero-card").count();
    // A copy for each hero card and spotlight item, and three steps of softening for each slide's
    // backdrop; of those only the backdrop's copy of what it shows keeps pixels, the others give
    // them up as soon as they are handed over.
    await page.waitForFunction((least) => window.__offPage() >= least, slides + 8 + 3 * slides);
    await page
      .waitForFunction(() => window.__offPageWithPixels() <= 1, null, { timeout: 10000 })
      .catch(() => null);
    assert.equal(await page.evaluate(() => window.__offPageWithPixels()), 1);
  });

  test("at rest the hero's backdrop draws one canvas; a change cross-fades to the next slide", async () => {
    const page = await h.newPage();
    await storeReady(page);
    const hero = await page.getByTestId("store-hero").boundingBox();
    await page.mouse.move(hero.x + hero.width / 2, hero.y + hero.height - 8);
    // The canvases the compositor draws: shown and not transparent.
    const drawn = () =>
      page.evaluate(
        () =>
          [...document.querySelectorAll('[data-testid="hero-backdrop"] canvas')].filter(
            (c) =>
              getComputedStyle(c).visibility !== "hidden" && getComputedStyle(c).opacity !== "0",
          ).length,
      );
    assert.equal(await drawn(), 1);
    // A spot of the backdrop above the cards.
    const clip = { x: hero.x + hero.width / 2 - 2, y: hero.y + 12, width: 4, height: 4 };
    const colour = async () => {
      const png = await page.screenshot({ clip });
      return page.evaluate(
        async (bytes) => {
          const bitmap = await createImageBitmap(new Blob([new Uint8Array(bytes)]));
          const c = new OffscreenCanvas(bitmap.width, bitmap.height).getContext("2d");
          c.drawImage(bitmap, 0, 0);
          return [...c.getImageData(1, 1, 1, 1).data.slice(0, 3)];
        },
        [...png],
      );
    };
    const distance = (a, b) => a.reduce((sum, v, i) => sum + Math.abs(v - b[i]), 0);
    // Settled: the same colour three times in a row (a fade changes it on every frame).
    const settled = async () => {
      let last = await colour();
      const seen = [last];
      for (let same = 0; same < 2;) {
        const now = await colour();
        seen.push(now);
        same = distance(now, last) === 0 ? same + 1 : 0;
        last = now;
      }
      return seen;
    };
    const start = (await settled()).at(-1);
    await page.keyboard.press("ArrowRight");
    const seen = await settled();
    await page.waitForFunction(() =>
      [...document.querySelectorAll('[data-testid="hero-backdrop"] canvas')].every(
        (c) => c.getAnimations().length === 0,
      ),
    );
    assert.equal(await drawn(), 1);
    const end = seen.at(-1);
    const total = distance(start, end);
    assert.ok(total > 6, `the backdrop stayed ${start}`);
    // A loaded machine takes few screenshots during the fade: any colour that is neither end's
    // shows one (a cut has none).
    const between = seen.filter((c) => distance(c, start) > 0 && distance(c, end) > 0);
    assert.ok(between.length > 0, `no colour between ${start} and ${end}: ${JSON.stringify(seen)}`);
  });

  test("a card's hover clip plays", async () => {
    const page = await h.newPage();
    await storeReady(page);
    const card = grid(page).locator('[data-slug="golgelerin-sarkisi"] [role="button"]');
    await card.scrollIntoViewIfNeeded();
    await card.hover();
    const video = grid(page).locator('[data-slug="golgelerin-sarkisi"] video');
    await page.waitForFunction(
      (v) => !v.paused && v.currentTime > 0.2,
      await video.elementHandle(),
      {
        timeout: 10000,
      },
    );
    await page.mouse.move(5, 5);
    await page.waitForFunction((v) => v.paused && v.currentTime === 0, await video.elementHandle());
  });
});

describe("the detail page in Chromium", () => {
  test("each seed content shows its button state", async () => {
    const page = await h.newPage();
    await storeReady(page);
    for (const content of SEED) {
      await openDetail(page, content.slug);
      const actions = page.getByTestId("hero-actions");
      await actions.waitFor();
      const labels = (await actions.getByRole("button").allTextContents())
        .map((t) => t.trim())
        .filter(Boolean);
      assert.deepEqual(labels, [EXPECTED_ACTION[content.slug]], content.slug);
      assert.equal(
        (await page.getByRole("heading", { level: 1 }).textContent()).trim(),
        content.title,
      );
      await page.getByRole("button", { name: "Geri Dön" }).click();
      await storeReady(page);
    }
    const asked = (await h.requestLog("/api/contents/detail/"))
      .filter((r) => r.method === "GET") // the page's origin differs: each GET has a preflight
      .map((r) => r.path);
    assert.deepEqual(
      asked,
      SEED.map((c) => `/api/contents/detail/${c.slug}`),
    );
  });

  test("scripts in a seed description do not run; links open outside", async () => {
    const page = await h.newPage();
    const dialogs = [];
    page.on("dialog", (d) => {
      dialogs.push(d.message());
      void d.dismiss();
    });
    await storeReady(page);
    await openDetail(page, "sessiz-liman");
    const detail = page.getByTestId("content-detail");
    await detail.getByText("Sisin içinden gelen sesleri").waitFor();
    await page.getByTestId("requirements").hover();
    await page.waitForTimeout(500);
    assert.equal(await page.evaluate(() => window.__kavrinXss), undefined);
    assert.deepEqual(dialogs, []);
    assert.equal(
      await detail.locator("script, iframe, style, [onerror], [onmouseover]").count(),
      0,
    );
    const official = detail.getByRole("link", { name: "Resmî site" });
    assert.equal(await official.getAttribute("target"), "_blank");
    assert.equal(await official.getAttribute("rel"), "noopener noreferrer");
    assert.equal(await detail.getByText("Fragman", { exact: true }).getAttribute("href"), null);
    assert.ok(await page.locator("body").isVisible(), "a description's style cannot hide the page");
  });

  test("the localisation tab of a project in progress", async () => {
    const page = await h.newPage();
    await storeReady(page);
    await openDetail(page, "kizil-orman");
    await page.getByRole("tab", { name: "Lokalizasyon Projesi" }).click();
    const tab = page.getByTestId("localization-project");
    await tab.waitFor();
    await tab.getByText("Tüm Oyuncu Kadrosunu Gör (7)").waitFor();
    assert.equal(await tab.getByTestId("cast-chip").count(), 6);
    assert.deepEqual(
      (await tab.getByTestId("progress-stat").allTextContents()).map((t) => t.replace(/\s/g, "")),
      ["Tercüme0%", "Dublaj0%", "Mix&Mastering0%"],
    );
  });
});

describe("screenshots", () => {
  for (const [width, height] of [
    [800, 600],
    [1440, 900],
  ]) {
    test(`store and detail page at ${width}×${height}`, async () => {
      const page = await h.newPage();
      await page.setViewportSize({ width, height });
      await storeReady(page);
      await page.mouse.move(width - 5, height - 5);
      await page.waitForTimeout(600);
      await shot(page, `store-${width}x${height}.png`);
      await page.getByTestId("store-spotlight").evaluate((el) => el.scrollIntoView());
      await page.waitForTimeout(1000);
      await shot(page, `store-spotlight-${width}x${height}.png`);
      await page
        .getByTestId("grid-title")
        .evaluate((el) => el.closest("section").parentElement.scrollIntoView({ block: "start" }));
      await page.waitForTimeout(400);
      await shot(page, `store-grid-${width}x${height}.png`);
      await openDetail(page, "golgelerin-sarkisi");
      await page.getByTestId("hero-actions").waitFor();
      await page.waitForTimeout(1700); // the hero's cross-fade
      await shot(page, `detail-${width}x${height}.png`);
      // Down to where the tab bar sticks under the header.
      await page.evaluate(() =>
        window.scrollTo(
          0,
          document.querySelector('[data-testid="content-hero"]').offsetHeight - 64,
        ),
      );
      await page.waitForTimeout(600);
      await shot(page, `detail-overview-${width}x${height}.png`);
      await page.getByRole("tab", { name: "Lokalizasyon Projesi" }).click();
      await page.getByTestId("localization-project").waitFor();
      await page.waitForTimeout(1800); // the progress bars grow in
      await shot(page, `detail-localization-${width}x${height}.png`);
    });
  }
});

// A report, not a speed test: the figures go to the log; only that the hero moved in one state
// and rested in the other is checked. bench/store_fps.mjs runs the longer measurement.
describe("performance report", () => {
  test("the store's frame rate with the hero moving and at rest; the entry script's size", async () => {
    const page = await h.newPage();
    await storeReady(page);
    const results = await storeFrameRates(page, { seconds: 3, rounds: 1 });
    assert.ok(
      results.animating.every((r) => r.distinctPositions >= 10),
      "the hero did not move",
    );
    assert.ok(
      results.paused.every((r) => r.distinctPositions === 1),
      "the hero did not rest",
    );
    const animating = mean(results.animating);
    const paused = mean(results.paused);
    const entry = await entryScriptBytes();
    console.log(
      `store frame rate: ${animating.toFixed(1)} fps with the hero moving, ${paused.toFixed(1)} fps at rest (ratio ${(animating / paused).toFixed(3)})`,
    );
    console.log(
      `entry script ${entry.file}: ${entry.bytes.toLocaleString("en-US")} bytes, reference build ${ANCHOR_ENTRY_BYTES.toLocaleString("en-US")} bytes (ratio ${(entry.bytes / ANCHOR_ENTRY_BYTES).toFixed(3)})`,
    );
  });
});

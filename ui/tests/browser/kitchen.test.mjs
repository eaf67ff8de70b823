// The kitchen panels and the cook console in Chromium against the local service: a team member
// of the seed project sees both panels, opens the console for a version without a package, and
// a start whose kitchen manifest the service does not have ends in the error state. Header,
// close and start buttons stay in view at 800 × 600 and 1440 × 900.
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { screenshotDir, signIn, startHarness } from "./harness.mjs";

let h;
before(async () => {
  h = await startHarness();
});
after(() => h?.close());

const SIZES = [
  [800, 600],
  [1440, 900],
];

async function shot(page, name) {
  const dir = screenshotDir();
  await mkdir(dir, { recursive: true });
  const file = join(dir, `${name}.png`);
  await page.screenshot({ path: file });
  console.log(`screenshot: ${file}`);
}

async function inView(locator, width, height, what) {
  const box = await locator.boundingBox();
  assert.ok(box, `${what} is drawn`);
  assert.ok(
    box.x >= 0 && box.y >= 0 && box.x + box.width <= width && box.y + box.height <= height,
    `${what} in view at ${width}x${height}: ${JSON.stringify(box)}`,
  );
}

async function openModal(page) {
  await signIn(page, "demo@kavrin.local", "kavrin123");
  await page.getByLabel("ŞİFRE").waitFor({ state: "detached" });
  const card = page.locator(
    '[data-testid="content-grid"] [data-testid="content-card"][data-slug="golgelerin-sarkisi"] [role="button"]',
  );
  await card.scrollIntoViewIfNeeded();
  await card.click();
  await page.getByTestId("content-detail").waitFor();
  await page.getByTestId("hero-actions").getByRole("button").first().click();
  await page.getByTestId("hotfix-engine-panel").waitFor();
}

describe("kitchen panels in Chromium", () => {
  test("a team member sees both panels and a failed start ends in the error state", async () => {
    const page = await h.newPage();
    await openModal(page);
    const engine = page.getByTestId("hotfix-engine-panel");
    assert.match(await engine.innerText(), /Acil Hotfix \(Sıcak Yama\) Motoru/);
    assert.match(await engine.innerText(), /1\.1\.0/);
    // The seed project has no changed files and two published fixes on 1.1.0 to merge.
    assert.equal(await engine.getByRole("button", { name: "Her Şey Güncel" }).isDisabled(), true);
    assert.equal(await engine.getByTestId("published-hotfix").count(), 2);
    assert.equal(await engine.getByRole("button", { name: /Birleştir/ }).count(), 1);
    const base = page.getByTestId("version-tile-12");
    assert.match(await base.innerText(), /BASE/);
    assert.match(await base.innerText(), /Base Paket Kilitli/);
    const missing = page.getByTestId("version-tile-11");
    assert.match(await missing.innerText(), /Dosya Yok \/ Derlenmedi/);

    for (const [width, height] of SIZES) {
      await page.setViewportSize({ width, height });
      await engine.evaluate((e) => e.scrollIntoView({ block: "start" }));
      await page.waitForTimeout(300);
      await shot(page, `kitchen-panels-${width}x${height}`);
    }

    await missing.getByRole("button", { name: "Sürümü Derle (Cook)" }).click();
    const cook = page.getByTestId("cook-console");
    await cook.waitFor();
    assert.equal(await cook.getAttribute("data-state"), "IDLE");
    assert.match(await cook.innerText(), /Sürüm Yükseltme Motoru/);
    assert.match(await cook.innerText(), /Mod: Upgrade Bridge • Hedef: 1\.0\.4/);
    const name = cook.getByRole("textbox");
    assert.match(await name.inputValue(), /^Upgrade 1\.0\.4 \(.+\)$/);
    // Open: the tile says it is cooking and the panel buttons wait.
    assert.match(await missing.innerText(), /COOKING/);
    const start = cook.getByRole("button", { name: /Derlemeyi \/ Cloud Worker'ı Başlat/ });
    for (const [width, height] of SIZES) {
      await page.setViewportSize({ width, height });
      await page.waitForTimeout(300);
      await inView(
        cook.getByRole("heading", { name: "Sürüm Yükseltme Motoru" }),
        width,
        height,
        "title",
      );
      await inView(cook.getByRole("button", { name: "Kapat" }), width, height, "close");
      await inView(start, width, height, "start");
      await shot(page, `cook-console-idle-${width}x${height}`);
    }
    await name.fill("   ");
    assert.equal(await start.isDisabled(), true);
    await name.fill(" v1.0.4 - Ses ");
    // The seed has this version's manifest: the service is made to have none.
    const fault = await fetch(`${h.service.urls.api}/__fake/faults`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({
        path: "/api/projects/501/hotfix/mutfak-manifest",
        status: 404,
        json: { message: "Mutfak manifestosu bulunamadı.", error: "Not Found" },
      }),
    });
    assert.equal(fault.status, 201);
    await start.click();
    await page.waitForFunction(
      () => document.querySelector('[data-testid="cook-console"]')?.dataset.state === "ERROR",
    );
    assert.equal(
      (await cook.getByTestId("cook-error").innerText()).trim(),
      "Mutfak manifestosu bulunamadı.",
    );
    const text = await cook.innerText();
    assert.match(text, /Mutfak ateşleniyor\. Dosya gereksinimleri hesaplanıyor\.\.\./);
    assert.match(text, /Hata: Mutfak manifestosu bulunamadı\./);
    assert.match(text, /ERROR/);
    const sent = await h.requestLog("/api/projects/501/hotfix/mutfak-manifest");
    assert.equal(sent.filter((r) => r.method === "GET").length, 1);
    for (const [width, height] of SIZES) {
      await page.setViewportSize({ width, height });
      await page.waitForTimeout(300);
      await inView(cook.getByRole("button", { name: "Kapat" }), width, height, "close");
      await inView(cook.getByTestId("cook-error"), width, height, "error box");
      await shot(page, `cook-console-error-${width}x${height}`);
    }
    await cook.getByRole("button", { name: "Kapat" }).click();
    await cook.waitFor({ state: "detached" });
    assert.doesNotMatch(await missing.innerText(), /COOKING/);
  });
});

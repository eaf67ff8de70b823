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

// The header folds its menus into a drawer below 1024 px; the walk runs wide and each screen
// is taken at both sizes.
const WIDE = { width: 1280, height: 800 };
async function shots(page, name) {
  const dir = screenshotDir();
  await mkdir(dir, { recursive: true });
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await page.waitForTimeout(400);
    const file = join(dir, `${name}-${width}x${height}.png`);
    await page.screenshot({ path: file });
    console.log(`screenshot: ${file}`);
  }
  await page.setViewportSize(WIDE);
}

async function signedInAs(email) {
  const page = await h.newPage();
  await page.setViewportSize(WIDE);
  await signIn(page, email, "kavrin123");
  await page.getByRole("button", { name: "Kullanıcı menüsü" }).waitFor();
  return page;
}

async function openTeam(page, name) {
  await page.getByRole("button", { name: /Ekiplerim/ }).click();
  await page
    .getByRole("button", { name: new RegExp(name) })
    .first()
    .click();
  await page.getByTestId("team-page").waitFor();
}

const text = async (locator) => (await locator.innerText()).replace(/\s+/g, " ").trim();

// Every element of the page inside the window's width: nothing pushed off to the side.
async function noSidewaysOverflow(page) {
  const wide = await page.evaluate(
    () => document.documentElement.scrollWidth - document.documentElement.clientWidth,
  );
  assert.ok(wide <= 1, `the page is ${wide} px wider than the window`);
}

describe("the team side in Chromium", () => {
  test("team page, studio sections, workshop shortcuts and the profile of the demo user", async () => {
    const page = await signedInAs("demo@kavrin.local");
    await openTeam(page, "Anadolu Ses Atölyesi");
    assert.equal(await text(page.getByRole("heading", { level: 1 })), "ANADOLU SES ATÖLYESİ");
    assert.equal(
      await text(page.getByTestId("team-figures")),
      "3 ÜYE SAYISI 3 PROJELER 2022 KURULUŞ",
    );
    assert.equal(await page.getByTestId("team-projects").getByTestId("content-card").count(), 3);
    assert.match(
      await text(page.getByTestId("team-members")),
      /zentiko OWNER demo ADMIN ışıl_çınar MEMBER/,
    );
    await noSidewaysOverflow(page);
    await shots(page, "team-page");

    await page.getByRole("button", { name: "Stüdyo", exact: true }).click();
    await page.getByTestId("studio-dashboard").waitFor();
    const vitals = await text(page.getByTestId("studio-vitals"));
    for (const part of [
      "Aktif Projeler",
      "2",
      "3 farklı aşamada",
      "78%",
      "30",
      "Revizyon bekleyen iş",
    ])
      assert.ok(vitals.includes(part), `${part} in ${vitals}`);
    assert.equal(await page.getByTestId("studio-project-card").count(), 4);
    assert.equal(await page.getByTestId("mvp-row").count(), 3);
    assert.equal(await page.getByTestId("skill-entry").count(), 4);
    assert.match(await text(page.getByTestId("storage-meter")), /Depolama 3\.6 GB 10 GB/);
    await page.locator("[data-testid=skill-distribution] canvas").waitFor();
    await shots(page, "studio-dashboard");

    await page.getByRole("button", { name: "Analitik" }).click();
    await page.getByTestId("studio-analytics").waitFor();
    const cards = await page.getByTestId("funnel-card").allTextContents();
    assert.ok(cards[0].includes("12.480"), cards[0]);
    assert.ok(cards[3].includes("39,1%"), cards[3]);
    assert.equal(await page.getByTestId("pulse-change").getAttribute("data-up"), "false");
    await page.waitForFunction(
      () => document.querySelector("[data-testid=custom-analytics]")?.dataset.points === "30",
    );
    await page.getByLabel("Aralık").selectOption("6m");
    await page.waitForFunction(() => {
      const s = document.querySelector("[data-testid=custom-analytics]");
      return (
        s?.dataset.loading === "false" && Number(s.dataset.points) > 20 && s.dataset.range === "6m"
      );
    });
    await shots(page, "studio-analytics");

    await page.getByRole("button", { name: "Projeler" }).click();
    await page.getByTestId("studio-projects").waitFor();
    const ids = () =>
      page.getByTestId("project-tile").evaluateAll((t) => t.map((e) => e.dataset.projectId));
    await page.waitForFunction(
      () => document.querySelectorAll("[data-testid=project-tile]").length === 4,
    );
    assert.deepEqual(await ids(), ["501", "504", "506", "508"]);
    await shots(page, "studio-projects");
    await page.getByRole("tab", { name: "EKİP ARANAN" }).click();
    await page.waitForFunction(
      () => document.querySelectorAll("[data-testid=project-tile]").length === 1,
    );
    assert.deepEqual(await ids(), ["508"]);
    await page.getByRole("tab", { name: "HEPSİ" }).click();
    await page.waitForFunction(
      () => document.querySelectorAll("[data-testid=project-tile]").length === 4,
    );

    // Compact sidebar at the small window, then the website page of a workshop.
    await page.getByRole("button", { name: "Genişlet/Daralt" }).click();
    await page.waitForFunction(
      () =>
        document.querySelector("[data-testid=studio-sidebar]")?.getBoundingClientRect().width ===
        80,
    );
    await page
      .locator("[data-project-id='506']")
      .getByRole("button", { name: /Çeviri/ })
      .click();
    await page.getByTestId("workshop-coming-soon").waitFor();
    assert.equal(
      await page.getByRole("link", { name: /Websitesine Git/ }).getAttribute("href"),
      "http://localhost:3000/teams/anadolu-ses/studio/projects/506/translation",
    );
    assert.equal(await page.getByTestId("studio-sidebar").getAttribute("data-mode"), "expanded");
    await shots(page, "studio-workshop-coming-soon");
    await page.getByRole("button", { name: /Geri Dön/ }).click();
    await page.getByTestId("studio-projects").waitFor();

    // The mixing workshop takes the window; a section from the drawer brings the frame back.
    await page
      .locator("[data-project-id='506']")
      .getByRole("button", { name: /Miksaj/ })
      .click();
    await page.locator("[data-testid=team-studio][data-view=mixing]").waitFor();
    assert.equal(await page.getByTestId("hover-handle").count(), 0, "the frame's header is hidden");
    await shots(page, "studio-mixing-placeholder");
    await page.getByRole("button", { name: "Stüdyo Menüsü" }).click();
    await page.getByTestId("studio-drawer").getByRole("button", { name: "Ayarlar" }).click();
    await page.getByTestId("studio-not-ready").waitFor();
    await page.getByTestId("hover-handle").waitFor();
    await shots(page, "studio-settings-not-ready");

    // The profile from the user menu.
    // On the studio tab the frame's bar hides behind the handle at the top.
    await page.getByTestId("hover-handle").hover();
    await page.getByRole("button", { name: "Kullanıcı menüsü" }).click();
    await page.getByRole("button", { name: "Profilim" }).click();
    await page.getByTestId("profile-page").waitFor();
    assert.equal(await text(page.getByRole("heading", { level: 1 })), "DEMO OYUNCU");
    assert.match(await text(page.getByTestId("profile-stats")), /12\.500 Tercüme Satırı/);
    assert.equal(await page.getByTestId("skill-bar").count(), 2);
    assert.equal(await page.getByTestId("portfolio-card").count(), 4);
    await noSidewaysOverflow(page);
    await shots(page, "profile");
    await page.getByRole("tab", { name: /Ekipler/ }).click();
    await page.getByTestId("profile-team").filter({ hasText: "Çeviri Kalesi" }).click();
    await page.locator("[data-testid=team-page][data-slug=ceviri-kalesi]").waitFor();
    assert.equal(await page.getByRole("button", { name: "Stüdyo", exact: true }).count(), 0);
    assert.match(
      await text(page.getByTestId("team-page")),
      /Bu ekip için henüz bir açıklama eklenmemiş\./,
    );
    await shots(page, "team-page-member");
  });

  test("an owner's studio whose service records lack most parts shows empty states", async () => {
    // Işıl owns "Çeviri Kalesi" and is a plain member of "Anadolu Ses Atölyesi": the menu
    // has a studio button beside each of her teams.
    const page = await signedInAs("isil@kavrin.local");
    await page.getByRole("button", { name: /Ekiplerim/ }).click();
    await page.getByText("Çeviri Kalesi").waitFor();
    assert.equal(await page.getByTitle("Stüdyoyu Aç").count(), 2);
    await page
      .locator("div", { has: page.getByText("Çeviri Kalesi", { exact: true }) })
      .last()
      .getByTitle("Stüdyoyu Aç")
      .click();
    await page.getByTestId("studio-dashboard").waitFor();
    const body = await text(page.getByTestId("studio-dashboard"));
    for (const empty of [
      "Henüz bir aktivite yok.",
      "Bu hafta henüz katkı yapılmadı.",
      "Yetenek verisi bulunmuyor.",
    ])
      assert.ok(body.includes(empty), empty);
    assert.equal(await page.getByTestId("storage-meter").count(), 0);
    await shots(page, "studio-dashboard-sparse");
  });

  test("a user no longer in the team is refused the studio's data and told so", async () => {
    const page = await signedInAs("demo@kavrin.local");
    await openTeam(page, "Anadolu Ses Atölyesi");
    // Removed from the team while the page was open: the button is still on the screen.
    const team = h.service.service.store.seed.teams.find((t) => t.slug === "anadolu-ses");
    team.members = team.members.filter((m) => m.userId !== 1);
    await page.getByRole("button", { name: "Stüdyo", exact: true }).click();
    assert.equal(
      await text(await page.getByTestId("dashboard-error")),
      "Stüdyo verileri yüklenemedi.",
    );
    await shots(page, "studio-refused-dashboard");
    await page.getByRole("button", { name: "Analitik" }).click();
    assert.equal(
      await text(page.getByTestId("analytics-error")),
      "Bu ekibin stüdyosuna yalnızca ekip üyeleri erişebilir.",
    );
    // Chromium asks before each cross-origin call here (the program's own fetch does not).
    const refused = (await h.requestLog("/api/teams/1/")).filter((r) => r.method !== "OPTIONS");
    assert.ok(
      refused.length > 0 && refused.every((r) => r.status === 403),
      JSON.stringify(refused),
    );
    await shots(page, "studio-refused-analytics");
  });
});

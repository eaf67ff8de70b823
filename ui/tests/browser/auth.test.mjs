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

describe("sign-in and registration in Chromium", () => {
  test("a wrong password shows the Turkish refusal and stores nothing", async () => {
    const page = await h.newPage();
    await signIn(page, "demo@kavrin.local", "yanlis-sifre");
    const alert = page.getByRole("alert");
    await alert.waitFor();
    assert.equal((await alert.textContent()).trim(), "Geçersiz e-posta veya şifre.");
    assert.equal(await page.evaluate(() => localStorage.getItem("kavrin_token")), null);
    const sent = await h.requestLog("/api/auth/callback/credentials");
    assert.deepEqual(
      sent.filter((r) => r.method === "POST").map((r) => r.status),
      [200],
    );
  });

  test("registration with passwords that differ sends nothing", async () => {
    const page = await h.newPage();
    await page.getByRole("button", { name: "Kayıt Ol" }).click();
    await page.getByLabel("KULLANICI ADI").fill("yeni_oyuncu");
    await page.getByLabel("E-POSTA ADRESİ").fill("yeni_oyuncu@kavrin.local");
    await page.getByLabel("ŞİFRE", { exact: true }).fill("kavrin123");
    await page.getByLabel("ŞİFREYİ ONAYLA").fill("kavrin124");
    assert.equal(await page.getByLabel("ŞİFREYİ ONAYLA").getAttribute("aria-invalid"), "true");
    await page.getByRole("button", { name: "HESAP OLUŞTUR" }).click();
    const alert = page.getByRole("alert");
    await alert.waitFor();
    assert.equal((await alert.textContent()).trim(), "Şifreler eşleşmiyor.");
    // Not even a CORS preflight: nothing left the page.
    assert.deepEqual(await h.requestLog("/api/register"), []);
  });

  test("the banned user sees only the ban screen", async () => {
    const page = await h.newPage();
    await signIn(page, "banned@kavrin.local", "kavrin123");
    await page.getByText("Erişiminiz Engellendi").waitFor();
    await page.getByText("15 Haziran 2030 21:30").waitFor();
    assert.equal(await page.getByText("MAĞAZA").count(), 0);
    // The ban screen forgets the stored marker; the cookie session stays until sign-out.
    assert.equal(await page.evaluate(() => localStorage.getItem("kavrin_token")), null);
  });

  test("the signed-in frame", async () => {
    const page = await h.newPage();
    await signIn(page, "demo@kavrin.local", "kavrin123");
    await page.getByRole("button", { name: /Ekiplerim/ }).waitFor();
    await page.getByTestId("unread-dot").waitFor();
    await page.getByRole("button", { name: "Kullanıcı menüsü" }).click();
    await page.getByText("Oturum açıldı").waitFor();
    assert.equal(await page.getByText("demo@kavrin.local").count(), 1);
    await page.mouse.click(10, 400);
    await page.getByText("Oturum açıldı").waitFor({ state: "detached" });
    const dir = screenshotDir();
    await mkdir(dir, { recursive: true });
    const file = join(dir, "signed-in-frame.png");
    await page.screenshot({ path: file });
    console.log(`screenshot: ${file}`);

    await page.getByRole("button", { name: /Ekiplerim/ }).click();
    await page.getByTitle("Stüdyoyu Aç").first().waitFor();
    await page.screenshot({ path: join(dir, "signed-in-teams.png") });
  });

  test("the browser's context menu is suppressed", async () => {
    const page = await h.newPage();
    await page.getByRole("button", { name: "Kayıt Ol" }).waitFor();
    await page.evaluate(() => {
      window.__seen = [];
      window.addEventListener("contextmenu", (e) => window.__seen.push(e.defaultPrevented));
    });
    await page.mouse.click(400, 300, { button: "right" });
    await page.waitForFunction(() => window.__seen.length > 0);
    assert.deepEqual(await page.evaluate(() => window.__seen), [true]);
  });
});

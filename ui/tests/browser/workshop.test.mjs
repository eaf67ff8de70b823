// The workspace sync dialog and the workshop's layout in Debian's Chromium, on a scripted
// bridge: every text of the dialog, the pending count, the folder picker, the progress
// events, the completion delays (1 s, 4 s with failures), the failures that let the user try
// again, and the centre zone at the default window size.
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import { screenshotDir } from "./harness.mjs";
import { launchHarnessChromium, serveHarnessPage } from "./pageKit.mjs";

const ROOT = fileURLToPath(new URL("./workshop/", import.meta.url));

const FILES = [
  {
    fileId: 21,
    fileName: "sahne-01.wav",
    folderPath: "Sequences/Liman Girişi/References",
    fileSize: 844,
    createdAt: "",
    url: "http://localhost:3001/projects/501/Reference/sahne-01.wav",
  },
  {
    fileId: 22,
    fileName: "Liman_Line1_backing.opus",
    folderPath: "Sequences/Liman Girişi/References",
    fileSize: 966,
    createdAt: "2026-03-01T10:05:00.000Z",
    url: "http://localhost:3001/projects/501/Raw_Recordings/ozan-elif-001.opus",
  },
  {
    fileId: 901,
    fileName: "00003_Ozan_Elif_Liman_Line1_L41_R901_Take1.wav",
    folderPath: "Sequences/Liman Girişi/Raw_Recordings",
    fileSize: 966,
    createdAt: "2026-03-02T09:00:00.000Z",
    url: "http://localhost:3001/projects/501/Raw_Recordings/ozan-elif-001.opus",
  },
];

const STUDIO = {
  allLines: [
    {
      id: 41,
      key: "Liman_Line1",
      status: "APPROVED",
      recordingStatus: "PENDING_MIX",
      sequenceId: 5,
    },
  ],
  allAssets: [
    { id: 21, name: "sahne-01.wav", type: "AUDIO", path: "projects/501/Reference/sahne-01.wav" },
  ],
  allCharacters: [],
  allVideos: [],
  allSequences: [{ id: 5, name: "Liman Girişi" }],
  allRecordings: {},
};

// Runs in the page before any script: a host transport answering from a table; commands
// named in `held` wait until the test releases them.
function fakeHost({ answers, held }) {
  const fake = { requests: [], handlers: new Map(), receivers: [], answers, held, waiting: [] };
  const deliver = (m) => fake.receivers.forEach((r) => r(m));
  fake.emit = (event, payload) => {
    const handlers = [...fake.handlers].filter(([, e]) => e === event).map(([id]) => id);
    deliver({ kind: "event", event, payload, handlers });
  };
  fake.listeners = (event) => [...fake.handlers.values()].filter((e) => e === event).length;
  fake.calls = (cmd) => fake.requests.filter((r) => r.cmd === cmd);
  fake.release = (cmd, ok, value) => {
    const i = fake.waiting.findIndex((w) => w.cmd === cmd);
    if (i < 0) return false;
    const [w] = fake.waiting.splice(i, 1);
    deliver(
      ok ? { kind: "answer", id: w.id, ok, value } : { kind: "answer", id: w.id, ok, error: value },
    );
    return true;
  };
  fake.waitingFor = (cmd) => fake.waiting.filter((w) => w.cmd === cmd).length;
  window.__fake = fake;
  window.__KAVRIN_BRIDGE__ = {
    protocol: 1,
    windowLabel: "main",
    assetBase: "kavrin-asset://localhost/",
    pathSep: "/",
    post(req) {
      fake.requests.push(JSON.parse(JSON.stringify(req)));
      const args = req.args ?? {};
      const answer = (value) =>
        setTimeout(() => deliver({ kind: "answer", id: req.id, ok: true, value }), 0);
      if (req.cmd === "plugin:event|listen") {
        fake.handlers.set(args.handler, args.event);
        return answer(args.handler);
      }
      if (req.cmd === "plugin:event|unlisten") {
        fake.handlers.delete(args.eventId);
        return answer(null);
      }
      if (fake.held.includes(req.cmd)) return fake.waiting.push({ cmd: req.cmd, id: req.id });
      if (req.cmd in fake.answers) return answer(fake.answers[req.cmd]);
      setTimeout(
        () =>
          deliver({ kind: "answer", id: req.id, ok: false, error: `Command ${req.cmd} not found` }),
        0,
      );
    },
    subscribe(r) {
      fake.receivers.push(r);
      return () => {};
    },
  };
}

let harness;
let browser;
let context;

before(async () => {
  harness = await serveHarnessPage(ROOT, "workshop");
  browser = await launchHarnessChromium({ viewport: { width: 800, height: 600 } });
  context = browser.context;
});

after(async () => {
  await browser?.close();
  await harness?.close();
});

const BASE_ANSWERS = {
  "plugin:path|resolve_directory": "/home/oyuncu",
  get_pending_sync_files: [],
  get_saved_game_path: null,
  verify_sync_status: false,
  save_game_path: null,
};

async function openPage({ answers = {}, held = [], token = "app-token-1", query = "" } = {}) {
  for (const p of context.pages()) await p.close();
  const page = await context.newPage();
  await page.addInitScript(fakeHost, { answers: { ...BASE_ANSWERS, ...answers }, held });
  await page.addInitScript(
    ({ files, token, studio }) => {
      window.__FILES__ = files;
      window.__APP_TOKEN__ = token;
      window.__STUDIO__ = studio;
    },
    { files: FILES, token, studio: STUDIO },
  );
  await page.goto(`${harness.origin}/${query}`);
  return page;
}

const fake = (page, fn, ...args) => page.evaluate(fn, ...args);
const release = (page, cmd, ok, value) =>
  page.waitForFunction(([c, o, v]) => window.__fake.release(c, o, v), [cmd, ok, value]);
const shot = async (page, name) => {
  await mkdir(screenshotDir(), { recursive: true });
  const file = join(screenshotDir(), `${name}.png`);
  await page.screenshot({ path: file });
  console.log(`screenshot: ${file}`);
};
const text = (page, testId) => page.getByTestId(testId).innerText();

async function inView(page, locators, width, height) {
  await page.setViewportSize({ width, height });
  await page.waitForTimeout(200);
  for (const locator of locators) {
    const box = await locator.boundingBox();
    assert.ok(box, "shown");
    assert.ok(box.y >= 0 && box.y + box.height <= height, `in view at ${width}x${height}`);
    assert.ok(box.x >= 0 && box.x + box.width <= width, `in view at ${width}x${height}`);
  }
}

describe("workspace sync dialog", () => {
  test("idle view: texts, the default folder, the pending count and the folder picker", async () => {
    const page = await openPage({
      held: ["get_pending_sync_files"],
      answers: { "plugin:dialog|open": "/veri/atolye" },
    });
    await page.getByText("Gölgelerin Şarkısı Atölyesi Hazırlanıyor").waitFor();
    assert.ok(
      await page
        .getByText("Miksaj performansı için dosyalar bilgisayarınıza senkronize edilecek.")
        .isVisible(),
    );
    assert.ok(await page.getByText("Çalışma Dizini", { exact: true }).isVisible());
    await page.waitForFunction(
      () =>
        document.querySelector("[data-testid=workspace-folder]")?.textContent ===
        "/home/oyuncu/Kavrin/Projects/mix_501",
    );
    assert.equal(
      await text(page, "sync-info"),
      "3 dosya tespit edildi. İlk senkronizasyon bağlantı hızınıza bağlı olarak zaman alabilir.",
    );
    await release(page, "get_pending_sync_files", true, []);
    await page.getByText("Tüm dosyalar güncel! (Toplam 3 dosya)").waitFor();
    const counted = await fake(page, () => window.__fake.calls("get_pending_sync_files")[0].args);
    assert.equal(counted.workspacePath, "/home/oyuncu/Kavrin/Projects/mix_501");
    assert.deepEqual(counted.files, FILES);
    await inView(
      page,
      [
        page.getByText("Gölgelerin Şarkısı Atölyesi Hazırlanıyor"),
        page.getByRole("button", { name: "SENKRONİZASYONU BAŞLAT" }),
      ],
      800,
      600,
    );
    await shot(page, "workspace-sync-idle-800x600");

    await page.getByRole("button", { name: "Çalışma dizini seç" }).click();
    await page.waitForFunction(
      () =>
        document.querySelector("[data-testid=workspace-folder]")?.textContent === "/veri/atolye",
    );
    const picker = await fake(
      page,
      () => window.__fake.calls("plugin:dialog|open")[0].args.options,
    );
    assert.deepEqual(picker, {
      directory: true,
      multiple: false,
      defaultPath: "/home/oyuncu/Kavrin/Projects/mix_501",
      title: "Çalışma Dizini Seç",
    });
    await release(page, "get_pending_sync_files", true, [FILES[1]]);
    await page.getByText("Toplam 3 dosyadan 1 tanesi eksik veya güncel değil.").waitFor();
    await inView(page, [page.getByRole("button", { name: "SENKRONİZASYONU BAŞLAT" })], 1440, 900);
    await shot(page, "workspace-sync-idle-1440x900");
  });

  test("a failed count leaves the count unknown", async () => {
    const page = await openPage({ held: ["get_pending_sync_files"] });
    await release(
      page,
      "get_pending_sync_files",
      false,
      "invalid args `files` for command `get_pending_sync_files`: x",
    );
    await page.waitForTimeout(100);
    assert.match(await text(page, "sync-info"), /^3 dosya tespit edildi\./);
  });

  test("a sync: status texts, progress events, and completion one second after", async () => {
    const page = await openPage({ held: ["sync_project_files"] });
    await page.getByText("Tüm dosyalar güncel! (Toplam 3 dosya)").waitFor();
    await page.getByRole("button", { name: "SENKRONİZASYONU BAŞLAT" }).click();
    await page.waitForFunction(() => window.__fake.waitingFor("sync_project_files") === 1);
    assert.equal(await page.getByRole("button", { name: "SENKRONİZASYONU BAŞLAT" }).count(), 0);
    assert.ok(await page.getByText("Durum", { exact: true }).isVisible());
    assert.equal(await text(page, "sync-percent"), "0%");
    const args = await fake(page, () => window.__fake.calls("sync_project_files")[0].args);
    assert.deepEqual(args, {
      workspacePath: "/home/oyuncu/Kavrin/Projects/mix_501",
      files: FILES,
      authToken: "app-token-1",
    });
    await page.waitForFunction(() => window.__fake.listeners("sync-progress") === 1);
    await fake(page, () =>
      window.__fake.emit("sync-progress", { percent: 33, message: "İndiriliyor: 1/3" }),
    );
    await page.waitForFunction(
      () => document.querySelector("[data-testid=sync-percent]")?.textContent === "33%",
    );
    assert.equal(await text(page, "sync-status"), "İndiriliyor: 1/3");
    await fake(page, () => window.__fake.emit("sync-progress", { percent: 66, message: "" }));
    await page.waitForFunction(
      () => document.querySelector("[data-testid=sync-percent]")?.textContent === "66%",
    );
    assert.equal(await text(page, "sync-status"), "İndiriliyor: 1/3");
    await shot(page, "workspace-sync-progress-800x600");

    const released = await page.evaluate(() => {
      window.__fake.release("sync_project_files", true, []);
      return performance.now();
    });
    await page.getByText("Senkronizasyon tamamlandı!").waitFor();
    await page.getByTestId("completed").waitFor({ timeout: 5000 });
    const [done] = await fake(page, () => window.__completed);
    assert.equal(done.folder, "/home/oyuncu/Kavrin/Projects/mix_501");
    const waited = done.at - released;
    assert.ok(waited >= 950 && waited < 3900, `completed after ${waited} ms`); // not the 4 s
    // The dialog listened only while it was open.
    assert.equal(await fake(page, () => window.__fake.listeners("sync-progress")), 0);
  });

  test("two failed files: listed, numbered, counted, and completion four seconds after", async () => {
    const page = await openPage({ held: ["sync_project_files"] });
    await page.getByText("Tüm dosyalar güncel! (Toplam 3 dosya)").waitFor();
    await page.getByRole("button", { name: "SENKRONİZASYONU BAŞLAT" }).click();
    await page.waitForFunction(() => window.__fake.waitingFor("sync_project_files") === 1);
    const failures = [
      "HTTP 404 Not Found: Liman_Line1_backing.opus",
      "Bağlantı Hatası (00003_Ozan_Elif_Liman_Line1_L41_R901_Take1.wav): Couldn't connect to server",
    ];
    const released = await page.evaluate((f) => {
      window.__fake.release("sync_project_files", true, f);
      return performance.now();
    }, failures);
    await page.getByText("İndirilemeyen Dosyalar (2)").waitFor();
    assert.ok(await page.getByText("Atlandı", { exact: true }).isVisible());
    assert.ok(await page.getByText(`[1] ${failures[0]}`).isVisible());
    assert.ok(await page.getByText(`[2] ${failures[1]}`).isVisible());
    assert.equal(await text(page, "sync-status"), "2 dosya atlandı, işlem tamamlanıyor...");
    assert.equal(await text(page, "sync-percent"), "100%");
    await inView(
      page,
      [page.getByText("İndirilemeyen Dosyalar (2)"), page.getByText(`[2] ${failures[1]}`)],
      800,
      600,
    );
    await shot(page, "workspace-sync-failures-800x600");
    await page.getByTestId("completed").waitFor({ timeout: 10000 });
    const [done] = await fake(page, () => window.__completed);
    const waited = done.at - released;
    // Measured in the page from the answer: a loaded machine may only make it later.
    assert.ok(waited >= 3950 && waited < 9000, `completed after ${waited} ms`);
  });

  test("no token, or a rejected command: the text, and the start button again", async () => {
    const page = await openPage({ token: null, held: ["sync_project_files"] });
    await page.getByText("Tüm dosyalar güncel! (Toplam 3 dosya)").waitFor();
    await page.getByRole("button", { name: "SENKRONİZASYONU BAŞLAT" }).click();
    const alert = page.getByRole("alert");
    await alert.waitFor();
    assert.equal(await alert.innerText(), "Oturum anahtarı alınamadı. Lütfen tekrar giriş yapın.");
    assert.equal(await fake(page, () => window.__fake.calls("sync_project_files").length), 0);

    await fake(page, () => (window.__APP_TOKEN__ = "app-token-2"));
    await page.getByRole("button", { name: "SENKRONİZASYONU BAŞLAT" }).click();
    await page.waitForFunction(() => window.__fake.waitingFor("sync_project_files") === 1);
    assert.equal(await page.getByRole("alert").count(), 0); // cleared on start
    await release(page, "sync_project_files", false, "Permission denied");
    await alert.waitFor();
    assert.equal(await alert.innerText(), "Permission denied");
    await inView(
      page,
      [alert, page.getByRole("button", { name: "SENKRONİZASYONU BAŞLAT" })],
      800,
      600,
    );
    await shot(page, "workspace-sync-error-800x600");
  });
});

describe("workshop layout", () => {
  for (const [width, height] of [
    [800, 600],
    [1440, 900],
  ]) {
    test(`at ${width}x${height} the centre keeps at least 320 px and every zone shows`, async () => {
      const page = await openPage({
        query: "?workshop",
        answers: { get_saved_game_path: "/ws/501", verify_sync_status: true },
      });
      await page.setViewportSize({ width, height });
      await page.getByTestId("dockable-workspace").waitFor();
      await page.waitForTimeout(200);
      const centre = await page.locator("[data-center]").boundingBox();
      assert.ok(centre.width >= 320, `centre ${centre.width} px wide`);
      for (const zone of ["left", "right", "bottom", "center"]) {
        const box = await page.locator(`[data-zone=${zone}]`).boundingBox();
        assert.ok(
          box && box.width > 100 && box.height > 100,
          `${zone} zone ${JSON.stringify(box)}`,
        );
        assert.ok(box.x >= 0 && box.x + box.width <= width + 1, `${zone} in view`);
      }
      for (const title of ["Replik Listesi", "Video Referansı", "Miksaj Masası"])
        assert.ok(
          await page.locator("[data-panel-handle]", { hasText: title }).first().isVisible(),
        );
      for (const tab of ["Referans Ses", "Kayıtlı Sesler"])
        assert.ok(await page.getByRole("tab", { name: tab }).isVisible());
      await shot(page, `workshop-layout-${width}x${height}`);
    });
  }

  test("dragging panels between zones and resizing a zone", async () => {
    const page = await openPage({
      query: "?workshop",
      answers: { get_saved_game_path: "/ws/501", verify_sync_status: true },
    });
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.getByTestId("dockable-workspace").waitFor();
    const titles = (zone) =>
      page.evaluate(
        (z) =>
          [
            ...(document
              .querySelector(`[data-zone=${z}]`)
              ?.querySelectorAll("[data-panel-handle]") ?? []),
          ].map((e) => e.textContent.trim()),
        zone,
      );
    const centre = async (selector) => {
      const box = await page.locator(selector).first().boundingBox();
      return [box.x + box.width / 2, box.y + box.height / 2];
    };

    // Less than 8 px: no drag, no drop targets.
    const [x, y] = await centre("[data-panel-handle=MIKSAJ_REPLIK_LISTESI]");
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 5, y, { steps: 3 });
    assert.equal(await page.locator("[data-drop-zone]").count(), 0);
    await page.mouse.up();
    assert.deepEqual(await titles("left"), ["Replik Listesi"]);

    // Onto the right quarter: the targets show, the one under the pointer lights up.
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 40, y + 10, { steps: 5 });
    await page.mouse.move(1400, 450, { steps: 10 });
    assert.equal(await page.locator("[data-drop-zone]").count(), 4);
    assert.match(await page.locator("[data-drop-zone=right]").getAttribute("class"), /bg-purple/);
    await shot(page, "workshop-drag-over-right-1440x900");
    await page.mouse.up();
    assert.equal(await page.locator("[data-drop-zone]").count(), 0);
    assert.deepEqual(await titles("right"), ["Miksaj Masası", "Replik Listesi"]);
    assert.equal(await page.locator("[data-zone=left]").count(), 0);
    assert.equal(
      await page.getByRole("tab", { name: "Replik Listesi" }).getAttribute("aria-selected"),
      "true",
    );

    // Dropped on its own zone: to the end of it.
    const [tx, ty] = await centre("[data-panel-handle=REFERANS_SES]");
    await page.mouse.move(tx, ty);
    await page.mouse.down();
    await page.mouse.move(tx + 40, ty, { steps: 5 });
    await page.mouse.move(700, 880, { steps: 10 });
    await page.mouse.up();
    assert.deepEqual(await titles("bottom"), ["Kayıtlı Sesler", "Referans Ses"]);

    // The right bar: 100 px wider, then a jump past 800 px is refused.
    const width = async () => (await page.locator("[data-zone=right]").boundingBox()).width;
    assert.equal(await width(), 450);
    const [bx, by] = await centre("[data-resize=right]");
    await page.mouse.move(bx, by);
    await page.mouse.down();
    await page.mouse.move(bx - 100, by);
    await page.mouse.up();
    assert.equal(await width(), 550);
    await page.mouse.move(bx - 100, by);
    await page.mouse.down();
    await page.mouse.move(bx - 400, by);
    await page.mouse.up();
    assert.equal(await width(), 550);
  });

  test("a narrow window shows the video on top and the panels as tabs", async () => {
    const page = await openPage({
      query: "?workshop",
      answers: { get_saved_game_path: "/ws/501", verify_sync_status: true },
    });
    await page.setViewportSize({ width: 700, height: 600 });
    await page.getByTestId("mobile-workspace").waitFor();
    for (const label of ["Replikler", "Kayıt", "Referans"])
      assert.ok(await page.getByRole("button", { name: label }).isVisible());
    await page.getByRole("button", { name: "Kayıt" }).click();
    assert.equal(
      await page.getByRole("button", { name: "Kayıt" }).getAttribute("aria-pressed"),
      "true",
    );
    assert.ok(await page.locator("[data-panel=KAYITLI_SES]").isVisible());
    await shot(page, "workshop-narrow-700x600");
  });

  test("the dialog over the workshop keeps its header and button in view", async () => {
    const page = await openPage({ query: "?workshop" });
    await page.getByRole("dialog").waitFor();
    await inView(
      page,
      [
        page.getByText("Gölgelerin Şarkısı Atölyesi Hazırlanıyor"),
        page.getByRole("button", { name: "SENKRONİZASYONU BAŞLAT" }),
      ],
      800,
      600,
    );
    await shot(page, "workshop-sync-dialog-800x600");
  });
});

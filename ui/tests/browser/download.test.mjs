// The download modal's game search in Debian's Chromium, on a scripted bridge: the search
// overlay, the prompt, "Hayır, Bu Değil" keeping the search on, a listener that resolves
// after its cycle ended, and the console following the install's events.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import { screenshotDir } from "./harness.mjs";
import { launchHarnessChromium, serveHarnessPage } from "./pageKit.mjs";

const ROOT = fileURLToPath(new URL("./download/", import.meta.url));
// What the native worker sends for a full install, as its own test writes and checks it: the
// console here is fed those events, never lines of the test's own.
const INSTALL_EVENTS = JSON.parse(
  readFileSync(
    new URL("../../../tests/installer/golden/install_console.json", import.meta.url),
    "utf8",
  ),
);
// Up to the first download that is partway through, for the mid-install view.
const MIDWAY = INSTALL_EVENTS.findIndex(
  (e) => e.event === "download-progress" && e.payload > 0 && e.payload < 100,
);

const PROJECT = {
  id: 501,
  name: "Gölgelerin Şarkısı Türkçe Dublaj",
  status: "COMPLETED",
  teamId: 1,
  contentVersionId: 12,
  team: { id: 1, name: "Anadolu Ses Atölyesi", slug: "anadolu-ses", motto: "Her sese bir hikâye." },
  packages: [{ id: 7001, version: "1.2", createdAt: "2025-05-14T16:00:00.000Z" }],
  hotfixes: [
    {
      id: 9001,
      targetVersionId: 12,
      type: "MANDATORY_FIX",
      createdAt: "2025-06-01T10:00:00.000Z",
      versionName: "1.2.1",
      manifest: { sizeMb: 12.5, mergedFrom: [] },
    },
  ],
  statsSnapshot: {
    stats: {
      totalLines: 1200,
      translatedLines: 1200,
      recordedLines: 1000,
      recordableLines: 1000,
      mixedLines: 950,
    },
  },
  assignments: [],
};
const CONTENT = {
  slug: "golgelerin-sarkisi",
  title: "Gölgelerin Şarkısı",
  versions: [{ id: 12, name: "1.1.0", projects: [PROJECT], proposals: [] }],
  screenshots: [],
  movies: [],
};
const ANSWERS = {
  "/auth/session": { user: { role: "USER", username: "demo" } },
  "/profile/": { teamMemberships: [{ team: { id: 1, name: "Anadolu Ses Atölyesi" } }] },
  "/packaging/sync-manifest": {
    urls: {
      base: "http://127.0.0.1:1/base.zip",
      versionPatches: [],
      hotfixes: ["http://127.0.0.1:1/h.zip"],
    },
    inventory: [],
    serverTime: "2025-06-02T00:00:00.000Z",
  },
  "/packaging/patch-history": {
    project: { name: PROJECT.name },
    hotfixes: PROJECT.hotfixes,
    packages: PROJECT.packages,
  },
};

// Runs in the page before any script: a host transport answering from a table, holding
// event registrations, and letting the test emit events and slow a registration down.
function fakeHost({ savedPath, installed }) {
  const fake = {
    requests: [],
    handlers: new Map(),
    receivers: [],
    listenDelay: {},
    answers: {
      get_saved_game_path: savedPath,
      check_installed_mods: installed,
      get_manifest_info: null,
      start_game_listener: null,
      force_focus: null,
      confirm_game_process: "/oyunlar/golge/Golge.exe",
      save_game_path: null,
      download_and_install: null,
      remove_game_path: null,
    },
  };
  const deliver = (m) => fake.receivers.forEach((r) => r(m));
  fake.emit = (event, payload) => {
    const handlers = [...fake.handlers].filter(([, e]) => e === event).map(([id]) => id);
    deliver({ kind: "event", event, payload, handlers });
  };
  fake.listeners = (event) => [...fake.handlers.values()].filter((e) => e === event).length;
  fake.calls = (cmd) => fake.requests.filter((r) => r.cmd === cmd);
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
        const delay = fake.listenDelay[args.event] ?? 0;
        setTimeout(() => {
          fake.handlers.set(args.handler, args.event);
          answer(args.handler);
        }, delay);
        return;
      }
      if (req.cmd === "plugin:event|unlisten") {
        fake.handlers.delete(args.eventId);
        return answer(null);
      }
      if (req.cmd.startsWith("plugin:window|")) return answer(null);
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
  harness = await serveHarnessPage(ROOT, "download");
  browser = await launchHarnessChromium({ viewport: { width: 1280, height: 900 } });
  context = browser.context;
});

after(async () => {
  await browser?.close();
  await harness?.close();
});

async function openPage({ savedPath = null, installed = [], query = "", manifest = null } = {}) {
  for (const p of context.pages()) await p.close();
  const page = await context.newPage();
  await page.addInitScript(fakeHost, { savedPath, installed });
  if (manifest)
    await page.addInitScript((m) => {
      window.__fake.answers.get_manifest_info = m;
    }, manifest);
  await page.addInitScript(
    ({ content, answers }) => {
      window.__CONTENT__ = content;
      window.__ANSWERS__ = answers;
    },
    { content: CONTENT, answers: ANSWERS },
  );
  await page.goto(`${harness.origin}/${query}`);
  return page;
}

const fake = (page, fn, ...args) => page.evaluate(fn, ...args);
const shot = async (page, name) => {
  await mkdir(screenshotDir(), { recursive: true });
  const file = join(screenshotDir(), `${name}.png`);
  await page.screenshot({ path: file });
  console.log(`screenshot: ${file}`);
};

describe("detail page", () => {
  test("a broken install: no OYNA, the Turkish line and the remove button in view", async () => {
    const page = await openPage({
      query: "?detail",
      savedPath: "/oyunlar/golge/Golge.exe",
      installed: ["FULL_TR"],
      manifest: {
        installed_at: "2025-06-02",
        version_name: "1.1.0",
        version_id: 12,
        incomplete: true,
      },
    });
    const remove = page.getByRole("button", { name: "MODU KALDIR" });
    await remove.waitFor();
    assert.equal(await page.getByRole("button", { name: "OYNA" }).count(), 0);
    const line = page.getByRole("alert");
    assert.match(await line.innerText(), /Son kurulum tamamlanmadı/);
    for (const [width, height] of [
      [800, 600],
      [1440, 900],
    ]) {
      await page.setViewportSize({ width, height });
      await page.waitForTimeout(300);
      for (const element of [line, remove]) {
        const box = await element.boundingBox();
        assert.ok(
          box && box.y >= 0 && box.y + box.height <= height,
          `in view at ${width}x${height}`,
        );
        assert.ok(box.x >= 0 && box.x + box.width <= width, `in view at ${width}x${height}`);
      }
      await shot(page, `detail-broken-install-${width}x${height}`);
    }
  });
});

describe("game search", () => {
  test("overlay, prompt, a declined game keeps searching, then the install runs", async () => {
    const page = await openPage();
    await page.getByText("Kurulumu Başlat").click();
    await page.getByText("OYUN ARANIYOR...").waitFor();
    await page.waitForFunction(() => window.__fake.listeners("possible-game-detected") === 1);
    await shot(page, "download-modal-search");

    await fake(page, () =>
      window.__fake.emit("possible-game-detected", {
        name: "Yanlis.exe",
        path: "/x/Yanlis.exe",
        pid: 5,
      }),
    );
    await page.getByText("Oyun Algılandı!").waitFor();
    assert.ok(await page.getByText("/x/Yanlis.exe").isVisible());
    const fullscreen = await fake(page, () =>
      window.__fake.calls("plugin:window|set_fullscreen").map((r) => r.args.value),
    );
    assert.equal(fullscreen.at(-1), true);

    const listenersBefore = await fake(
      page,
      () => window.__fake.calls("start_game_listener").length,
    );
    await page.getByText("Hayır, Bu Değil").click();
    await page.getByText("OYUN ARANIYOR...").waitFor();
    await page.waitForFunction(
      (n) => window.__fake.calls("start_game_listener").length > n,
      listenersBefore,
    );
    // the answer took the window out of full screen and on-top mode
    await page.waitForFunction(() => {
      const last = (cmd) => window.__fake.calls(cmd).at(-1).args.value;
      return (
        last("plugin:window|set_fullscreen") === false &&
        last("plugin:window|set_always_on_top") === false
      );
    });

    await page.waitForFunction(() => window.__fake.listeners("possible-game-detected") === 1);
    await fake(page, () =>
      window.__fake.emit("possible-game-detected", {
        name: "Golge.exe",
        path: "/oyunlar/golge/Golge.exe",
        pid: 812,
      }),
    );
    await page.getByText("Evet, Kur").click();
    await page.waitForFunction(() => window.__fake.calls("download_and_install").length === 1);
    const confirmed = await fake(page, () => window.__fake.calls("confirm_game_process")[0].args);
    assert.deepEqual(confirmed, { pid: 812 });

    const feed = (events) =>
      fake(page, (list) => list.forEach((e) => window.__fake.emit(e.event, e.payload)), events);
    assert.ok(MIDWAY > 0, "the golden install has a download partway through");
    await feed(INSTALL_EVENTS.slice(0, MIDWAY + 1));
    await page.getByText(`Mod İndiriliyor: %${INSTALL_EVENTS[MIDWAY].payload}`).waitFor();
    await shot(page, "install-console-mid-install");
    await feed(INSTALL_EVENTS.slice(MIDWAY + 1));
    await page.getByText("Kapat ve Oyna").waitFor();
    // the worker's last line is in the log
    const lastLine = INSTALL_EVENTS.findLast((e) => e.event === "packer-log").payload;
    assert.ok(await page.getByText(lastLine, { exact: true }).last().isVisible());
    assert.equal(
      await page.getByTestId("console-title").getAttribute("data-title"),
      "KURULUM TAMAMLANDI",
    );
    await page.getByText("Kapat ve Oyna").click();
    assert.equal(await page.getByTestId("console-title").count(), 0);
  });

  test("the install console animates while the install moves, and rests at its end", async () => {
    // The animations that never end, by what they are drawn on.
    const endless = () =>
      document
        .getAnimations()
        .filter((a) => a.effect?.getComputedTiming().iterations === Infinity)
        .map((a) => a.effect?.target?.className ?? a.animationName);
    const allStill = () => document.getAnimations().every((a) => a.playState !== "running");
    const feed = (page, events) =>
      fake(page, (list) => list.forEach((e) => window.__fake.emit(e.event, e.payload)), events);
    for (const { ending, button, midway } of [
      { ending: INSTALL_EVENTS.slice(MIDWAY + 1), button: "Kapat ve Oyna" },
      { ending: [{ event: "packer-error", payload: "Arşiv açılamadı" }], button: "Kapat" },
      // Ended with no line at all: the waiting text must not pulse on.
      { ending: [{ event: "packer-finished", payload: 1 }], button: "Kapat", midway: [] },
    ]) {
      const page = await openPage({ savedPath: "/oyunlar/golge/Golge.exe" });
      await page.getByText("Kurulumu Başlat").click();
      await page.waitForFunction(() => window.__fake.calls("download_and_install").length === 1);
      await feed(page, midway ?? INSTALL_EVENTS.slice(0, MIDWAY + 1));
      await page.getByTestId("console-title").waitFor();
      // While it works, the icon turns (so the check below would see an endless one).
      assert.ok((await page.evaluate(endless)).length > 0, "nothing moves mid-install");
      await feed(page, ending);
      await page.getByText(button, { exact: true }).waitFor();
      assert.deepEqual(await page.evaluate(endless), [], `after ${button}`);
      // The title's last flickers come to an end.
      await page.waitForFunction(allStill, null, { timeout: 15000 });
    }
  });

  test("a listener that resolves after the search was cancelled is ended at once", async () => {
    const page = await openPage();
    await fake(page, () => {
      window.__fake.listenDelay["possible-game-detected"] = 400;
    });
    await page.getByText("Kurulumu Başlat").click();
    await page.getByText("OYUN ARANIYOR...").waitFor();
    await page.getByText("İptal Et").click();
    await page.waitForFunction(() => window.__fake.calls("plugin:event|unlisten").length > 0);
    assert.equal(await fake(page, () => window.__fake.listeners("possible-game-detected")), 0);
    await fake(page, () =>
      window.__fake.emit("possible-game-detected", { name: "Geç.exe", path: "/x/Geç.exe", pid: 9 }),
    );
    await page.waitForTimeout(100);
    assert.equal(await page.getByText("Oyun Algılandı!").count(), 0);
  });

  test("the patch archive of an installed package", async () => {
    const page = await openPage({ savedPath: "/oyunlar/golge/Golge.exe", installed: ["FULL_TR"] });
    await page.getByText("Yamalar", { exact: true }).click();
    await page.getByText("Acil Durum Yamaları (Global)").waitFor();
    assert.ok(await page.getByText("01.06.2025 13:00:00").first().isVisible());
    assert.ok(await page.getByText("V1.2 - ANA SÜRÜM").isVisible());
    await shot(page, "patch-archive");
  });
});

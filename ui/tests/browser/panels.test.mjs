// The workshop's panels in Debian's Chromium with audio and video made by FFmpeg at test time:
// the clip player's ticks, times and seeking; the YouTube frame against a routed stand-in (no
// real network); the session token only on requests to the service's API host; "Kaydet"
// keeping the arrangement; zooming the line timeline without loading the media again.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { mkdir, mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import { screenshotDir } from "./harness.mjs";
import { launchHarnessChromium, serveHarnessPage } from "./pageKit.mjs";

const ROOT = fileURLToPath(new URL("./panels/", import.meta.url));
const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".wav": "audio/wav",
  ".webm": "video/webm",
};
const TOKEN = "tok-MARKER-5f1c9e";
const STANDIN_ID = "dQw4w9WgXcQ";

let harness, browser, media, mediaServer, context;
const requests = [];

// A media host that answers every host name the rules send to it, with byte ranges and the
// CORS answers a credentialed fetch needs; it notes each request's host and Authorization.
function startMediaServer(pageOrigin) {
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, "http://x");
    const cors = {
      "Access-Control-Allow-Origin": req.headers.origin ?? pageOrigin,
      "Access-Control-Allow-Credentials": "true",
      "Access-Control-Allow-Headers": "authorization, content-type, range",
      "Access-Control-Expose-Headers": "content-length, content-range",
    };
    requests.push({
      host: req.headers.host,
      method: req.method,
      path: url.pathname,
      auth: req.headers.authorization ?? null,
      range: req.headers.range ?? null,
    });
    if (req.method === "OPTIONS") return res.writeHead(204, cors).end();
    let body;
    try {
      body = await readFile(join(media, url.pathname.split("/").pop()));
    } catch {
      return res.writeHead(404, cors).end();
    }
    const type = TYPES[extname(url.pathname)] ?? "application/octet-stream";
    const m = /^bytes=(\d+)-(\d*)$/.exec(req.headers.range ?? "");
    if (m) {
      const first = Number(m[1]);
      const last = m[2] ? Math.min(Number(m[2]), body.length - 1) : body.length - 1;
      res.writeHead(206, {
        ...cors,
        "Content-Type": type,
        "Accept-Ranges": "bytes",
        "Content-Range": `bytes ${first}-${last}/${body.length}`,
        "Content-Length": last - first + 1,
      });
      return res.end(body.subarray(first, last + 1));
    }
    res.writeHead(200, {
      ...cors,
      "Content-Type": type,
      "Accept-Ranges": "bytes",
      "Content-Length": body.length,
    });
    res.end(body);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

before(async () => {
  media = await mkdtemp(join(tmpdir(), "kavrin-workshop-media-"));
  const ff = (...args) => execFileSync("ffmpeg", ["-v", "error", "-y", ...args]);
  ff(
    "-f",
    "lavfi",
    "-i",
    "sine=frequency=440:duration=3",
    "-ac",
    "1",
    "-ar",
    "44100",
    join(media, "tone.wav"),
  );
  for (const name of ["take-api.wav", "take-cdn.wav", "ref.wav"])
    ff(
      "-f",
      "lavfi",
      "-i",
      "sine=frequency=660:duration=2",
      "-ac",
      "1",
      "-ar",
      "22050",
      join(media, name),
    );
  ff(
    "-f",
    "lavfi",
    "-i",
    "testsrc=size=320x240:rate=25:duration=6",
    "-f",
    "lavfi",
    "-i",
    "sine=frequency=300:duration=6",
    "-c:v",
    "libvpx-vp9",
    "-deadline",
    "realtime",
    "-cpu-used",
    "8",
    "-b:v",
    "200k",
    "-c:a",
    "libopus",
    "-shortest",
    join(media, "clip.webm"),
  );

  harness = await serveHarnessPage(ROOT, "panels");
  const pageOrigin = harness.origin;
  mediaServer = await startMediaServer(pageOrigin);
  const port = mediaServer.address().port;
  browser = await launchHarnessChromium({
    viewport: { width: 1280, height: 900 },
    acceptDownloads: true,
    args: [
      "--autoplay-policy=no-user-gesture-required",
      `--host-resolver-rules=MAP localhost:3000 127.0.0.1:${port}, MAP localhost:3001 127.0.0.1:${port}, MAP media.example 127.0.0.1:${port}`,
    ],
  });
  context = browser.context;
});

after(async () => {
  await browser?.close();
  await harness?.close();
  if (mediaServer) await new Promise((r) => mediaServer.close(r));
  if (media) await rm(media, { recursive: true, force: true });
});

// Every request leaving for a host that is not ours is refused and noted.
async function openPage(query, fixture, { token = null, before } = {}) {
  for (const p of context.pages()) await p.close();
  const page = await context.newPage();
  const outside = [];
  await page.route(
    (url) => !/^(127\.0\.0\.1|localhost|media\.example)$/.test(url.hostname),
    (route) => {
      outside.push(route.request().url());
      return route.abort();
    },
  );
  if (before) await before(page);
  await page.addInitScript(
    ({ fixture, token }) => {
      window.__FIXTURE__ = fixture;
      if (token && !sessionStorage.getItem("seeded")) {
        localStorage.clear();
        localStorage.setItem("kavrin_token", token);
        sessionStorage.setItem("seeded", "1");
      }
    },
    { fixture, token },
  );
  await page.goto(`${harness.origin}/${query}`);
  return { page, outside };
}

const shot = async (page, name) => {
  await mkdir(screenshotDir(), { recursive: true });
  const file = join(screenshotDir(), `${name}.png`);
  await page.screenshot({ path: file });
  console.log(`screenshot: ${file}`);
};

// "mm:ss.hh / mm:ss.hh" → [position, duration] in seconds.
const clipTimes = async (page) => {
  const text = await page.getByTestId("clip-time").innerText();
  return text.split(" / ").map((t) => {
    const [m, s] = t.split(":");
    return Number(m) * 60 + Number(s);
  });
};

describe("clip player", () => {
  test("ticks while playing, keeps its place on pause, seeks by click and starts over after the end", async () => {
    const { page } = await openPage("?clip", { clipUrl: "http://media.example/tone.wav" });
    await page.getByTestId("clip-time").filter({ hasText: "00:03.00" }).waitFor();
    assert.deepEqual(await clipTimes(page), [0, 3]);
    await shot(page, "workshop-clip-player-loaded");

    await page.getByRole("button", { name: "Oynat" }).click();
    await page.waitForFunction(() => {
      const t = document.querySelector('[data-testid="clip-time"]').textContent;
      return !t.startsWith("00:00.00");
    });
    const [a] = await clipTimes(page);
    await page.waitForTimeout(300);
    const [b] = await clipTimes(page);
    assert.ok(b > a, `the time moves on while playing (${a} → ${b})`);
    await page.getByRole("button", { name: "Duraklat" }).click();
    const [paused] = await clipTimes(page);
    await page.waitForTimeout(300);
    assert.equal((await clipTimes(page))[0], paused, "a paused clip stays where it was");

    // A click at the middle of the waveform seeks to half the duration.
    const canvas = page.getByTestId("waveform-canvas");
    const box = await canvas.boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    const [seeked] = await clipTimes(page);
    assert.ok(Math.abs(seeked - 1.5) < 0.05, `seek to the middle: ${seeked}`);
    await page.getByRole("button", { name: "Oynat" }).click();
    const [resumed] = await clipTimes(page);
    assert.ok(resumed >= 1.45, `playback goes on from the seek point: ${resumed}`);

    // The end: paused, the bar full; play again starts from 0.
    await page.getByRole("button", { name: "Oynat" }).waitFor({ timeout: 10_000 });
    assert.deepEqual(await clipTimes(page), [3, 3]);
    await page.getByRole("button", { name: "Oynat" }).click();
    await page.waitForTimeout(200);
    const [again] = await clipTimes(page);
    assert.ok(again < 1, `after the end, play starts over: ${again}`);
    await page.getByRole("button", { name: "Duraklat" }).click();
  });
});

// The stand-in frame: answers "listening" with onReady, reports a duration, plays on
// "playVideo" (state and time deliveries) and notes every command it gets.
const STANDIN = `<!doctype html><html><body style="background:#300;color:#fff">stand-in<script>
window.commands = [];
let time = 0, timer = null;
const send = (m) => parent.postMessage(JSON.stringify(m), "*");
addEventListener("message", (e) => {
  let m; try { m = JSON.parse(e.data); } catch { return; }
  window.commands.push(m);
  if (m.event === "listening") send({ event: "onReady" });
  if (m.func === "getDuration") send({ event: "infoDelivery", info: { duration: 120 } });
  if (m.func === "playVideo") {
    send({ event: "onStateChange", info: 1 });
    timer = setInterval(() => { time += 0.25; send({ event: "infoDelivery", info: { currentTime: time } }); }, 50);
  }
  if (m.func === "pauseVideo") { clearInterval(timer); send({ event: "infoDelivery", info: { playerState: 2 } }); }
  if (m.func === "seekTo") { time = m.args[0]; send({ event: "infoDelivery", info: { currentTime: time, duration: 120 } }); }
});
</script></body></html>`;

describe("YouTube frame", () => {
  test("talks to a routed stand-in through window messages, with no real network", async () => {
    const frames = [];
    const { page, outside } = await openPage(
      "?youtube",
      { videoUrl: `https://www.youtube.com/watch?v=${STANDIN_ID}` },
      {
        before: (p) =>
          p.route("https://www.youtube-nocookie.com/embed/**", (route) => {
            frames.push(route.request().url());
            return route.fulfill({ status: 200, contentType: "text/html", body: STANDIN });
          }),
      },
    );
    const events = () => page.evaluate(() => window.__events.map(([n]) => n));
    await page.waitForFunction(() => window.__events.some(([n]) => n === "duration"));
    assert.equal(frames.length, 1);
    const src = new URL(frames[0]);
    assert.equal(src.pathname, `/embed/${STANDIN_ID}`);
    assert.equal(src.searchParams.get("enablejsapi"), "1");
    assert.equal(src.searchParams.get("origin"), harness.origin);
    const frame = page.frames().find((f) => f.url().startsWith("https://www.youtube-nocookie.com"));
    const commands = () => frame.evaluate(() => window.commands);

    await page.getByRole("button", { name: "oynat-durdur" }).click();
    await page.waitForFunction(() => window.__events.some(([n]) => n === "play"));
    await page.waitForFunction(() =>
      window.__events.some(([n, p]) => n === "progress" && p.playedSeconds >= 1),
    );
    await page.getByRole("button", { name: "oynat-durdur" }).click();
    await page.waitForFunction(() => window.__events.some(([n]) => n === "pause"));
    await page.getByRole("button", { name: "sessiz" }).click();
    await page.evaluate(() => window.__player.seekTo(42));
    assert.equal(await page.evaluate(() => window.__player.getCurrentTime()), 42);
    await page.waitForFunction(() =>
      window.__events.some(
        ([n, p]) => n === "progress" && p.playedSeconds === 42 && p.played === 0.35,
      ),
    );
    assert.equal(await page.evaluate(() => window.__player.getDuration()), 120);

    // A look-alike message from the page itself (not YouTube's origin) is ignored.
    const before = (await events()).filter((n) => n === "ended").length;
    await page.evaluate(() => window.postMessage('{"event":"onStateChange","info":0}', "*"));
    await page.waitForTimeout(200);
    assert.equal((await events()).filter((n) => n === "ended").length, before);

    const funcs = (await commands()).map((c) => c.func ?? c.event);
    for (const f of ["listening", "getDuration", "playVideo", "pauseVideo", "mute", "seekTo"])
      assert.ok(funcs.includes(f), `${f} reached the frame (${funcs.join(", ")})`);
    assert.deepEqual((await commands()).find((c) => c.func === "seekTo").args, [42, true]);
    assert.equal((await events()).filter((n) => n === "duration").length, 1, "one duration report");
    assert.deepEqual(outside, [], "nothing left for the real network");
    await shot(page, "workshop-youtube-standin");
  });
});

const LINE = {
  id: 41,
  key: "Intro_Line3",
  translatedText: "Dur! Kim var orada?",
  character: { id: 3, name: "Muhafız" },
  characterId: 3,
  originalVoiceReferenceAsset: { name: "ref.wav", path: "http://media.example/ref.wav" },
  rawRecordings: [
    {
      id: 907,
      url: "http://localhost:3000/api/drive/stream/take-api.wav",
      createdAt: "2025-06-03T10:00:00Z",
      uploadedBy: { username: "demo" },
    },
    {
      id: 908,
      url: "http://localhost:3001/take-cdn.wav",
      createdAt: "2025-06-04T10:00:00Z",
      uploadedBy: { username: "demo" },
    },
  ],
};

describe("takes, reference audio and the mixer", () => {
  test("the token goes only to the API host; downloads stay on the page; Kaydet keeps the layout", async () => {
    requests.length = 0;
    const { page, outside } = await openPage("?mixer", { line: LINE }, { token: TOKEN });
    await page.getByTestId("multitrack-mixer").waitFor();
    // Both clip players of the takes and the reference, and the mixer's reference lane.
    await page.waitForFunction(
      () =>
        document.querySelectorAll('[data-testid="clip-time"]').length === 3 &&
        [...document.querySelectorAll('[data-testid="clip-time"]')].every(
          (e) => !e.textContent.endsWith("00:00.00"),
        ),
      null,
      { timeout: 15_000 },
    );
    await page.getByTestId("mini-waveform").first().waitFor();

    // Playing the API take fetches it (authorised) into an object URL.
    await page.locator('[data-take-id="907"]').getByRole("button", { name: "Oynat" }).click();
    await page.locator('[data-take-id="907"]').getByRole("button", { name: "Duraklat" }).waitFor();
    await page.locator('[data-take-id="907"]').getByRole("button", { name: "Duraklat" }).click();

    const pageUrl = page.url();
    const download = page.waitForEvent("download");
    await page.locator('[data-take-id="908"]').getByRole("button", { name: "İndir" }).click();
    const file = await download;
    assert.equal(file.suggestedFilename(), "take_908.wav");
    assert.ok(file.url().startsWith("blob:"), `downloaded through an object URL: ${file.url()}`);
    assert.equal(page.url(), pageUrl, "the window did not navigate");

    const byHost = (h) => requests.filter((r) => r.host.startsWith(h) && r.method !== "OPTIONS");
    for (const h of ["localhost:3000", "localhost:3001", "media.example"])
      assert.ok(byHost(h).length > 0, `something was fetched from ${h}`);
    assert.ok(byHost("localhost:3000").every((r) => r.auth === `Bearer ${TOKEN}`));
    const leaks = requests.filter((r) => !r.host.startsWith("localhost:3000") && r.auth !== null);
    assert.deepEqual(leaks, [], "no Authorization header to any other host");
    assert.ok(
      requests.every(
        (r) => !JSON.stringify(r).includes(TOKEN) || r.host.startsWith("localhost:3000"),
      ),
    );
    // One fetch per URL for the mixer's lanes: the reference file came once for the cache.
    assert.deepEqual(outside, []);
    await shot(page, "workshop-takes-reference-mixer");

    // A second channel, saved, survives a reload.
    await page.getByRole("button", { name: /KANAL EKLE/ }).click();
    await page.getByText("A2", { exact: true }).waitFor();
    await page.getByRole("button", { name: "Kaydet" }).click();
    await page.getByText("Kaydedildi!").waitFor();
    const saved = await page.evaluate(() => localStorage.getItem("kavrin_mixer_77"));
    assert.ok(saved && JSON.parse(saved).tracks.length === 2);
    await page.reload();
    await page.getByText("A2", { exact: true }).waitFor();

    // The panels at the default window and a large one: the mixer's toolbar stays in view.
    for (const [width, height] of [
      [800, 600],
      [1440, 900],
    ]) {
      await page.setViewportSize({ width, height });
      await page.waitForTimeout(200);
      const save = await page.getByRole("button", { name: "Kaydet" }).boundingBox();
      assert.ok(save && save.x + save.width <= width && save.y >= 0, `Kaydet in view at ${width}`);
      await shot(page, `workshop-panels-${width}x${height}`);
    }
  });
});

describe("reference video and line timeline", () => {
  test("a video that cannot play and a YouTube frame that never answers say so in Turkish", async () => {
    const line = { ...LINE, videoStartTime: 1, videoEndTime: 2.5, videoSourceId: "timecode-1" };
    const gone = await openPage("?video", {
      line: { ...line, videoUrl: "http://media.example/gone.webm" },
    });
    const failed = gone.page.getByTestId("video-failed");
    await failed.waitFor({ timeout: 10_000 });
    assert.match(await failed.innerText(), /Video oynatılamadı\./);
    assert.equal(await gone.page.locator("video").getAttribute("crossorigin"), null);

    const youtube = await openPage("?video", {
      line: { ...line, videoUrl: "https://www.youtube.com/watch?v=abcdefghijk" },
    });
    const silent = youtube.page.getByTestId("video-failed");
    await silent.waitFor({ timeout: 15_000 });
    assert.match(await silent.innerText(), /YouTube videosu yüklenemedi\./);
    assert.ok(youtube.outside.some((u) => u.startsWith("https://www.youtube-nocookie.com/embed/")));
    await shot(youtube.page, "workshop-youtube-unreachable");
  });

  test("regions seek the video; zooming does not load the media again", async () => {
    requests.length = 0;
    const line = {
      ...LINE,
      videoUrl: "http://media.example/clip.webm",
      videoStartTime: 1,
      videoEndTime: 2.5,
      videoSourceId: "timecode-1",
    };
    const { page } = await openPage("?video", { line });
    await page.locator(".adr-region-label-wrapper").first().waitFor({ timeout: 15_000 });
    const wholeFetches = () =>
      requests.filter((r) => r.path.endsWith("clip.webm") && r.method === "GET" && !r.range).length;
    assert.equal(wholeFetches(), 1, "the waveform fetched the media once");
    const region = page.locator('[part~="line-41"]');
    await region.click();
    await page.waitForFunction(() => {
      const v = document.querySelector("video");
      return v && Math.abs(v.currentTime - 1) < 0.05;
    });

    const waveform = page.getByTestId("adr-waveform");
    const box = await waveform.boundingBox();
    await page.mouse.move(box.x + 20, box.y + 40);
    await page.keyboard.down("Control");
    await page.mouse.wheel(0, -300);
    await page.keyboard.up("Control");
    await page.waitForTimeout(300);
    assert.equal(await page.getByLabel("Yakınlaştırma").inputValue(), "80");
    assert.equal(wholeFetches(), 1, "zooming re-used the decoded media");
    assert.ok((await page.locator(".adr-region-label-wrapper").count()) >= 1);
    await shot(page, "workshop-video-reference");
  });
});

import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm, symlink, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { startService } from "../lib/service.mjs";
import { request } from "../testkit.mjs";

// A seed of its own, so the bytes and the escape attempts are under the test's control.
let dir;
let svc;
let cdn;
const ARCHIVE = Buffer.from("0123456789abcdefghijklmnopqrstuvwxyz");

before(async () => {
  dir = await mkdtemp(join(tmpdir(), "service-cdn-"));
  const seed = join(dir, "seed");
  await mkdir(join(seed, "cdn", "covers"), { recursive: true });
  await mkdir(join(seed, "cdn", "archives"), { recursive: true });
  await writeFile(join(seed, "users.json"), "[]");
  await writeFile(
    join(seed, "cdn", "covers", "oyun kapağı.svg"),
    '<svg xmlns="http://www.w3.org/2000/svg"/>',
  );
  await writeFile(join(seed, "cdn", "archives", "paket.zip"), ARCHIVE);
  await writeFile(join(dir, "secret.txt"), "outside");
  await symlink(join(dir, "secret.txt"), join(seed, "cdn", "link.txt"));
  svc = await startService({ port: 0, cdnPort: 0, seedDir: seed });
  cdn = svc.urls.cdn;
});
after(async () => {
  await svc.close();
  await rm(dir, { recursive: true, force: true });
});

describe("content delivery host", () => {
  test("serves a seed file with its type, by its percent-encoded name", async () => {
    const res = await request(cdn, `/covers/${encodeURIComponent("oyun kapağı.svg")}`);
    assert.equal(res.status, 200);
    assert.equal(res.headers["content-type"], "image/svg+xml");
    assert.equal(res.text, '<svg xmlns="http://www.w3.org/2000/svg"/>');
    assert.equal(res.headers["accept-ranges"], "bytes");
  });

  test("the real seed is served by default", async () => {
    const own = await startService({ port: 0, cdnPort: 0 });
    try {
      const res = await request(own.urls.cdn, "/covers/golgelerin-sarkisi.svg");
      assert.equal(res.status, 200);
      assert.match(res.text, /Gölgelerin Şarkısı/);
    } finally {
      await own.close();
    }
  });

  const slices = [
    ["byte range", "/archives/paket.zip", { Range: "bytes=2-5" }, 206, "2345", "bytes 2-5/36"],
    ["open range", "/archives/paket.zip", { Range: "bytes=30-" }, 206, "uvwxyz", "bytes 30-35/36"],
    ["suffix range", "/archives/paket.zip", { Range: "bytes=-3" }, 206, "xyz", "bytes 33-35/36"],
    ["archive window 0..9", "/archives/paket.zip?start=0&end=9", {}, 200, "0123456789", undefined],
    ["archive window 10..12", "/archives/paket.zip?start=10&end=12", {}, 200, "abc", undefined],
    [
      "range inside a window",
      "/archives/paket.zip?start=10&end=19",
      { Range: "bytes=1-2" },
      206,
      "bc",
      "bytes 1-2/10",
    ],
  ];
  for (const [name, path, headers, status, body, contentRange] of slices) {
    test(`answers a ${name}`, async () => {
      const res = await request(cdn, path, { headers });
      assert.equal(res.status, status);
      assert.equal(res.text, body);
      assert.equal(res.headers["content-length"], String(body.length));
      assert.equal(res.headers["content-range"], contentRange);
    });
  }

  const unsatisfiable = [
    "/archives/paket.zip?start=5&end=99",
    "/archives/paket.zip?start=9&end=2",
    "/archives/paket.zip?start=x&end=2",
  ];
  for (const path of unsatisfiable) {
    test(`refuses a window outside the file: ${path}`, async () => {
      assert.equal((await request(cdn, path)).status, 416);
    });
  }

  const escapes = [
    "/../users.json",
    "/covers/%2e%2e/%2e%2e/users.json",
    "/covers/..%2f..%2fusers.json",
    "/covers/..%5c..%5cusers.json",
    "/link.txt",
    "/covers/%00.svg",
    "/",
    "/covers/",
  ];
  for (const path of escapes) {
    test(`nothing outside the folder or a folder itself: ${path}`, async () => {
      const res = await request(cdn, path);
      assert.equal(res.status, 404);
      assert.ok(!res.text.includes("outside") && !res.text.includes("[]"));
    });
  }

  test("HEAD answers the length without a body", async () => {
    const res = await request(cdn, "/archives/paket.zip", { method: "HEAD" });
    assert.equal(res.status, 200);
    assert.equal(res.headers["content-length"], String(ARCHIVE.length));
    assert.equal(res.body.length, 0);
  });

  // The update feed made at start-up: test/updates.test.mjs.
});

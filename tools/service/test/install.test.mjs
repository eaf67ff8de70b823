import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, test } from "node:test";

import { accessTokenOf, request, withService } from "../testkit.mjs";

const svc = withService({ cdnPort: 0 });

const get = async (path, base = svc.api) => {
  const res = await request(base, path);
  return { status: res.status, body: res.headers["content-type"]?.includes("json") ? res.json() : res.body };
};

describe("profile", () => {
  test("lists the user's teams, with a percent-encoded user name", async () => {
    const demo = await get("/api/profile/demo");
    assert.equal(demo.status, 200);
    assert.deepEqual(
      demo.body.teamMemberships.map((m) => m.team.id).sort(),
      [1, 2],
    );
    assert.equal(demo.body.password, undefined);
    assert.equal(demo.body.accessToken, undefined);
    const isil = await get(`/api/profile/${encodeURIComponent("ışıl_çınar")}`);
    assert.equal(isil.status, 200);
    assert.equal(isil.body.username, "ışıl_çınar");
    assert.equal((await get("/api/profile/yok")).status, 404);
  });
});

describe("install data", () => {
  test("a first install gets the base and the hotfixes, as real archives", async () => {
    const { status, body } = await get("/api/packaging/sync-manifest?p=501&v=12&current=0");
    assert.equal(status, 200);
    assert.match(body.urls.base, /\/packages\/501\/base\.zip$/);
    assert.deepEqual(body.urls.versionPatches, []);
    assert.equal(body.urls.hotfixes.length, 1);
    assert.equal(typeof body.serverTime, "string");
    assert.deepEqual(
      body.inventory.map((i) => [i.path, i.type]),
      [
        ["data/subtitles.txt", "TEXT"],
        ["data/text_tr.json", "TEXT"],
      ],
    );

    // the archive unpacks with the system's own tool to the seed's bytes
    const dir = mkdtempSync(join(tmpdir(), "kavrin-zip-"));
    try {
      const zip = await get(new URL(body.urls.hotfixes[0]).pathname, svc.cdn);
      assert.equal(zip.status, 200);
      writeFileSync(join(dir, "h.zip"), zip.body);
      const listed = execFileSync("python3", [
        "-c",
        "import sys,zipfile;z=zipfile.ZipFile(sys.argv[1]);assert z.testzip() is None;print(z.read('data/text_tr.json').decode())",
        join(dir, "h.zip"),
      ]).toString();
      assert.match(listed, /Oyundan Çık/);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  test("the installed version gets only its patches", async () => {
    const { body } = await get("/api/packaging/sync-manifest?p=501&v=12&current=12");
    assert.equal(body.urls.base, null);
    assert.equal(body.urls.hotfixes.length, 1);
  });

  for (const [query, status] of [
    ["p=501&v=12", 400],
    ["p=x&v=12&current=0", 400],
    ["p=501&v=0&current=0", 400],
    ["p=9999&v=12&current=0", 404],
  ]) {
    test(`sync-manifest ?${query} answers ${status}`, async () => {
      assert.equal((await get(`/api/packaging/sync-manifest?${query}`)).status, status);
    });
  }

  test("patch history and statistics of a project", async () => {
    const history = (await get("/api/packaging/patch-history?p=501")).body;
    assert.equal(history.project.id, 501);
    assert.equal(history.hotfixes[0].type, "MANDATORY_FIX");
    assert.equal(history.packages[0].version, "1.2");
    const stats = (await get("/api/projects/501/stats")).body;
    assert.equal(stats.totalLines, 1200);
    const bare = (await get("/api/projects/506/stats")).body;
    assert.equal(bare.totalLines, 0);
    assert.equal((await get("/api/projects/1/stats")).status, 404);
  });
});

describe("proposals", () => {
  const post = (body, token = accessTokenOf(svc, "demo")) =>
    request(svc.api, "/api/proposals", {
      method: "POST",
      body,
      headers: token ? { Authorization: `Bearer ${token}` } : {},
    });
  const good = { teamId: 1, contentVersionId: 12, name: "Ekip - Oyun", workflowType: "DUBBING_ONLY", message: "" };

  test("a member's proposal is stored", async () => {
    const res = await post(good);
    assert.equal(res.status, 201);
    assert.equal(res.json().status, "PENDING");
    assert.equal((await post({ ...good, contentVersionId: null })).status, 201);
  });

  for (const [why, change, status, token] of [
    ["signed out", {}, 401, null],
    ["team id as text", { teamId: "1" }, 400],
    ["empty name", { name: " " }, 400],
    ["unknown work type", { workflowType: "X" }, 400],
    ["not a member", { teamId: 999 }, 403],
  ]) {
    test(`refused: ${why}`, async () => {
      const res = await post({ ...good, ...change }, token === undefined ? accessTokenOf(svc, "demo") : token);
      assert.equal(res.status, status);
    });
  }
});

import assert from "node:assert/strict";
import http from "node:http";
import { beforeEach, describe, test } from "node:test";

import { accessTokenOf, request, withService } from "../testkit.mjs";

const svc = withService({ cdnPort: 0 });
const KITCHEN = "mutfak-501-colab-finish";
const bearer = (token) => ({ Authorization: `Bearer ${token}` });
const tokenOf = (name) => accessTokenOf(svc, name);
beforeEach(() => request(svc.api, "/__fake/reset", { method: "POST" }));

const post = (path, body, headers = bearer(KITCHEN)) =>
  request(svc.api, path, { method: "POST", body, headers });

// A request to a full URL exactly as given (path and query untouched).
function raw(url, { method = "GET", headers = {}, body, chunked = false } = {}) {
  const u = new URL(url);
  return new Promise((resolve, reject) => {
    const req = http.request(
      { host: u.hostname, port: u.port, path: url.slice(u.origin.length), method, headers },
      (res) => {
        const chunks = [];
        res.on("data", (c) => chunks.push(c));
        res.on("end", () => resolve({ status: res.statusCode, body: Buffer.concat(chunks) }));
      },
    );
    req.on("error", reject);
    if (body !== undefined && chunked) {
      req.write(body.subarray(0, 3));
      req.write(body.subarray(3));
    } else if (body !== undefined) {
      req.setHeader("Content-Length", body.length);
      req.write(body);
    }
    req.end();
  });
}

describe("kitchen manifest", () => {
  test("is handed to a signed-in user with this service's API base filled in", async () => {
    const res = await request(
      svc.api,
      "/api/projects/501/hotfix/mutfak-manifest?targetVersionId=12&type=MANDATORY_FIX",
      {
        headers: bearer(tokenOf("demo")),
      },
    );
    assert.equal(res.status, 200);
    const manifest = res.json();
    assert.equal(manifest.authConfig.callbackUrl, `${svc.api}/api/kitchen/callback`);
    assert.equal(manifest.authConfig.colabFinishAuthToken, KITCHEN);
    assert.equal(manifest.databaseDump.assets.length, 3);
    const other = await request(
      svc.api,
      "/api/projects/501/hotfix/mutfak-manifest?targetVersionId=99",
      {
        headers: bearer(tokenOf("demo")),
      },
    );
    assert.equal(other.status, 404);
    const anonymous = await request(
      svc.api,
      "/api/projects/501/hotfix/mutfak-manifest?targetVersionId=12",
    );
    assert.equal(anonymous.status, 401);
  });
});

describe("the kitchen's rights", () => {
  // Who asks, for which project: the status of the manifest, the merge manifest and the
  // exclusion list. 501 belongs to team 1, 502 to team 2; zentiko is an administrator.
  const cases = [
    ["yeni", 501, 403], // in no team
    ["yeni", 502, 403],
    ["ışıl_çınar", 501, 200], // a plain member of team 1
    ["demo", 502, 200], // a member of team 2
    ["zentiko", 502, 200], // not in team 2, but an administrator
  ];
  for (const [user, project, status] of cases)
    test(`${user} on project ${project}: ${status}`, async () => {
      const headers = bearer(tokenOf(user));
      const version = project === 501 ? 12 : 21;
      const answers = [
        await request(
          svc.api,
          `/api/projects/${project}/hotfix/mutfak-manifest?targetVersionId=${version}&type=MANDATORY_FIX`,
          { headers },
        ),
        await request(svc.api, `/api/projects/${project}/hotfix/merge-manifest`, {
          method: "POST",
          body: { targetVersionId: version },
          headers,
        }),
        await request(
          svc.api,
          `/api/projects/${project}/hotfix-exclusion-list?targetVersionId=${version}`,
          { headers },
        ),
      ];
      // 502 has no hotfixes to merge: its merge manifest is not found once the user may ask.
      const expected = [status, status === 200 && project === 502 ? 404 : status, status];
      assert.deepEqual(
        answers.map((a) => a.status),
        expected,
      );
      for (const a of answers.filter((x) => x.status === 403)) {
        assert.equal(a.json().error, "Forbidden");
        assert.match(a.json().message, /yalnızca proje ekibinin üyeleri ve yöneticiler/);
        assert.doesNotMatch(a.text, /colab-finish/);
      }
    });

  test("a manually packaged project is built by administrators alone", async () => {
    const project = svc.service.store.seed.contents
      .flatMap((c) => c.versions ?? [])
      .flatMap((v) => v.projects ?? [])
      .find((p) => p.id === 501);
    project.repackRecipe = { packagingType: "MANUAL" };
    const path = "/api/projects/501/hotfix/mutfak-manifest?targetVersionId=12";
    assert.equal((await request(svc.api, path, { headers: bearer(tokenOf("demo")) })).status, 403);
    assert.equal((await request(svc.api, path, { headers: bearer(tokenOf("zentiko")) })).status, 200);
  });

  test("an upload URL is handed out only for the project the kitchen token belongs to", async () => {
    const body = { contentType: "application/zip", customKey: "packages/x/a.zip", filename: "a.zip" };
    const own = await post("/api/projects/502/hotfix/upload-url", body, bearer("mutfak-502-colab-finish"));
    assert.equal(own.status, 200);
    const other = await post("/api/projects/501/hotfix/upload-url", body, bearer("mutfak-502-colab-finish"));
    assert.equal(other.status, 403);
    const user = await post("/api/projects/501/hotfix/upload-url", body, bearer(tokenOf("demo")));
    assert.equal(user.status, 401);
  });
});

describe("storage", () => {
  test("presign answers signed URLs for the keys it holds, and only to the kitchen token", async () => {
    const keys = ["projects/501/master/ana-paket.zip", "projects/501/yok.zip"];
    assert.equal(
      (await post("/api/storage/presign-downloads", { keys }, bearer("wrong"))).status,
      401,
    );
    assert.equal((await post("/api/storage/presign-downloads", { keys: [1] })).status, 400);
    const res = await post("/api/storage/presign-downloads", { keys });
    assert.equal(res.status, 200);
    const urls = res.json();
    assert.deepEqual(Object.keys(urls), [keys[0]]);
    const got = await raw(urls[keys[0]]);
    assert.equal(got.status, 200);
    assert.equal(got.body.subarray(0, 4).toString("latin1"), "PK\x03\x04");
  });

  test("a signed GET refuses an altered path or query", async () => {
    const key = "projects/501/ingestion.json";
    const url = (await post("/api/storage/presign-downloads", { keys: [key] })).json()[key];
    assert.equal((await raw(url)).status, 200);
    assert.equal((await raw(url.replace("ingestion", "ingestioN"))).status, 403);
    assert.equal((await raw(url + "&x=1")).status, 403);
    // The signature's first digit changed (to another: "0" may be the one it has).
    const other = (c) => (c === "0" ? "1" : "0");
    const altered = url.replace(/X-Signature=(.)/, (_, c) => `X-Signature=${other(c)}`);
    assert.equal((await raw(altered)).status, 403);
    assert.equal((await raw(url.split("?")[0])).status, 403);
  });

  test("a pre-signed PUT takes the package once, as storage would", async () => {
    const res = await post("/api/projects/501/hotfix/upload-url", {
      contentType: "application/zip",
      customKey: "packages/golgelerin-sarkisi/FULL_TR_1.zip",
      filename: "golgelerin-sarkisi_FULL_TR_1.zip",
    });
    assert.equal(res.status, 200);
    const { url, key } = res.json();
    assert.equal(key, "packages/golgelerin-sarkisi/FULL_TR_1.zip");
    const body = Buffer.from("PK\x05\x06" + "\0".repeat(18), "latin1");
    const zip = { "Content-Type": "application/zip" };
    assert.equal(
      (await raw(url, { method: "PUT", body, headers: { ...zip, ...bearer(KITCHEN) } })).status,
      400,
    );
    assert.equal(
      (await raw(url, { method: "PUT", body, headers: zip, chunked: true })).status,
      411,
    );
    assert.equal(
      (
        await raw(url, {
          method: "PUT",
          body,
          headers: { "Content-Type": "application/octet-stream" },
        })
      ).status,
      403,
    );
    assert.equal(
      (await raw(url.replace("FULL_TR_1", "FULL_TR_2"), { method: "PUT", body, headers: zip }))
        .status,
      403,
    );
    assert.equal((await raw(url, { method: "PUT", body, headers: zip })).status, 200);

    const log = (await request(svc.api, "/__fake/kitchen")).json();
    assert.deepEqual(log.uploads, [{ key, size: body.length }]);
    assert.deepEqual(
      log.requests.map((r) => r.kind),
      ["upload-url", "upload"],
    );
    const back = (await post("/api/storage/presign-downloads", { keys: [key] })).json()[key];
    assert.deepEqual((await raw(back)).body, body);
  });

  test("upload-URL and callback requests are logged with their bodies", async () => {
    assert.equal(
      (
        await post("/api/projects/501/hotfix/upload-url", {
          contentType: "text/plain",
          customKey: "packages/a.zip",
          filename: "a.zip",
        })
      ).status,
      400,
    );
    const callback = {
      affectedVersions: [12],
      fileUrl: "packages/a.zip",
      manifest: { sizeMb: 3.0 },
      targetVersionId: 12,
      type: "MANDATORY_FIX",
      versionName: "v",
    };
    assert.equal((await post("/api/kitchen/callback", callback)).status, 200);
    assert.equal((await post("/api/kitchen/callback", callback, bearer(tokenOf("demo")))).status, 401);
    const { requests } = (await request(svc.api, "/__fake/kitchen")).json();
    assert.deepEqual(
      requests.map((r) => [r.kind, r.contentType, r.body?.customKey ?? r.body?.fileUrl]),
      [
        ["upload-url", "application/json", "packages/a.zip"],
        ["callback", "application/json", "packages/a.zip"],
      ],
    );
  });
});

describe("Google Drive", () => {
  test("the token URL hands out an access token that the files endpoint checks", async () => {
    assert.equal((await post("/api/kitchen/drive-token", undefined, bearer("wrong"))).status, 401);
    const { accessToken } = (
      await post("/api/kitchen/drive-token", undefined, bearer("drive-refresh-501"))
    ).json();
    const file = "/drive/v3/files/1OzanElif_intro01-take?alt=media";
    assert.equal((await request(svc.api, file, { headers: bearer("ya29.guess") })).status, 401);
    const take = await request(svc.api, file, { headers: bearer(accessToken) });
    assert.equal(take.status, 200);
    assert.ok(take.body.length > 100);
    assert.equal(
      (await request(svc.api, "/drive/v3/files/yok?alt=media", { headers: bearer(accessToken) }))
        .status,
      404,
    );
    assert.equal(
      (
        await request(svc.api, "/drive/v3/files/1OzanElif_intro01-take", {
          headers: bearer(accessToken),
        })
      ).status,
      400,
    );
  });
});

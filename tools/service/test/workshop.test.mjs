import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { describe, test } from "node:test";

import { request, signedIn, withService } from "../testkit.mjs";

const svc = withService({ cdnPort: 0 });

const demo = () => signedIn(svc.api, "demo@kavrin.local");

const DRIVE = "/api/drive/stream/1KavrinDriveKaraBaron002TakeAbc";
const driveBytes = readFileSync(
  new URL("../seed/studio/drive/1KavrinDriveKaraBaron002TakeAbc.mp3", import.meta.url),
);

describe("workshop", () => {
  test("studio data, secondary data and recordings need a signed-in user", async () => {
    for (const path of [
      "/api/projects/501/studio-data",
      "/api/projects/501/studio-secondary-data",
      "/api/projects/501/voice-recordings",
      "/api/auth/app-token",
    ]) {
      assert.equal((await request(svc.api, path)).status, 401, path);
    }
  });

  test("project 501's records; an unknown project is a 404", async () => {
    const client = await demo();
    const data = (await client("/api/projects/501/studio-data")).json();
    assert.deepEqual(Object.keys(data).sort(), ["assets", "characters", "lines", "videos"]);
    assert.ok(
      data.lines.some((l) => l.status === "APPROVED" && l.recordingStatus === "PENDING_MIX"),
    );
    const secondary = (await client("/api/projects/501/studio-secondary-data")).json();
    assert.equal(secondary.sequences[0].id, 5);
    const recordings = (await client("/api/projects/501/voice-recordings")).json();
    assert.ok(Array.isArray(recordings) && recordings.length === 2);
    assert.equal((await client("/api/projects/999/studio-data")).status, 404);
  });

  test("the referenced media is on the delivery host with byte ranges", async () => {
    const client = await demo();
    const data = (await client("/api/projects/501/studio-data")).json();
    for (const asset of data.assets.filter((a) => a.type === "AUDIO")) {
      const res = await request(svc.cdn, `/${asset.path}`, {
        headers: { Range: "bytes=0-3" },
      });
      assert.equal(res.status, 206, asset.path);
      assert.equal(res.body.length, 4);
    }
  });

  test("the reference videos: WebM on the delivery host, streamed without a CORS grant; YouTube as it is", async () => {
    const client = await demo();
    const data = (await client("/api/projects/501/studio-data")).json();
    const byId = Object.fromEntries(data.videos.map((v) => [v.id, v]));
    assert.equal(byId[61].sourceUrl, `${svc.cdn}/projects/501/Videos/liman-girisi.webm`);
    assert.ok(!("cdnPath" in byId[61]));
    assert.match(byId[62].sourceUrl, /^https:\/\/www\.youtube\.com\//);
    const asset = data.assets.find((a) => a.type === "VIDEO");
    for (const url of [byId[61].sourceUrl, `${svc.cdn}/${asset.path}`]) {
      const path = new URL(url).pathname;
      const res = await request(svc.cdn, path, {
        headers: { Range: "bytes=0-3", Origin: "kavrin://app" },
      });
      assert.equal(res.status, 206, path);
      assert.equal(res.headers["content-type"], "video/webm");
      // The EBML magic of a WebM file.
      assert.deepEqual([...res.body], [0x1a, 0x45, 0xdf, 0xa3]);
      assert.equal(res.headers["access-control-allow-origin"], undefined);
    }
  });

  test("a Drive take streams only with an app token this run issued, with ranges", async () => {
    const client = await demo();
    const { token } = (await client("/api/auth/app-token")).json();
    assert.match(token, /^[0-9a-f]{48}$/);
    assert.equal((await request(svc.api, DRIVE)).status, 401);
    const wrong = { Authorization: "Bearer 0000" };
    assert.equal((await request(svc.api, DRIVE, { headers: wrong })).status, 401);
    const auth = { Authorization: `Bearer ${token}` };
    const whole = await request(svc.api, DRIVE, { headers: auth });
    assert.equal(whole.status, 200);
    assert.deepEqual(whole.body, driveBytes);
    const part = await request(svc.api, DRIVE, {
      headers: { ...auth, Range: "bytes=10-19" },
    });
    assert.equal(part.status, 206);
    assert.equal(part.headers["content-range"], `bytes 10-19/${driveBytes.length}`);
    assert.deepEqual(part.body, driveBytes.subarray(10, 20));
    const unknown = await request(svc.api, "/api/drive/stream/1UnknownDriveId00000000000000", {
      headers: auth,
    });
    assert.equal(unknown.status, 404);
    const escape = await request(svc.api, "/api/drive/stream/..%2F..%2Fusers", {
      headers: auth,
    });
    assert.equal(escape.status, 404);
  });
});

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";

import { request, withService } from "../testkit.mjs";

const run = promisify(execFile);
const haveMinisign = await run("minisign", ["-v"]).then(
  () => true,
  () => false,
);

const svc = withService({ cdnPort: 0 });
let dir;
before(async () => {
  dir = await mkdtemp(join(tmpdir(), "service-updates-"));
});
after(() => rm(dir, { recursive: true, force: true }));

// Checks a feed's package against its signature with the minisign tool itself.
async function verifies(feedPath) {
  const feed = (await request(svc.urls.cdn, feedPath)).json();
  const entry = feed.platforms["linux-x86_64"];
  const pkg = await request(svc.urls.cdn, new URL(entry.url).pathname);
  const key = (await request(svc.urls.cdn, "/hub-updates/updater-public-key.txt")).text;
  await writeFile(join(dir, "pkg"), pkg.body);
  await writeFile(join(dir, "pkg.minisig"), Buffer.from(entry.signature, "base64"));
  await writeFile(join(dir, "key.pub"), Buffer.from(key, "base64"));
  return run("minisign", ["-V", "-p", join(dir, "key.pub"), "-m", join(dir, "pkg"), "-q"]).then(
    () => true,
    () => false,
  );
}

describe("update feed", { skip: !haveMinisign && "the minisign tool is not installed" }, () => {
  test("offers 0.2.0 with a package the published key verifies", async () => {
    const res = await request(svc.urls.cdn, "/hub-updates/update.json");
    assert.equal(res.status, 200);
    const feed = res.json();
    assert.equal(feed.version, "0.2.0");
    assert.match(
      feed.platforms["linux-x86_64"].url,
      /^http:\/\/127\.0\.0\.1:\d+\/hub-updates\/kavrin-0\.2\.0$/,
    );
    assert.equal(await verifies("/hub-updates/update.json"), true);
  });

  test("each broken variant fails the tool's own check", async () => {
    for (const variant of ["flipped", "wrong-key", "tampered-comment"])
      assert.equal(await verifies(`/hub-updates/update-${variant}.json`), false, variant);
    const same = (await request(svc.urls.cdn, "/hub-updates/update-same.json")).json();
    assert.equal(same.version, "0.1.0");
  });

  test("the secret keys are not served", async () => {
    for (const path of ["/hub-updates/release.key", "/update-keys/release.key", "/../release.key"])
      assert.equal((await request(svc.urls.cdn, path)).status, 404, path);
  });
});

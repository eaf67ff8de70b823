// The command line as scripts use it: a real process, https with the test
// certificate verified, and a clean stop on SIGTERM.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import { cookieClient, request, signIn } from "../testkit.mjs";

const SERVER = fileURLToPath(new URL("../server.mjs", import.meta.url));
let dir;
let child;
let ready;
let ca;

before(async () => {
  dir = await mkdtemp(join(tmpdir(), "service-process-"));
  child = spawn(
    process.execPath,
    [
      SERVER,
      "--port",
      "0",
      "--cdn-port",
      "0",
      "--https-port",
      "0",
      "--cdn-https-port",
      "0",
      "--log",
      join(dir, "log.jsonl"),
      "--tls-dir",
      join(dir, "tls"),
    ],
    { stdio: ["ignore", "pipe", "inherit"] },
  );
  const lines = createInterface({ input: child.stdout });
  ready = await new Promise((resolve, reject) => {
    child.once("exit", (code) => reject(new Error(`server exited with ${code}`)));
    lines.once("line", (line) => resolve(JSON.parse(line)));
  });
  ca = await readFile(ready.caFile);
});
after(async () => {
  if (child.exitCode === null) child.kill("SIGKILL");
  await rm(dir, { recursive: true, force: true });
});

describe("server.mjs", () => {
  test("announces every listener on 127.0.0.1 and the CA file in the given folder", () => {
    assert.equal(ready.ready, true);
    for (const key of ["api", "apiHttps", "cdn", "cdnHttps"])
      assert.match(ready[key], /^https?:\/\/127\.0\.0\.1:\d+$/, key);
    assert.equal(ready.caFile, join(dir, "tls", "ca.pem"));
  });

  test("https sign-in verifies against the CA and sets a Secure cookie", async () => {
    const client = cookieClient(ready.apiHttps, { ca });
    const res = await signIn(client, "demo@kavrin.local", "kavrin123");
    assert.equal(res.status, 200);
    assert.match(
      res.headers["set-cookie"].find((l) => l.startsWith("kavrin.session-token=")),
      /; Secure/,
    );
    assert.equal((await client("/api/auth/session")).json().user.username, "demo");
    // By name too: the certificate covers localhost.
    const byName = await request(
      ready.cdnHttps.replace("127.0.0.1", "localhost"),
      "/covers/col-kervani.svg",
      { ca },
    );
    assert.equal(byName.status, 200);
  });

  test("a client without the CA refuses the certificate", async () => {
    await assert.rejects(
      request(ready.apiHttps, "/api/auth/session"),
      /self[- ]signed|unable to verify|certificate/i,
    );
  });

  test("the log file gets the requests; SIGTERM stops the process cleanly", async () => {
    await request(ready.api, "/api/auth/csrf");
    const exited = new Promise((resolve) =>
      child.once("exit", (code, signal) => resolve({ code, signal })),
    );
    child.kill("SIGTERM");
    assert.deepEqual(await exited, { code: 0, signal: null });
    const lines = (await readFile(join(dir, "log.jsonl"), "utf8"))
      .trim()
      .split("\n")
      .map((l) => JSON.parse(l));
    assert.ok(lines.some((l) => l.path === "/api/auth/csrf" && l.scheme === "http"));
    assert.ok(lines.some((l) => l.path === "/api/auth/session" && l.scheme === "https"));
  });

  test("a bad port is refused with the usage", async () => {
    const bad = spawn(process.execPath, [SERVER, "--port", "abc"], {
      stdio: ["ignore", "ignore", "pipe"],
    });
    let err = "";
    bad.stderr.on("data", (d) => (err += d));
    const code = await new Promise((resolve) => bad.once("exit", resolve));
    assert.equal(code, 2);
    assert.match(err, /usage:/);
  });
});

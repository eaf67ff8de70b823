import assert from "node:assert/strict";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, beforeEach, describe, test } from "node:test";

import { startService } from "../lib/service.mjs";
import { cookieClient, request, signIn } from "../testkit.mjs";

let svc;
let api;
let dir;
let logFile;

before(async () => {
  dir = await mkdtemp(join(tmpdir(), "service-faults-"));
  logFile = join(dir, "requests.jsonl");
  svc = await startService({ port: 0, cdnPort: 0, logFile });
  api = svc.urls.api;
});
after(async () => {
  await svc.close();
  await rm(dir, { recursive: true, force: true });
});
beforeEach(() => request(api, "/__fake/reset", { method: "POST" }));

const addFault = (fault) => request(api, "/__fake/faults", { method: "POST", body: fault });

describe("fault switches", () => {
  const cases = [
    {
      name: "status without body",
      fault: { status: 500 },
      check: (res) => {
        assert.equal(res.status, 500);
        assert.deepEqual(res.json(), {});
      },
    },
    {
      name: "status with a JSON body",
      fault: { status: 503, json: { message: "Bakımdayız" } },
      check: (res) => {
        assert.equal(res.status, 503);
        assert.deepEqual(res.json(), { message: "Bakımdayız" });
      },
    },
    {
      name: "a 2xx body that is not JSON",
      fault: { body: "<html>not json</html>" },
      check: (res) => {
        assert.equal(res.status, 200);
        assert.match(res.headers["content-type"], /text\/html/);
        assert.throws(() => res.json());
      },
    },
    {
      name: "401",
      fault: { unauthorized: true },
      check: (res) => {
        assert.equal(res.status, 401);
        assert.equal(res.json().error, "Unauthorized");
      },
    },
  ];
  for (const { name, fault, check } of cases) {
    test(`${name}: fires once, then the path answers as usual`, async () => {
      assert.equal((await addFault({ path: "/api/search", times: 1, ...fault })).status, 201);
      check(await request(api, "/api/search?q=x"));
      const normal = await request(api, "/api/search?q=x");
      assert.equal(normal.status, 200);
      assert.ok(Array.isArray(normal.json().contents));
      assert.deepEqual((await request(api, "/__fake/faults")).json(), []);
    });
  }

  test("without times a fault holds until reset; method and prefix narrow it", async () => {
    await addFault({ path: "/api/auth/*", method: "POST", status: 502 });
    const client = cookieClient(api);
    for (let i = 0; i < 3; i++)
      assert.equal((await signIn(client, "demo@kavrin.local", "kavrin123")).status, 502);
    assert.equal((await request(api, "/api/auth/session")).status, 200, "GET is not hit");
    assert.equal((await request(api, "/api/search")).status, 200, "other paths are not hit");
    await request(api, "/__fake/reset", { method: "POST" });
    assert.equal((await signIn(client, "demo@kavrin.local", "kavrin123")).status, 200);
  });

  test("a dropped connection closes the socket without an answer", async () => {
    await addFault({ path: "/api/notifications", drop: true, times: 1 });
    await assert.rejects(
      request(api, "/api/notifications"),
      (err) =>
        ["ECONNRESET", "ECONNREFUSED"].includes(err.code) || /socket hang up/.test(err.message),
    );
    assert.equal(
      (await request(api, "/api/notifications")).status,
      401,
      "next request answered as usual",
    );
  });

  test("a delay holds the answer back and then answers as usual", async () => {
    await addFault({ path: "/api/search", delayMs: 300, times: 1 });
    const started = Date.now();
    const res = await request(api, "/api/search");
    assert.ok(Date.now() - started >= 280, "held back");
    assert.equal(res.status, 200);
  });

  test("a fault on the delivery host is kept apart by server", async () => {
    await addFault({ path: "/covers/col-kervani.svg", server: "cdn", status: 404, times: 1 });
    assert.equal((await request(svc.urls.cdn, "/covers/col-kervani.svg")).status, 404);
    assert.equal((await request(svc.urls.cdn, "/covers/col-kervani.svg")).status, 200);
  });

  const invalid = [
    { status: 500 },
    { path: "api/search" },
    { path: "/api/search", status: 99 },
    { path: "/api/search", times: 0 },
    { path: "/api/search", drop: "yes" },
    { path: "/api/search", body: "x", json: {} },
    { path: "/api/search", stauts: 500 },
  ];
  test("malformed faults are refused and not stored", async () => {
    for (const fault of invalid) {
      const res = await addFault(fault);
      assert.equal(res.status, 400, JSON.stringify(fault));
      assert.equal(typeof res.json().error, "string");
    }
    assert.deepEqual((await request(api, "/__fake/faults")).json(), []);
  });
});

describe("request log", () => {
  test("records method, path, query and headers, with credentials redacted to their length", async () => {
    const token = "eyJhbGciOiJIUzI1NiJ9.secret-token-value";
    const cookie = "kavrin.session-token=very-secret-session";
    await request(api, "/api/search?q=%C4%B1%C5%9F%C4%B1k&q=2", {
      headers: { Authorization: `Bearer ${token}`, Cookie: cookie, "X-Trace": "abc" },
    });

    const entries = (await request(api, "/__fake/log")).json();
    const entry = entries.find((e) => e.path === "/api/search");
    assert.ok(entry);
    assert.equal(entry.method, "GET");
    assert.equal(entry.status, 200);
    assert.deepEqual(entry.query, { q: ["ışık", "2"] });
    assert.equal(entry.headers["x-trace"], "abc");
    assert.equal(entry.headers.authorization, `[redacted ${`Bearer ${token}`.length} chars]`);
    assert.equal(entry.headers.cookie, `[redacted ${cookie.length} chars]`);

    const file = await readFile(logFile, "utf8");
    const lines = file
      .trim()
      .split("\n")
      .map((l) => JSON.parse(l));
    assert.ok(
      lines.some((l) => l.path === "/api/search" && l.headers.cookie === entry.headers.cookie),
    );
    for (const secret of ["secret-token-value", "very-secret-session"]) {
      assert.ok(!file.includes(secret), `${secret} not in the log file`);
      assert.ok(!JSON.stringify(entries).includes(secret), `${secret} not in the log answer`);
    }
  });

  test("the sign-in password and the session cookie never reach the log", async () => {
    const client = cookieClient(api);
    await signIn(client, "demo@kavrin.local", "kavrin123");
    const session = client.jar.get("kavrin.session-token");
    await client("/api/auth/session");
    const text = await readFile(logFile, "utf8");
    assert.ok(!text.includes("kavrin123"));
    assert.ok(!text.includes(session));
  });

  test("control requests are not logged; dropped ones are", async () => {
    await addFault({ path: "/api/search", drop: true, times: 1 });
    await request(api, "/api/search").catch(() => {});
    await new Promise((r) => setTimeout(r, 50));
    const entries = (await request(api, "/__fake/log")).json();
    assert.ok(!entries.some((e) => e.path.startsWith("/__fake")));
    const dropped = entries.find((e) => e.path === "/api/search");
    assert.equal(dropped.dropped, true);
    assert.equal(dropped.status, null);
  });
});

describe("CORS for a page on a local development origin", () => {
  const cases = [
    ["http://localhost:1420", true],
    ["http://127.0.0.1:5173", true],
    ["https://kavrin.example", false],
    ["null", false],
  ];
  for (const [origin, granted] of cases) {
    test(`${origin} ${granted ? "is" : "is not"} granted`, async () => {
      const res = await request(api, "/api/auth/callback/credentials", {
        method: "OPTIONS",
        headers: {
          Origin: origin,
          "Access-Control-Request-Method": "POST",
          "Access-Control-Request-Headers": "content-type",
        },
      });
      if (granted) {
        assert.equal(res.status, 204);
        assert.equal(res.headers["access-control-allow-origin"], origin);
        assert.equal(res.headers["access-control-allow-credentials"], "true");
      } else {
        assert.equal(res.headers["access-control-allow-origin"], undefined);
      }
    });
  }
});

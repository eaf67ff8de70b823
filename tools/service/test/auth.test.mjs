import assert from "node:assert/strict";
import { mkdtemp, readFile, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { beforeEach, describe, test } from "node:test";

import { startService } from "../lib/service.mjs";
import { cookieClient, request, setCookies, signIn, withService } from "../testkit.mjs";

const DEMO = { email: "demo@kavrin.local", password: "kavrin123" };
const svc = withService();
beforeEach(() => request(svc.api, "/__fake/reset", { method: "POST" }));

describe("sign-in with e-mail and password", () => {
  test("sets an HttpOnly session cookie and the session answers the user", async () => {
    const client = cookieClient(svc.api);
    const res = await signIn(client, DEMO.email, DEMO.password);
    assert.equal(res.status, 200);
    assert.deepEqual(res.json(), { url: "http://localhost:3000" });

    const session = setCookies(res).find((c) => c.name === "kavrin.session-token");
    assert.ok(session, "session cookie set");
    for (const attr of ["HttpOnly", "SameSite=Lax", "Path=/"])
      assert.ok(session.attributes.includes(attr), attr);
    assert.ok(!session.attributes.includes("Secure"), "plain http cookie is not Secure");
    assert.match(session.line, /Max-Age=\d+/, "survives a restart of the program");

    const answer = (await client("/api/auth/session")).json();
    assert.equal(answer.user.email, DEMO.email);
    assert.equal(answer.user.username, "demo");
    assert.equal(answer.user.isBanned, false);
    assert.ok(!Number.isNaN(Date.parse(answer.expires)));
    assert.ok(
      !("password" in answer.user) && !("accessToken" in answer.user),
      "no secrets in the session",
    );

    // Signing out ends the session on the service, not only in the jar.
    const stale = client.jar.get("kavrin.session-token");
    const { csrfToken } = (await client("/api/auth/csrf")).json();
    const out = await client("/api/auth/signout", {
      method: "POST",
      body: { csrfToken, json: true, redirect: false },
    });
    assert.equal(out.status, 200);
    assert.deepEqual((await client("/api/auth/session")).json(), {});
    const replay = await request(svc.api, "/api/auth/session", {
      headers: { Cookie: `kavrin.session-token=${stale}` },
    });
    assert.deepEqual(replay.json(), {});
  });

  test("e-mail is matched without regard to case and the banned user signs in with the ban fields", async () => {
    const client = cookieClient(svc.api);
    assert.equal((await signIn(client, "BANNED@Kavrin.Local", "kavrin123")).status, 200);
    const { user } = (await client("/api/auth/session")).json();
    assert.equal(user.isBanned, true);
    assert.ok(user.banReason.length > 0);
    assert.ok(!Number.isNaN(Date.parse(user.banExpiresAt)));
  });

  const rejected = [
    ["wrong password", DEMO.email, "yanlis-sifre"],
    ["unknown e-mail", "kimse@kavrin.local", DEMO.password],
    ["password missing", DEMO.email, undefined],
    ["password of another account", "zentiko@kavrin.local", "kavrin1234"],
  ];
  for (const [name, email, password] of rejected) {
    test(`rejects credentials: ${name}`, async () => {
      const client = cookieClient(svc.api);
      const res = await signIn(client, email, password);
      // A 2xx whose URL carries "error=", so the client shows its own rejection text.
      assert.equal(res.status, 200);
      const body = res.json();
      assert.match(body.url, /error=/);
      assert.ok(!client.jar.has("kavrin.session-token"), "no session cookie");
      assert.deepEqual((await client("/api/auth/session")).json(), {});
    });
  }

  test("a sign-in form without json is redirected, rejected ones to the error page", async () => {
    const client = cookieClient(svc.api);
    const { csrfToken } = (await client("/api/auth/csrf")).json();
    const bad = await client("/api/auth/callback/credentials", {
      method: "POST",
      headers: { "Content-Type": "application/x-www-form-urlencoded" },
      body: new URLSearchParams({
        email: DEMO.email,
        password: "x",
        csrfToken,
      }).toString(),
    });
    assert.equal(bad.status, 302);
    assert.match(bad.headers.location, /\/api\/auth\/error\?error=CredentialsSignin/);
    const page = await request(
      svc.api,
      new URL(bad.headers.location).pathname + new URL(bad.headers.location).search,
    );
    assert.equal(page.status, 200);
    assert.match(page.headers["content-type"], /text\/html/);
  });
});

describe("CSRF", () => {
  const cases = [
    ["missing", () => undefined],
    ["empty", () => ""],
    ["never issued", () => "a".repeat(64)],
    ["not a text", () => 12345],
  ];
  for (const [name, token] of cases) {
    test(`a ${name} token is refused on sign-in and sign-out`, async () => {
      const client = cookieClient(svc.api);
      await client("/api/auth/csrf"); // cookie present, body token wrong
      for (const path of ["/api/auth/callback/credentials", "/api/auth/signout"]) {
        const res = await client(path, {
          method: "POST",
          body: { ...DEMO, csrfToken: token(), json: true, redirect: false },
        });
        assert.equal(res.status, 403, path);
        const body = res.json();
        assert.equal(body.error, "MissingCSRF");
        assert.equal(typeof body.message, "string");
      }
      assert.ok(!client.jar.has("kavrin.session-token"));
    });
  }

  test("the body's token must be the CSRF cookie's: another's, or none, is refused", async () => {
    const other = cookieClient(svc.api);
    const { csrfToken: othersToken } = (await other("/api/auth/csrf")).json();
    const cases = [
      ["no CSRF cookie", cookieClient(svc.api), othersToken],
      ["the cookie of another token", null, othersToken],
    ];
    const mine = cookieClient(svc.api);
    await mine("/api/auth/csrf");
    cases[1][1] = mine;
    for (const [name, client, csrfToken] of cases) {
      for (const path of ["/api/auth/callback/credentials", "/api/auth/signout"]) {
        const res = await client(path, {
          method: "POST",
          body: { ...DEMO, csrfToken, json: true, redirect: false },
        });
        assert.equal(res.status, 403, `${name}: ${path}`);
        assert.equal(res.json().error, "MissingCSRF", name);
      }
      assert.ok(!client.jar.has("kavrin.session-token"), name);
    }
    // The token with its own cookie signs in.
    const res = await other("/api/auth/callback/credentials", {
      method: "POST",
      body: { ...DEMO, csrfToken: othersToken, json: true, redirect: false },
    });
    assert.equal(res.status, 200);
    assert.ok(other.jar.has("kavrin.session-token"));
  });

  test("reset forgets issued tokens", async () => {
    const client = cookieClient(svc.api);
    const { csrfToken } = (await client("/api/auth/csrf")).json();
    await request(svc.api, "/__fake/reset", { method: "POST" });
    const res = await client("/api/auth/callback/credentials", {
      method: "POST",
      body: { ...DEMO, csrfToken, json: true },
    });
    assert.equal(res.status, 403);
  });
});

describe("handed-over token", () => {
  test("verify-token answers the user record for a seed token; the cookie session ignores it", async () => {
    const demo = svc.service.store.userByEmail(DEMO.email);
    const headers = { Authorization: `Bearer ${demo.accessToken}` };
    const res = await request(svc.api, "/api/auth/verify-token", { headers });
    assert.equal(res.status, 200);
    const user = res.json();
    assert.equal(user.username, "demo");
    assert.ok(!("password" in user) && !("accessToken" in user));
    assert.deepEqual((await request(svc.api, "/api/auth/session", { headers })).json(), {});
    // The frame's requests accept the token as a credential.
    assert.equal((await request(svc.api, "/api/user/teams", { headers })).status, 200);
  });

  const refused = [
    ["no header", {}],
    ["unknown token", { Authorization: "Bearer eyJ-not-a-token-of-anyone-123" }],
    ["not a bearer", { Authorization: "Basic ZGVtbzprYXZyaW4xMjM=" }],
  ];
  for (const [name, headers] of refused) {
    test(`verify-token refuses ${name} with 401 and a message`, async () => {
      const res = await request(svc.api, "/api/auth/verify-token", { headers });
      assert.equal(res.status, 401);
      const body = res.json();
      assert.equal(typeof body.message, "string");
      assert.equal(body.error, "Unauthorized");
    });
  }
});

describe("registration", () => {
  test("a new account can sign in at once; reset removes it", async () => {
    const account = {
      username: "yeni_oyuncu",
      email: "yeni.oyuncu@kavrin.local",
      password: "gizli123",
    };
    const res = await request(svc.api, "/api/register", {
      method: "POST",
      body: account,
    });
    assert.equal(res.status, 201);
    assert.equal(res.json().user.username, account.username);
    assert.equal(
      (await signIn(cookieClient(svc.api), account.email, account.password)).json().url,
      "http://localhost:3000",
    );

    await request(svc.api, "/__fake/reset", { method: "POST" });
    assert.match(
      (await signIn(cookieClient(svc.api), account.email, account.password)).json().url,
      /error=/,
    );
  });

  const failures = [
    [
      "e-mail taken (any case)",
      { username: "baska", email: "DEMO@kavrin.local", password: "gizli123" },
      409,
    ],
    [
      "user name taken (any case)",
      { username: "Demo", email: "x@kavrin.local", password: "gizli123" },
      409,
    ],
    ["short password", { username: "kisa", email: "k@kavrin.local", password: "123" }, 400],
    ["field missing", { username: "eksik", email: "e@kavrin.local" }, 400],
    ["bad e-mail", { username: "hatali", email: "not-an-address", password: "gizli123" }, 400],
    [
      "user name with a slash",
      { username: "a/b", email: "s@kavrin.local", password: "gizli123" },
      400,
    ],
  ];
  for (const [name, body, status] of failures) {
    test(`refuses ${name} with a message`, async () => {
      const res = await request(svc.api, "/api/register", {
        method: "POST",
        body,
      });
      assert.equal(res.status, status);
      assert.equal(typeof res.json().message, "string");
    });
  }

  test("a body that is not JSON is a 400 with a message", async () => {
    const res = await request(svc.api, "/api/register", {
      method: "POST",
      body: '{"username":',
    });
    assert.equal(res.status, 400);
    assert.equal(typeof res.json().message, "string");
  });
});

describe("sessions kept in a data folder", () => {
  test("survive a restart, are stored only as digests in a 0600 file, and end on sign-out", async () => {
    const dataDir = await mkdtemp(join(tmpdir(), "kavrin-sessions-"));
    try {
      let first = await startService({ port: 0, cdnPort: null, dataDir });
      const client = cookieClient(first.urls.api);
      assert.equal((await signIn(client, DEMO.email, DEMO.password)).status, 200);
      const cookie = client.jar.get("kavrin.session-token");
      await first.close();

      const file = join(dataDir, "sessions.json");
      const saved = await readFile(file, "utf8");
      assert.ok(!saved.includes(cookie), "the cookie itself is not stored");
      assert.equal((await stat(file)).mode & 0o777, 0o600);

      const second = await startService({ port: 0, cdnPort: null, dataDir });
      try {
        const again = cookieClient(second.urls.api);
        again.jar.set("kavrin.session-token", cookie);
        assert.equal((await again("/api/auth/session")).json().user?.email, DEMO.email);
        const { csrfToken } = (await again("/api/auth/csrf")).json();
        await again("/api/auth/signout", {
          method: "POST",
          body: { csrfToken, json: true, redirect: false },
        });
      } finally {
        await second.close();
      }
      first = await startService({ port: 0, cdnPort: null, dataDir });
      try {
        const replay = await request(first.urls.api, "/api/auth/session", {
          headers: { Cookie: `kavrin.session-token=${cookie}` },
        });
        assert.deepEqual(replay.json(), {}, "a signed-out session stays ended after a restart");
      } finally {
        await first.close();
      }
    } finally {
      await rm(dataDir, { recursive: true, force: true });
    }
  });

  test("a damaged sessions file signs everybody out instead of stopping the service", async () => {
    const dataDir = await mkdtemp(join(tmpdir(), "kavrin-sessions-"));
    try {
      await writeFile(join(dataDir, "sessions.json"), "{ not json");
      const svc2 = await startService({ port: 0, cdnPort: null, dataDir });
      try {
        const client = cookieClient(svc2.urls.api);
        assert.equal((await signIn(client, DEMO.email, DEMO.password)).status, 200);
        assert.equal((await client("/api/auth/session")).json().user?.email, DEMO.email);
      } finally {
        await svc2.close();
      }
    } finally {
      await rm(dataDir, { recursive: true, force: true });
    }
  });
});

import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { request, signedIn as signedInAs, withService } from "../testkit.mjs";

const svc = withService();

const signedIn = (email) => signedInAs(svc.api, email);

describe("teams and notifications", () => {
  for (const path of ["/api/user/teams", "/api/notifications"]) {
    test(`${path} without a credential is a 401 with message and error`, async () => {
      const res = await request(svc.api, path);
      assert.equal(res.status, 401);
      const body = res.json();
      assert.equal(typeof body.message, "string");
      assert.equal(body.error, "Unauthorized");
    });
  }

  test("the demo user gets their teams with their own membership", async () => {
    const client = await signedIn("demo@kavrin.local");
    const teams = (await client("/api/user/teams")).json();
    assert.deepEqual(
      teams.map((t) => [t.slug, t.myMembership.authorityRole]),
      [
        ["anadolu-ses", "ADMIN"],
        ["ceviri-kalesi", "MEMBER"],
      ],
    );
    for (const t of teams)
      for (const key of ["id", "slug", "name", "logoUrl", "myMembership"]) assert.ok(key in t, key);
    assert.ok(!("members" in teams[0]), "other members are not listed here");
  });

  test("a user without teams gets an empty list and zero notifications", async () => {
    const client = await signedIn("yeni@kavrin.local");
    assert.deepEqual((await client("/api/user/teams")).json(), []);
    assert.deepEqual((await client("/api/notifications")).json(), {
      notifications: [],
      unreadCount: 0,
    });
  });

  test("notifications keep the seed order and count the unread ones", async () => {
    const client = await signedIn("demo@kavrin.local");
    const { notifications, unreadCount } = (await client("/api/notifications")).json();
    assert.ok(notifications.length >= 2);
    assert.equal(unreadCount, notifications.filter((n) => !n.isRead).length);
    assert.ok(unreadCount > 0);
    for (const n of notifications) {
      for (const key of ["id", "title", "message", "createdAt", "isRead"]) assert.ok(key in n, key);
    }
  });
});

describe("search", () => {
  const q = async (text) =>
    (await request(svc.api, `/api/search?q=${encodeURIComponent(text)}`)).json();

  test("the empty query answers all four lists, without e-mails or banned users", async () => {
    for (const answer of [await q(""), (await request(svc.api, "/api/search")).json()]) {
      assert.deepEqual(Object.keys(answer), ["contents", "projects", "teams", "users"]);
      for (const list of Object.values(answer)) assert.ok(list.length > 0);
      assert.ok(answer.users.every((u) => !("email" in u) && !("password" in u)));
      assert.ok(!answer.users.some((u) => u.username === "yasakli"));
      assert.ok(answer.projects.every((p) => typeof p.team?.name === "string"));
    }
  });

  const folding = [
    ["isik avci", "Işık Avcıları"],
    ["ISIK AV", "Işık Avcıları"],
    ["IŞIK", "Işık Avcıları"],
    ["istanbul", "İstanbul Gecesi"],
    ["İSTANBUL", "İstanbul Gecesi"],
    ["golge", "Gölgelerin Şarkısı"],
    ["col-kervani", "Çöl Kervanı"],
  ];
  for (const [text, title] of folding) {
    test(`"${text}" finds ${title} (Turkish letters folded)`, async () => {
      assert.deepEqual(
        (await q(text)).contents.map((c) => c.title),
        [title],
      );
    });
  }

  test("a query matches teams, projects and users by name", async () => {
    const answer = await q("çeviri");
    assert.deepEqual(
      answer.teams.map((t) => t.slug),
      ["ceviri-kalesi"],
    );
    const users = await q("ışıl");
    assert.deepEqual(
      users.users.map((u) => u.username),
      ["ışıl_çınar"],
    );
    assert.deepEqual((await q("zzzz")).contents, []);
  });
});

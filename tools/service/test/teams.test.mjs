import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { customPoints } from "../routes/teams.mjs";
import { request, signedIn as signedInAs, withService } from "../testkit.mjs";

const svc = withService();

const signedIn = (email) => signedInAs(svc.api, email);

const STUDIO_PATHS = (id) => [
  `/api/teams/${id}/studio-vitals`,
  `/api/teams/${id}/analytics/funnel`,
  `/api/teams/${id}/analytics/custom?metric=FOLLOWERS&range=30d`,
];

describe("team detail", () => {
  test("is public, with members, counts and projects, but no membership or storage", async () => {
    const res = await request(svc.api, "/api/teams/detail/anadolu-ses?lang=tr");
    assert.equal(res.status, 200);
    const team = res.json();
    assert.equal(team.myMembership, null);
    assert.ok(!("storages" in team), "storage stays with the members");
    assert.deepEqual(team._count, { members: 3, projects: 3 });
    assert.deepEqual(
      team.members.map((m) => [m.user.username, m.authorityRole]),
      [
        ["zentiko", "OWNER"],
        ["demo", "ADMIN"],
        ["ışıl_çınar", "MEMBER"],
      ],
    );
    const first = team.projects[0];
    assert.equal(first.contentVersion.content.slug, "golgelerin-sarkisi");
    assert.equal(first.team.slug, "anadolu-ses");
    assert.deepEqual(first.progress, {
      translated: 1200,
      recorded: 1000,
      mixed: 950,
      totalLines: 1200,
    });
  });

  test("a member gets their own membership and the storages", async () => {
    const client = await signedIn("demo@kavrin.local");
    const team = (await client("/api/teams/detail/anadolu-ses")).json();
    assert.equal(team.myMembership.authorityRole, "ADMIN");
    assert.equal(team.storages.length, 1);
  });

  test("an unknown slug is a 404", async () => {
    assert.equal((await request(svc.api, "/api/teams/detail/yok")).status, 404);
  });
});

describe("studio data", () => {
  test("needs a signed-in user", async () => {
    for (const path of STUDIO_PATHS(1))
      assert.equal((await request(svc.api, path)).status, 401, path);
  });

  test("is refused to a signed-in user who is not in the team", async () => {
    const client = await signedIn("demo@kavrin.local");
    for (const path of STUDIO_PATHS(3)) {
      const res = await client(path);
      assert.equal(res.status, 403, path);
      assert.equal(res.json().error, "Forbidden");
    }
  });

  test("a member gets vitals with the public and the studio-only projects", async () => {
    const client = await signedIn("demo@kavrin.local");
    const vitals = (await client("/api/teams/1/studio-vitals")).json();
    assert.deepEqual(
      vitals.projects.map((p) => p.id),
      [501, 504, 506, 508],
    );
    assert.equal(vitals.mvps[0].username, "zentiko");
    const funnel = (await client("/api/teams/1/analytics/funnel")).json();
    assert.equal(funnel.communityPulse.newFollowers.changePercentage, -12);
  });

  test("custom analytics refuses an unknown metric or range", async () => {
    const client = await signedIn("demo@kavrin.local");
    for (const q of ["metric=X&range=30d", "metric=LIKES&range=1y", ""])
      assert.equal((await client(`/api/teams/1/analytics/custom?${q}`)).status, 400, q);
  });

  test("custom points: daily for 30 days, weekly for six months, small whole numbers", () => {
    const today = new Date("2025-06-15T12:00:00Z");
    const daily = customPoints(1, "LIKES", "30d", today);
    assert.equal(daily.length, 30);
    assert.equal(daily.at(-1).date, "2025-06-15");
    const weekly = customPoints(1, "LIKES", "6m", today);
    assert.ok(weekly.length >= 25 && weekly.length <= 26);
    for (const p of [...daily, ...weekly]) assert.ok(Number.isInteger(p.value) && p.value >= 0);
    assert.deepEqual(customPoints(1, "LIKES", "30d", today), daily, "the same every run");
  });
});

describe("profile", () => {
  test("carries stats, skills, achievements, assignments from the projects and demos", async () => {
    const profile = (await request(svc.api, "/api/profile/demo")).json();
    assert.equal(profile.stats.linesTranslated, 12500);
    assert.equal(profile.skillProgress.length, 2);
    assert.ok(profile.assignments.some((a) => a.character?.name === "Ozan Elif"));
    assert.equal(profile.teamMemberships.length, 2);
  });

  test("a user without a seed profile still gets every list, empty", async () => {
    const profile = (await request(svc.api, "/api/profile/yeni")).json();
    for (const key of ["skillProgress", "achievements", "assignments", "demos"])
      assert.deepEqual(profile[key], [], key);
    assert.equal(profile.stats.projectsContributed, 0);
  });
});

import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { request, withService } from "../testkit.mjs";

const svc = withService();

const get = async (path) => {
  const res = await request(svc.api, path);
  return { status: res.status, body: res.json() };
};
const slugs = (list) => list.map((c) => c.slug);

describe("filter lists", () => {
  test("genres and tags carry how many contents hold them", async () => {
    const genres = (await get("/api/admin/genres?lang=tr")).body;
    const byName = Object.fromEntries(genres.map((g) => [g.name, g._count.contents]));
    assert.equal(byName["Aksiyon"], 3);
    assert.equal(byName["Simülasyon"], 0);
    assert.deepEqual(Object.keys(genres[0]), ["id", "name", "_count"]);
    const tags = (await get("/api/admin/tags?lang=tr")).body;
    assert.ok(tags.every((t) => typeof t._count.contents === "number"));
  });
});

describe("content list", () => {
  test("without a filter it lists the whole catalogue in seed order", async () => {
    const { status, body } = await get("/api/contents/filter?lang=tr");
    assert.equal(status, 200);
    assert.equal(body.length, svc.service.store.seed.contents.length);
    assert.equal(body[0].slug, "golgelerin-sarkisi");
  });

  const cases = [
    ["genreIds=1%2C3", ["golgelerin-sarkisi", "isik-avcilari", "kizil-orman", "yildiz-tuccari"]],
    ["genreIds=1,3", ["golgelerin-sarkisi", "isik-avcilari", "kizil-orman", "yildiz-tuccari"]],
    [
      "genreIds=1&genreIds=3",
      ["golgelerin-sarkisi", "isik-avcilari", "kizil-orman", "yildiz-tuccari"],
    ],
    ["genreIds=5", ["sessiz-liman", "kizil-orman"]],
    ["genreIds=7", []],
    ["genreIds=1&tagIds=4", ["golgelerin-sarkisi", "isik-avcilari", "kizil-orman"]],
    ["genreIds=2%2C6&tagIds=3", ["daglarin-otesi"]],
    [
      "tagIds=5%2C3",
      ["istanbul-gecesi", "isik-avcilari", "daglarin-otesi", "sessiz-liman", "yildiz-tuccari"],
    ],
    ["genreIds=x%2C%2C", null], // nothing usable: no genre filter
  ];
  for (const [query, expected] of cases) {
    test(`?${query}`, async () => {
      const { body } = await get(`/api/contents/filter?lang=tr&${query}`);
      if (expected === null) assert.equal(body.length, svc.service.store.seed.contents.length);
      else assert.deepEqual(slugs(body), expected);
    });
  }

  test("the raw query is in the request log", async () => {
    await request(svc.api, "/api/contents/filter?lang=tr&genreIds=1%2C3");
    const log = svc.service.log.entries().filter((e) => e.path === "/api/contents/filter");
    assert.equal(log.at(-1).search, "lang=tr&genreIds=1%2C3");
    assert.equal(log.at(-1).query.genreIds, "1,3");
  });
});

describe("content detail", () => {
  test("joins each project's team and assigned users, never the members or passwords", async () => {
    const { status, body } = await get("/api/contents/detail/golgelerin-sarkisi?lang=tr&_t=1");
    assert.equal(status, 200);
    const project = body.versions[1].projects[0];
    assert.equal(project.team.slug, "anadolu-ses");
    assert.ok(!("members" in project.team));
    assert.deepEqual(project.assignments[0].user, {
      name: "Demo Oyuncu",
      username: "demo",
      profileImage: "avatars/demo.svg",
    });
    assert.ok(!JSON.stringify(body).includes("password"));
    assert.equal(project._count.assignments, project.assignments.length);
    assert.equal(project.statsSnapshot.stats.totalLines, 1200);
  });

  test("a proposal's resulting project is joined too; a content without versions has none", async () => {
    const isik = (await get("/api/contents/detail/isik-avcilari")).body;
    assert.equal(isik.versions[0].proposals[0].resultingProject.team.slug, "isik-studyo");
    const ruzgar = (await get("/api/contents/detail/ruzgar-ustasi")).body;
    assert.ok(!("versions" in ruzgar));
  });

  test("an unknown or encoded slug", async () => {
    assert.equal((await get("/api/contents/detail/yok-boyle-oyun")).status, 404);
    assert.equal((await get("/api/contents/detail/golgelerin-sarkisi%2F..")).status, 404);
  });

  test("the seed covers every state of the catalogue", () => {
    const seed = svc.service.store.seed.contents;
    assert.ok(seed.some((c) => !c.versions));
    assert.ok(seed.some((c) => (c.versions ?? []).length > 1));
    assert.ok(seed.some((c) => (c.movies ?? []).length > 0));
    assert.ok(seed.some((c) => (c.movies ?? []).length === 0 && c.screenshots.length > 0));
    assert.ok(seed.length > 8, "more than the spotlight shows");
  });
});

describe("update check", () => {
  const check = (q) => get(`/api/packaging/check-updates?${q}&_t=1`);

  const cases = [
    // Project 501 (version 12): package of 14 May 2025, hotfix for version 12 of 1 June 2025.
    ["p=501&v=12&since=2025-05-20T00%3A00%3A00.000Z", true],
    ["p=501&v=12&since=2025-06-05T00%3A00%3A00.000Z", false],
    ["p=501&v=12&since=2025-05-01T00%3A00%3A00.000Z", true],
    ["p=501&v=11&since=2025-05-01T00%3A00%3A00.000Z", false], // neither applies to version 11
    ["p=502&v=21&since=2020-01-01T00%3A00%3A00.000Z", false],
  ];
  for (const [query, expected] of cases) {
    test(`${query} → ${expected}`, async () => {
      const { status, body } = await check(query);
      assert.equal(status, 200);
      assert.deepEqual(body, { hasUpdate: expected });
    });
  }

  test("missing or malformed values are a 400, an unknown project a 404", async () => {
    for (const q of ["p=501&v=12", "p=abc&v=12&since=2025-01-01", "v=12&since=2025-01-01"]) {
      assert.equal((await check(q)).status, 400, q);
    }
    assert.equal((await check("p=999&v=1&since=2025-01-01")).status, 404);
  });
});

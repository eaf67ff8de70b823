import assert from "node:assert/strict";
import { test } from "node:test";

import { createRouter } from "../lib/router.mjs";

test("router: params are percent-decoded, methods kept apart, the rest caught by *", () => {
  const router = createRouter();
  router.get("/api/contents/:slug", () => "detail");
  router.post("/api/contents/:slug/proposals", () => "propose");
  router.get("/api/drive/stream/*", () => "stream");

  const cases = [
    ["GET", "/api/contents/%C3%A7%C3%B6l-kervan%C4%B1", { slug: "çöl-kervanı" }],
    ["GET", "/api/contents/a%2Fb", { slug: "a/b" }],
    ["HEAD", "/api/contents/x", { slug: "x" }],
    ["POST", "/api/contents/x/proposals", { slug: "x" }],
    ["GET", "/api/drive/stream/abc/def", { "*": "abc/def" }],
  ];
  for (const [method, path, params] of cases) {
    assert.deepEqual(router.match(method, path)?.params, params, `${method} ${path}`);
  }
  assert.deepEqual(router.match("POST", "/api/contents/x"), { allowed: ["GET"] });
  for (const path of [
    "/api/contents/%E0%A4%A",
    "/api/contents/",
    "/api/contents/x/y",
    "/api/content",
  ]) {
    assert.equal(router.match("GET", path), null, path);
  }
});

import { describe, expect, it } from "vitest";
import {
  cdnUrl,
  resolveMediaUrl,
  searchImageUrl,
  type MediaEnvironment,
  type MediaReference,
} from "./media.ts";

const API = "https://kavrin.test/api";
const CDN = "https://cdn.kavrin.test";
const ID30 = "cl9a8b7c6d5e4f3g2h1i0jklmnopq".padEnd(30, "x");

const env = (over: Partial<MediaEnvironment> = {}): MediaEnvironment => ({
  apiBaseUrl: API,
  cdnBaseUrl: CDN,
  inApp: false,
  workspace: undefined,
  separator: "\\",
  assetUrl: (p) => `asset://${p}`,
  ...over,
});
const windowsWorkspace = env({ inApp: true, workspace: "C:\\Kavrin\\Proje" });
const linuxWorkspace = env({ inApp: true, workspace: "/home/oyuncu/Proje/", separator: "/" });

describe("cdnUrl", () => {
  it.each([
    ["", ""],
    [null, ""],
    ["covers/a.svg", `${CDN}/covers/a.svg`],
    ["/covers/a.svg", `${CDN}/covers/a.svg`],
    ["//covers/a.svg", `${CDN}//covers/a.svg`],
    ["https://elsewhere.test/x.png", "https://elsewhere.test/x.png"],
    ["http://elsewhere.test/x.png", "http://elsewhere.test/x.png"],
  ])("%j", (path, url) => expect(cdnUrl(path, CDN)).toBe(url));

  it("keeps a leading slash in the search's images", () => {
    expect(searchImageUrl("/covers/a.svg", CDN)).toBe(`${CDN}//covers/a.svg`);
    expect(searchImageUrl("covers/a.svg", CDN)).toBe(`${CDN}/covers/a.svg`);
    expect(searchImageUrl("", CDN)).toBe("");
  });
});

describe("resolveMediaUrl", () => {
  const cases: [string, MediaReference, MediaEnvironment, string][] = [
    ["nothing", null, env(), ""],
    ["an empty text", "", env(), ""],
    ["an object without a path", { name: "x" }, env(), ""],
    ["a drive reference", "drive://abc123", env(), `${API}/drive/stream/abc123`],
    [
      "a drive id that would leave its path",
      "drive://../../auth/x",
      env(),
      `${API}/drive/stream/..%2F..%2Fauth%2Fx`,
    ],
    ["a bare storage id", ID30, env(), `${API}/drive/stream/${ID30}`],
    ["a 24-character id is a delivery path", "a".repeat(24), env(), `${CDN}/${"a".repeat(24)}`],
    ["an assets path without slash", "assets/voice/a.opus", env(), `${API}/assets/voice/a.opus`],
    ["an assets path", "/assets/voice/a.opus", env(), `${API}/assets/voice/a.opus`],
    ["an API path", "api/drive/stream/q", env(), `${API}/drive/stream/q`],
    ["a delivery path", "/covers/a.svg", env(), `${CDN}/covers/a.svg`],
    ["a remote URL", "https://x.test/a.mp3", windowsWorkspace, "https://x.test/a.mp3"],
    ["the url field", { url: "covers/b.svg" }, env(), `${CDN}/covers/b.svg`],
    [
      "path before url",
      { path: "covers/a.svg", url: "covers/b.svg" },
      env(),
      `${CDN}/covers/a.svg`,
    ],
    [
      "the metadata's drive id",
      { metadata: { driveId: ID30 } },
      env(),
      `${API}/drive/stream/${ID30}`,
    ],
    [
      "metadata as JSON text",
      { metadata: '{"relativePath":"covers/c.svg"}' },
      env(),
      `${CDN}/covers/c.svg`,
    ],
    [
      "metadata that does not parse",
      { path: "covers/a.svg", metadata: "{nope" },
      env(),
      `${CDN}/covers/a.svg`,
    ],
    [
      "a file inside an archive",
      { path: "x", metadata: { archiveKey: "packs/p1.zip", start: 0, end: 9 } },
      env(),
      `${CDN}/packs/p1.zip?start=0&end=9`,
    ],
    [
      "an archive key without an end",
      { path: "covers/a.svg", metadata: { archiveKey: "packs/p1.zip", start: 0 } },
      env(),
      `${CDN}/covers/a.svg`,
    ],
    [
      "a workspace clip, joined with the program's separator",
      { path: `drive://${ID30}`, relativePath: "Videos/sahne1.opus" },
      windowsWorkspace,
      "asset://C:\\Kavrin\\Proje\\Videos\\sahne1.wav",
    ],
    [
      "folder and name",
      { path: "assets/a.MP3", folderPath: "Sesler/Ana", name: "a.MP3" },
      windowsWorkspace,
      "asset://C:\\Kavrin\\Proje\\Sesler\\Ana\\a.wav",
    ],
    [
      "the last segment of an API path",
      "/api/clips/replik.mp3",
      windowsWorkspace,
      "asset://C:\\Kavrin\\Proje\\replik.wav",
    ],
    [
      "a stream name stays remote",
      { path: "/api/drive/stream/abc", name: "stream-1" },
      windowsWorkspace,
      `${API}/drive/stream/abc`,
    ],
    [
      "a delivery path with a workspace",
      "voices/a.wav",
      windowsWorkspace,
      "asset://C:\\Kavrin\\Proje\\a.wav",
    ],
    [
      "a workspace ending in a separator on Linux",
      { path: "x", relativePath: "Videos\\b.opus" },
      linuxWorkspace,
      "asset:///home/oyuncu/Proje/Videos/b.wav",
    ],
    [
      "no workspace outside the program",
      { path: "x", relativePath: "a.opus" },
      env({ workspace: "C:\\W" }),
      `${CDN}/x`,
    ],
    [
      "a name that climbs out stays remote",
      { path: "assets/a.opus", relativePath: "../../Windows/a.opus" },
      windowsWorkspace,
      `${API}/assets/a.opus`,
    ],
    [
      "an absolute name stays remote",
      { path: "covers/a.svg", relativePath: "C:\\Windows\\x.dll" },
      windowsWorkspace,
      `${CDN}/covers/a.svg`,
    ],
    [
      "a rooted name stays remote",
      { path: "covers/a.svg", name: "/etc/passwd" },
      linuxWorkspace,
      `${CDN}/covers/a.svg`,
    ],
    [
      "dots inside a name are fine",
      { path: "x", name: "a..b.opus" },
      windowsWorkspace,
      "asset://C:\\Kavrin\\Proje\\a..b.wav",
    ],
  ];
  it.each(cases)("%s", (_name, reference, environment, url) => {
    expect(resolveMediaUrl(reference, environment)).toBe(url);
  });
});

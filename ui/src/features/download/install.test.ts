import { describe, expect, it } from "vitest";
import {
  activeProjectOf,
  availableVersionsOf,
  installPayload,
  pickedGame,
  teamInfoText,
  turkishDateTime,
} from "./install.ts";
import { type ContentDetail, downloadableProjects } from "../../api/contents.ts";
import type { LocalizationProject } from "../../api/projects.ts";

const SITE = "https://kavrin.test";

const PROJECT: LocalizationProject = {
  id: 501,
  name: "Gölge Dublaj",
  status: "COMPLETED",
  contentVersionId: 11,
  team: { id: 7, name: "Işık Stüdyo", slug: "isik-studyo", motto: "Sesin ötesi" },
  packages: [{ id: 1, version: "1.2", createdAt: "2025-01-04T22:30:00Z" }],
  assignments: [
    {
      id: 1,
      role: "VOICE_ACTOR",
      character: { name: "Ayşe" },
      user: { name: "Ece Tan", username: "ece" },
    },
    { id: 2, role: "VOICE_ACTOR", character: { name: "" }, user: { username: "" } },
    { id: 3, role: "TRANSLATOR", user: { name: "Can" } },
    { id: 4, role: "TRANSLATOR", user: { username: "deniz" } },
    { id: 5, role: "EDITOR", user: {} },
    { id: 6, role: "CURATOR", user: { username: "kurator" } },
  ],
};

const GOLDEN = `==========================================================
                    KAVRIN PROJECT
==========================================================
Dikkat! Bu dosyayı değiştirmeyin veya silmeyin aksi taktirde Kavrin uygulaması otomatik olarak kaldırma özelliği çalışmayacaktır.
Oyun: Gölgelerin Şarkısı
Proje: Gölge Dublaj
Versiyon: 1.2
Yayınlanma Tarihi: 05.01.2025

----------------------------------------------------------
EKİP: Işık Stüdyo
"Sesin ötesi"
Profil: https://kavrin.test/teams/isik-studyo
----------------------------------------------------------

SESLENDİRME KADROSU
-------------------
- Ayşe: Ece Tan (@ece)
- Bilinmiyor: Bilinmiyor (@bilinmiyor)

YERELLEŞTİRME VE TEKNİK EKİP
----------------------------
- Çevirmenler: Can, deniz
- Küratörler: kurator

==========================================================
Bu mod KAVRIN platformu kullanılarak üretilmiştir.
"Sanatını teknolojiyle yücelt."
Daha fazla mod ve detay için: https://kavrin.test
==========================================================`;

const CONTENT: ContentDetail = {
  slug: "golgelerin-sarkisi",
  title: "Gölgelerin Şarkısı",
  versions: [
    { id: 11, name: "1.0.4", projects: [PROJECT] },
    { id: 12, name: "1.1.0", projects: [] },
  ],
};

describe("team info text", () => {
  it("matches the marker file's credits byte for byte", () => {
    expect(teamInfoText(CONTENT, PROJECT, SITE)).toBe(GOLDEN);
  });

  it("a bare project falls back on every line", () => {
    const lines = teamInfoText(
      CONTENT,
      { id: 1, name: "Boş", team: { id: 1, name: "T", slug: "t" } },
      SITE,
    ).split("\n");
    expect(lines[6]).toBe("Versiyon: 1.0");
    expect(lines[7]).toBe("Yayınlanma Tarihi: Bilinmiyor");
    expect(lines[11]).toBe('""');
    expect(lines[17]).toBe("- Veri bulunamadı");
    expect(lines[21]).toBe("- Veri bulunamadı");
    expect(lines).toHaveLength(28);
  });
});

describe("install payload", () => {
  const manifest = {
    urls: { base: "http://cdn/base.zip", versionPatches: ["p1"], hotfixes: [] },
    inventory: [
      { path: "a.txt", hash: "1", type: "" },
      { path: "b.ogg", hash: "2", type: "AUDIO", size: 5 },
    ],
    serverTime: "2025-06-01T00:00:00Z",
  };
  const base = {
    content: CONTENT,
    project: PROJECT,
    manifest,
    gameExePath: "C:\\Games\\X\\Game.exe",
    targetVersionId: 11,
    filters: { text: true, audio: false, art: false },
    isManual: false,
    siteUrl: SITE,
  };

  it("carries the service's data and the user's choices", () => {
    const p = installPayload(base);
    expect(p).toMatchObject({
      urls: manifest.urls,
      filters: { text: true, audio: false, art: false },
      gameExePath: "C:\\Games\\X\\Game.exe",
      modType: "FULL_TR",
      versionName: "1.0.4",
      versionId: 11,
      serverTime: manifest.serverTime,
      isManual: false,
    });
    expect(p.inventory).toEqual([
      { path: "a.txt", hash: "1", type: "UNKNOWN" },
      { path: "b.ogg", hash: "2", type: "AUDIO", size: 5 },
    ]);
    expect(p.teamInfo).toBe(GOLDEN);
  });

  it.each([
    [
      "manual packaging installs everything",
      { isManual: true },
      { filters: { text: true, audio: true, art: true }, isManual: true },
    ],
    ["an unknown target", { targetVersionId: 99 }, { versionName: "Bilinmiyor", versionId: 99 }],
    ["no inventory", { manifest: { ...manifest, inventory: undefined } }, { inventory: [] }],
  ])("%s", (_, change, expected) => {
    expect(installPayload({ ...base, ...change })).toMatchObject(expected);
  });
});

describe("projects, target and versions", () => {
  const p = (id: number, status: string, fav: number): LocalizationProject => ({
    id,
    status,
    statsSnapshot: { stats: { favoriteCount: fav } },
  });

  it("orders completed projects first, then by favourites, keeping ties", () => {
    const content: ContentDetail = {
      slug: "x",
      title: "X",
      versions: [
        {
          id: 1,
          name: "1",
          proposals: [{ resultingProject: p(1, "IN_PROGRESS", 50) }],
          projects: [p(2, "COMPLETED", 7), p(1, "IN_PROGRESS", 50)],
        },
        { id: 2, name: "2", projects: [p(3, "COMPLETED", 12), p(4, "COMPLETED", 7), { id: 5 }] },
      ],
    };
    expect(downloadableProjects(content).map((x) => x.id)).toEqual([3, 2, 4, 1, 5]);
  });

  it("a target version with its own project shows that project whatever the tab", () => {
    const other = p(9, "COMPLETED", 0);
    expect(activeProjectOf(CONTENT, [other, PROJECT], 11, 0)?.id).toBe(501);
    expect(activeProjectOf(CONTENT, [other, PROJECT], 12, 0)?.id).toBe(9);
    expect(activeProjectOf(CONTENT, [], 12, 0)).toBeUndefined();
  });

  it("offers the base and hotfix versions, and always the chosen target", () => {
    const content: ContentDetail = {
      slug: "x",
      title: "X",
      versions: [11, 12, 13, 14].map((id) => ({ id, name: `v${id}` })),
    };
    const project: LocalizationProject = {
      id: 1,
      contentVersionId: 11,
      hotfixes: [
        { id: 1, targetVersionId: 13, type: "MANDATORY_FIX", createdAt: "", versionName: "" },
      ],
    };
    expect(availableVersionsOf(content, project, 13).map((v) => v.id)).toEqual([13, 11]);
    expect(availableVersionsOf(content, project, 14).map((v) => v.id)).toEqual([14, 13, 11]);
  });
});

describe("small formats", () => {
  it.each([
    ["C:\\Games\\X\\Game.exe", "Game.exe"],
    ["/home/oyuncu/Games/X/game.x86_64", "game.x86_64"],
    ["C:\\Games/Mixed\\run.exe", "run.exe"],
    ["C:\\Games\\", "Unknown Game"],
  ])("a picked %j is named %j", (path, name) => {
    expect(pickedGame(path)).toEqual({ name, path, pid: 0 });
  });

  it("writes date and time in the Turkish way, in local time", () => {
    expect(turkishDateTime("2025-01-05T04:08:09Z")).toBe("05.01.2025 07:08:09");
    expect(turkishDateTime("not a date")).toBe("");
  });
});

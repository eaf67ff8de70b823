import { describe, expect, it } from "vitest";
import {
  activeFilterCount,
  archiveSections,
  canSend,
  panelValues,
  proposalBody,
  sizeText,
  statsBars,
  uninstallTypes,
  type PanelInput,
} from "./panel.ts";

const VERSIONS = [
  { id: 11, name: "1.0.4" },
  { id: 12, name: "1.1.0" },
];
const BASE: PanelInput = {
  project: { id: 1, status: "COMPLETED", packages: [{ id: 1, version: "1", createdAt: "" }] },
  installedModTypes: ["FULL_TR"],
  selectedTargetVersionId: 12,
  contentVersions: VERSIONS,
  installedManifest: { version_id: 12, installed_at: "2025-01-01" },
  hasUpdate: false,
  isTeamMember: false,
  isAdmin: false,
};

describe("install panel values", () => {
  it.each<[string, Partial<PanelInput>, object]>([
    ["installed and current", {}, { kind: "current", versionName: "1.1.0" }],
    [
      "installed on another version",
      { installedManifest: { version_id: 11 } },
      { title: "Sürümü Değiştir / Güncelle", icon: "warning" },
    ],
    ["patches waiting", { hasUpdate: true }, { title: "Sadece Yamaları Uygula", icon: "rocket" }],
    [
      "nothing installed",
      { installedModTypes: [], installedManifest: null },
      { title: "Kurulumu Başlat", icon: "download" },
    ],
    [
      "only a dub package, no manifest",
      { installedModTypes: ["VOICE_ONLY_TR"], installedManifest: null },
      { kind: "current" },
    ],
    [
      "an unknown version",
      { selectedTargetVersionId: 99, installedManifest: { version_id: 99 } },
      { kind: "current", versionName: "v1.0" },
    ],
    [
      "an unfinished project for a player",
      { installedModTypes: [], project: { id: 1, status: "IN_PROGRESS" } },
      { kind: "locked", status: "IN_PROGRESS" },
    ],
    [
      "an unfinished project for a member",
      { installedModTypes: [], project: { id: 1, status: "IN_PROGRESS" }, isTeamMember: true },
      { kind: "install" },
    ],
  ])("%s", (_, change, action) => {
    expect(panelValues({ ...BASE, ...change }).action).toMatchObject(action);
  });

  it("counts the active filters", () => {
    expect(activeFilterCount({ text: false, audio: false, art: false })).toBe(0);
    expect(activeFilterCount({ text: true, audio: false, art: true })).toBe(2);
  });

  it.each([
    [["FULL_TR"], ["FULL_TR"]],
    [
      ["VOICE_ONLY_TR", "TEXT_ONLY_TR"],
      ["VOICE_ONLY_TR", "TEXT_ONLY_TR"],
    ],
    [["TEXT_ONLY_TR", "OTHER"], ["TEXT_ONLY_TR"]],
    [[], ["FULL_TR"]],
  ])("uninstalling %j removes %j", (installed, removed) => {
    expect(uninstallTypes(installed)).toEqual(removed);
  });
});

describe("patch archive", () => {
  it("sorts the history into its three sections", () => {
    const s = archiveSections({
      hotfixes: [
        {
          id: 1,
          type: "MANDATORY_FIX",
          versionName: "fix-1",
          createdAt: "2025-01-05T04:08:09Z",
          targetVersionId: 12,
          manifest: { sizeMb: 1.5, mergedFrom: [] },
        },
        {
          id: 2,
          type: "MANDATORY_FIX",
          versionName: "fix-2",
          createdAt: "2025-01-06T04:08:09Z",
          targetVersionId: 12,
          manifest: { mergedFrom: [1] },
        },
      ],
      packages: [{ id: 3, version: "1.2", createdAt: "2025-02-01T09:00:00Z" }],
    });
    expect(s.heading).toBe("Proje Geçmişi");
    expect(s.fixes).toEqual([
      {
        id: 1,
        title: "fix-1",
        date: "05.01.2025 07:08:09",
        size: "1.50 MB",
        merged: false,
        target: 12,
      },
      {
        id: 2,
        title: "fix-2",
        date: "06.01.2025 07:08:09",
        size: "0.00 MB",
        merged: true,
        target: 12,
      },
    ]);
    expect(s.upgrades).toEqual([]);
    expect(s.bases).toEqual([{ id: 3, title: "V1.2 - ANA SÜRÜM", date: "01.02.2025 12:00:00" }]);
    expect(archiveSections(null)).toMatchObject({ fixes: [], upgrades: [], bases: [] });
    expect(sizeText(12.345)).toBe("12.35 MB");
  });
});

describe("proposal form", () => {
  const fields = {
    teamId: "7",
    versionId: "12",
    name: "Ekip - Oyun",
    workflowType: "DUBBING_ONLY" as const,
    message: "",
  };

  it("posts numbers for the ids and null without a version", () => {
    expect(proposalBody(fields)).toEqual({
      teamId: 7,
      contentVersionId: 12,
      name: "Ekip - Oyun",
      workflowType: "DUBBING_ONLY",
      message: "",
    });
    expect(proposalBody({ ...fields, versionId: "" }).contentVersionId).toBeNull();
  });

  it.each([
    [{}, false, true],
    [{}, true, false],
    [{ teamId: "" }, false, false],
    [{ name: "" }, false, false],
  ])("with %j, sending=%s, may send: %s", (change, sending, ok) => {
    expect(canSend({ ...fields, ...change }, sending)).toBe(ok);
  });

  it("bars fall back to the total and to zero", () => {
    expect(statsBars(null).map((b) => [b.value, b.total])).toEqual([
      [0, 0],
      [0, 0],
      [0, 0],
    ]);
    expect(statsBars({ totalLines: 10, recordableLines: 0, mixedLines: 2 })[2]).toMatchObject({
      value: 2,
      total: 10,
    });
  });
});

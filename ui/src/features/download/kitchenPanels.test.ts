import { describe, expect, it } from "vitest";
import type { LocalizationProject, ProjectHotfix } from "../../api/projects.ts";
import { hotfixSize, publishedHotfixes, showKitchenPanels, versionTile } from "./kitchenPanels.ts";

const hotfix = (over: Partial<ProjectHotfix>): ProjectHotfix => ({
  id: 1,
  targetVersionId: 12,
  type: "MANDATORY_FIX",
  createdAt: "2025-06-01T10:00:00.000Z",
  versionName: "1.2.1",
  ...over,
});

describe("kitchen panels", () => {
  it.each([
    // manual, admin, member -> shown
    [false, false, false, false],
    [false, false, true, true],
    [false, true, false, true],
    [true, false, true, false],
    [true, true, false, true],
  ])("manual %s admin %s member %s shows %s", (manual, admin, member, shown) => {
    expect(showKitchenPanels(manual, admin, member)).toBe(shown);
  });

  it("lists the version's mandatory fixes oldest first, equal times in service order", () => {
    const project: LocalizationProject = {
      id: 1,
      hotfixes: [
        hotfix({ id: 3, createdAt: "2025-07-01T00:00:00Z" }),
        hotfix({ id: 1, createdAt: "2025-06-01T00:00:00Z" }),
        hotfix({ id: 2, createdAt: "2025-06-01T00:00:00Z" }),
        hotfix({ id: 4, type: "VERSION_UPGRADE" }),
        hotfix({ id: 5, targetVersionId: 11 }),
      ],
    };
    expect(publishedHotfixes(project, 12).map((h) => h.id)).toEqual([1, 2, 3]);
    expect(publishedHotfixes(project, 11).map((h) => h.id)).toEqual([5]);
    expect(hotfixSize(hotfix({}))).toBe("0.00 MB");
    expect(hotfixSize(hotfix({ manifest: { sizeMb: 12.5 } }))).toBe("12.50 MB");
  });

  it("marks each version base, patched, cooking or missing", () => {
    const project: LocalizationProject = {
      id: 1,
      contentVersionId: 12,
      hotfixes: [hotfix({ targetVersionId: 12, affectedVersions: [13] })],
    };
    expect(versionTile(project, { id: 12, name: "1.1.0" }, null)).toEqual({
      status: "Bulut Dosyası Hazır",
      badge: "BASE",
      action: "locked",
      tone: "ready",
    });
    expect(versionTile(project, { id: 13, name: "1.2" }, 13)).toMatchObject({
      badge: "PATCH",
      action: "rebuild",
    });
    expect(versionTile(project, { id: 11, name: "1.0" }, 11)).toEqual({
      status: "Dosya Yok / Derlenmedi",
      badge: "COOKING",
      action: "cooking",
      tone: "cooking",
    });
    expect(versionTile(project, { id: 11, name: "1.0" }, 12)).toMatchObject({
      badge: null,
      action: "cook",
      tone: "missing",
    });
  });
});

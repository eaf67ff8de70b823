import { describe, expect, it } from "vitest";
import type { StudioProject } from "../../api/teams.ts";
import {
  barPercent,
  filterProjects,
  formatBytes,
  integerTicks,
  mergeProjects,
  nextSidebarMode,
  openWorkshop,
  progressPercent,
  projectStatus,
  roleColor,
  sidebarModeFor,
  skillEntries,
  skillTooltip,
  workshopUrl,
} from "./studio.ts";
import { changeMark, latestOnly } from "./analytics/customAnalytics.ts";

describe("storage meter figures", () => {
  it.each([
    [0, "0 B"],
    [1, "1 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536, "1.5 KB"],
    [1_000_000, "976.56 KB"],
    [3_865_470_566, "3.6 GB"],
    [1_073_741_824, "1 GB"],
    [1024 ** 4 * 2, "2 TB"],
    [1024 ** 5 * 3, "3072 TB"],
    [-5, "0 B"],
    [Number.NaN, "0 B"],
  ])("%d bytes are %j", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });

  it.each([
    [50, 100, 50],
    [150, 100, 100],
    [0, 0, 0],
    [10, 0, 0],
    [5, -1, 0],
    [null, 100, 0],
    [undefined, undefined, 0],
    [-5, 100, 0],
  ])("bar of %s used of %s is %s %%", (used, total, width) => {
    expect(barPercent(used, total)).toBe(width);
  });

  it("mini bars: total 0 is 0 %, never NaN", () => {
    expect(progressPercent(0, 0)).toBe(0);
    expect(progressPercent(10, 0)).toBe(0);
    expect(progressPercent(null, null)).toBe(0);
    expect(progressPercent(1, 3)).toBeCloseTo(33.33, 1);
  });
});

const p = (id: number, status: string | null = "IN_PROGRESS", name = `P${id}`): StudioProject => ({
  id,
  name,
  status,
});

describe("project merge", () => {
  it.each([
    ["no lists", undefined, undefined, []],
    ["only the initial list", [p(1), p(2)], undefined, ["P1", "P2"]],
    ["only the reply", undefined, [p(3), p(1)], ["P3", "P1"]],
    [
      "a reply copy replaces its initial project in place; new ones follow in reply order",
      [p(1), p(2), p(3)],
      [p(9, "RECRUITING", "N9"), p(2, "COMPLETED", "P2 yeni"), p(8, null, "N8")],
      ["P1", "P2 yeni", "P3", "N9", "N8"],
    ],
    ["an empty reply keeps the initial list", [p(1)], [], ["P1"]],
  ])("%s", (_, initial, reply, names) => {
    expect(mergeProjects(initial, reply).map((x) => x.name)).toEqual(names);
  });
});

describe("project filters and tiles", () => {
  const all = [p(1, "IN_PROGRESS"), p(2, "COMPLETED"), p(3, "RECRUITING"), p(4, "WEIRD"), p(5)];
  it.each([
    ["ALL", [1, 2, 3, 4, 5]],
    ["IN_PROGRESS", [1, 5]],
    ["COMPLETED", [2]],
    ["RECRUITING", [3]],
  ] as const)("%s shows %j", (filter, ids) => {
    expect(filterProjects(all, filter).map((x) => x.id)).toEqual(ids);
  });

  it("an unknown status is its own code on the grey badge", () => {
    expect(projectStatus("WEIRD")).toEqual({
      label: "WEIRD",
      color: projectStatus("ON_HOLD").color,
    });
    expect(projectStatus("CANCELED").label).toBe("İptal Edildi");
  });

  it.each([
    [
      { id: 42, name: "x", team: { slug: "anadolu-ses" } },
      "mixing",
      "https://s.test/teams/anadolu-ses/studio/projects/42/mixing",
    ],
    [
      { id: 7, name: "x", team: null },
      "curation",
      "https://s.test/teams/unknown/studio/projects/7/curation",
    ],
    [
      { id: 7, name: "x", team: { slug: "" } },
      "dubbing",
      "https://s.test/teams/unknown/studio/projects/7/dubbing",
    ],
  ])("workshop URL of %j / %s", (project, word, url) => {
    expect(workshopUrl("https://s.test", project, word)).toBe(url);
  });
});

describe("workshop opener and sidebar modes", () => {
  it.each([
    ["https://s.test/teams/a/studio/projects/42/mixing", "mixing", 42],
    ["https://s.test/teams/a/studio/projects/42/translation", "workshop-coming-soon", undefined],
    ["https://s.test/teams/a/studio/projects/x/mixing", "workshop-coming-soon", undefined],
    ["https://s.test/somewhere", "workshop-coming-soon", undefined],
    ["/projects/7/mixing?x=1", "mixing", 7],
  ])("%s opens %s", (url, view, projectId) => {
    const opened = openWorkshop("Miksaj", url);
    expect(opened.view).toBe(view);
    expect(opened.target).toEqual({ name: "Miksaj", url, ...(projectId ? { projectId } : {}) });
  });

  it("the workshop hides the sidebar; every other view expands it", () => {
    expect(sidebarModeFor("mixing")).toBe("minimal");
    for (const v of ["dashboard", "projects", "workshop-coming-soon", "settings"] as const)
      expect(sidebarModeFor(v)).toBe("expanded");
    expect(nextSidebarMode("expanded")).toBe("compact");
    expect(nextSidebarMode("compact")).toBe("expanded");
  });
});

describe("skill distribution", () => {
  it("sorts largest first, keeps ties in reply order, shares of the total", () => {
    const { entries, total } = skillEntries({ EDITOR: 1, VOICE_ACTOR: 3, TRANSLATOR: 1, ODD: 2 });
    expect(total).toBe(7);
    expect(entries.map((e) => e.role)).toEqual(["VOICE_ACTOR", "ODD", "EDITOR", "TRANSLATOR"]);
    expect(entries[1].color).toBe("#6B7280");
    expect(skillTooltip(entries[0])).toBe("VOICE_ACTOR: 3 Üye (%42.9)");
  });

  it("a total of 0 gives shares of 0, not NaN", () => {
    const { entries } = skillEntries({ EDITOR: 0 });
    expect(entries[0].share).toBe(0);
    expect(skillTooltip(entries[0])).toBe("EDITOR: 0 Üye (%0.0)");
    expect(skillEntries(null).entries).toEqual([]);
  });

  it("role colours", () => {
    expect(roleColor("VOICE_ACTOR")).toBe("#3B82F6");
    expect(roleColor("SOUND_DESIGNER")).toBe("#6B7280");
  });
});

describe("chart helpers", () => {
  it.each([
    [[0, 1, 4], { precision: 0, stepSize: 1 }],
    [[], { precision: 0, stepSize: 1 }],
    [[120, 3100], { precision: 0 }],
    [[0, 11], { precision: 0 }],
  ])("integer ticks for %j", (values, ticks) => {
    expect(integerTicks(values)).toEqual(ticks);
  });

  it.each([
    [0, { up: true, text: "0%" }],
    [-12, { up: false, text: "12%" }],
    [7.5, { up: true, text: "7.5%" }],
    [null, null],
    [undefined, null],
  ])("change mark of %s", (change, mark) => {
    expect(changeMark(change)).toEqual(mark);
  });

  it("only the latest request is applied", () => {
    const gate = latestOnly();
    const first = gate.begin();
    const second = gate.begin();
    expect(first()).toBe(false);
    expect(second()).toBe(true);
    gate.cancel();
    expect(second()).toBe(false);
  });
});

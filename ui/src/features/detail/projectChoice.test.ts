import { describe, expect, it } from "vitest";
import {
  installedProjectId,
  localizationTabProject,
  sidebarOwnerProject,
} from "./projectChoice.ts";
import type { ContentVersion } from "../../api/contents.ts";
import type { LocalizationProject } from "../../api/projects.ts";

const p = (id: number): LocalizationProject => ({
  id,
  team: { id, name: `Ekip ${id}`, slug: `ekip-${id}` },
});
const v = (id: number, projects: number[], proposals: (number | null)[]): ContentVersion => ({
  id,
  name: `v${id}`,
  projects: projects.map(p),
  proposals: proposals.map((r) => ({ resultingProject: r === null ? null : p(r) })),
});

describe("installedProjectId", () => {
  it.each([
    ["the version's first project", [v(1, [10, 11], [12])], 1, 10],
    ["else the last proposal with a resulting project", [v(1, [], [20, null, 21, null])], 1, 21],
    ["proposals without results", [v(1, [], [null, null])], 1, null],
    ["a version id the content does not have", [v(1, [10], [])], 9, null],
    ["only the installed version counts", [v(1, [10], []), v(2, [30], [])], 2, 30],
    ["no versions", [], 1, null],
  ] as const)("%s", (_, versions, installed, expected) => {
    expect(installedProjectId({ versions: [...versions] }, installed)).toBe(expected);
  });
});

describe("sidebarOwnerProject", () => {
  it.each([
    ["the first proposal of the first version", [v(1, [10], [20, 21]), v(2, [], [30])], 20],
    ["a first proposal without a result: none, even with later ones", [v(1, [], [null, 21])], null],
    ["the first version has no proposals: none", [v(1, [10], []), v(2, [], [30])], null],
    ["the service's order, not the newest version", [v(5, [], [50]), v(9, [], [90])], 50],
    ["no versions", [], null],
  ] as const)("%s", (_, versions, expected) => {
    expect(sidebarOwnerProject({ versions: [...versions] })?.id ?? null).toBe(expected);
  });
});

describe("localizationTabProject", () => {
  it.each([
    ["the first project", v(1, [10, 11], [20]), 10],
    ["else the first proposal that has a result", v(1, [], [null, 21, 22]), 21],
    ["nothing at all", v(1, [], [null]), null],
  ] as const)("%s", (_, version, expected) => {
    expect(localizationTabProject(version)?.id ?? null).toBe(expected);
  });

  it("no version shows nothing", () => {
    expect(localizationTabProject(null)).toBeNull();
  });
});

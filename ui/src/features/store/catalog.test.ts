import { describe, expect, it } from "vitest";
import {
  FALLBACK_BANNER,
  contentListPath,
  gridTitle,
  previewVideo,
  toHeroSlide,
  toSpotlightSlide,
  toggleId,
} from "./catalog.ts";
import type { LocalizationProject } from "../../api/projects.ts";
import { type CatalogContent, type ContentVersion, getContentAction } from "../../api/contents.ts";

const project = (id: number, packages = 0): LocalizationProject => ({
  id,
  packages: Array.from({ length: packages }, (_, i) => ({ id: i, version: "1", createdAt: "" })),
});

describe("getContentAction", () => {
  const cases: [string, ContentVersion[] | null | undefined, string, string][] = [
    ["no versions field", undefined, "PROPOSE", "OYNA"],
    ["versions null", null, "PROPOSE", "OYNA"],
    ["an empty version list", [], "PROPOSE", "OYNA"],
    [
      "a version without projects",
      [{ id: 1, projects: [], proposals: [] }],
      "PROPOSE",
      "TEKLİF VER",
    ],
    [
      "proposals without a resulting project",
      [{ id: 1, proposals: [{ resultingProject: null }, {}] }],
      "PROPOSE",
      "TEKLİF VER",
    ],
    [
      "a project without packages",
      [{ id: 1, projects: [project(5)] }],
      "PROGRESS",
      "YAPIM AŞAMASINDA",
    ],
    ["a project with a package", [{ id: 1, projects: [project(5, 1)] }], "DOWNLOAD", "İNDİR"],
    [
      "a package reached only through a proposal",
      [{ id: 1, projects: [], proposals: [{ resultingProject: project(7, 2) }] }],
      "DOWNLOAD",
      "İNDİR",
    ],
    [
      "one packaged project among unpackaged ones, in a later version",
      [
        { id: 1, projects: [project(1)] },
        { id: 2, projects: [project(2), project(3, 1)] },
      ],
      "DOWNLOAD",
      "İNDİR",
    ],
    [
      "the same project twice counts once, and the first sighting is the proposal's",
      [{ id: 1, proposals: [{ resultingProject: project(4) }], projects: [project(4, 1)] }],
      "PROGRESS",
      "YAPIM AŞAMASINDA",
    ],
  ];
  it.each(cases)("%s", (_, versions, state, label) => {
    expect(getContentAction({ versions })).toEqual({ state, label });
  });
});

describe("gridTitle", () => {
  const genres = [
    { id: 1, name: "Aksiyon" },
    { id: 2, name: "Macera" },
    { id: 3, name: "Rol Yapma" },
  ];
  it.each([
    [[], genres, "Tüm İçerikler"],
    [[3, 1], genres, "Aksiyon, Rol Yapma Oyunları"], // the list's order, not the selection's
    [[2], genres, "Macera Oyunları"],
    [[1], [], " Oyunları"], // chosen before the genre list arrived
    [[9], genres, " Oyunları"],
  ])("%j → %j", (selected, list, title) => {
    expect(gridTitle(selected, list)).toBe(title);
  });
});

describe("content list request", () => {
  it.each([
    [[], [], "/contents/filter?lang=tr"],
    [[1, 3], [], "/contents/filter?lang=tr&genreIds=1%2C3"],
    [[3, 1], [], "/contents/filter?lang=tr&genreIds=3%2C1"],
    [[], [4], "/contents/filter?lang=tr&tagIds=4"],
    [[2], [5, 1], "/contents/filter?lang=tr&genreIds=2&tagIds=5%2C1"],
  ])("genres %j, tags %j", (genreIds, tagIds, path) => {
    expect(contentListPath(genreIds, tagIds)).toBe(path);
  });

  it("toggling adds at the end and removes wherever the id is", () => {
    expect(toggleId([], 3)).toEqual([3]);
    expect(toggleId([3], 1)).toEqual([3, 1]);
    expect(toggleId([3, 1, 2], 1)).toEqual([3, 2]);
  });
});

describe("slides", () => {
  const base: CatalogContent = { id: 1, slug: "oyun", title: "Oyun" };

  it("the hero banner falls back from the cover to the first screenshot and the thumbnail", () => {
    const shots = [{ path_full: "s/1.svg", path_thumbnail: "s/1t.svg" }];
    expect(toHeroSlide({ ...base, coverImageUrl: "c.svg", screenshots: shots }).banner).toBe(
      "http://localhost:3001/c.svg",
    );
    expect(toHeroSlide({ ...base, coverImageUrl: "", screenshots: shots }).banner).toBe(
      "http://localhost:3001/s/1.svg",
    );
    expect(toHeroSlide({ ...base, thumbnail: "t.svg" }).banner).toBe("http://localhost:3001/t.svg");
    expect(toHeroSlide(base).banner).toBe(FALLBACK_BANNER);
  });

  it("takes at most five screenshots and the cover when the header image is empty", () => {
    const shots = Array.from({ length: 7 }, (_, i) => ({
      path_full: `f${i}`,
      path_thumbnail: `t${i}`,
    }));
    const slide = toHeroSlide({ ...base, screenshots: shots, headerImage: "", coverImageUrl: "c" });
    expect(slide.screenshots).toHaveLength(5);
    expect(slide.screenshots[4]).toEqual({
      thumbnail: "http://localhost:3001/t4",
      full: "http://localhost:3001/f4",
    });
    expect(slide.headerImage).toBe("http://localhost:3001/c");
  });

  it("descriptions: the short one, else the long one, else nothing", () => {
    expect(
      toHeroSlide({ ...base, shortDescription: "kısa", description: "<p>uzun</p>" }).description,
    ).toBe("kısa");
    expect(toSpotlightSlide({ ...base, description: "<p>uzun</p>" }).description).toBe(
      "<p>uzun</p>",
    );
    expect(toSpotlightSlide(base).description).toBe("");
  });

  it("the spotlight prefers the big clip, the card the small one", () => {
    const movies = [{ webm480: "m/480.webm", webmMax: "m/max.webm" }, { webm480: "other.webm" }];
    expect(toSpotlightSlide({ ...base, movies }).video).toBe("http://localhost:3001/m/max.webm");
    expect(toSpotlightSlide({ ...base, movies: [{ webm480: "m/480.webm" }] }).video).toBe(
      "http://localhost:3001/m/480.webm",
    );
    expect(toSpotlightSlide(base).video).toBeNull();
    expect(previewVideo({ movies })).toBe("http://localhost:3001/m/480.webm");
    expect(previewVideo({ movies: [{ webmMax: "m/max.webm" }] })).toBe(
      "http://localhost:3001/m/max.webm",
    );
    expect(previewVideo({ movies: [] })).toBe("");
  });
});

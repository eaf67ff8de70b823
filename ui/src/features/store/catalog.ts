// What the store derives from the catalogue's records.
import {
  genreNames,
  getContentAction,
  listOf,
  type CatalogContent,
  type FilterOption,
} from "../../api/contents.ts";
import { cdnUrl } from "../../api/media.ts";

// The grid's heading: the chosen genres in the genre list's order.
export function gridTitle(selectedGenreIds: number[], genres: FilterOption[]): string {
  if (selectedGenreIds.length === 0) return "Tüm İçerikler";
  const names = genres.filter((g) => selectedGenreIds.includes(g.id)).map((g) => g.name);
  return `${names.join(", ")} Oyunları`;
}

// The content list request for a selection, the ids in the order they were chosen.
export function contentListPath(genreIds: number[], tagIds: number[]): string {
  const query = new URLSearchParams({ lang: "tr" });
  if (genreIds.length > 0) query.set("genreIds", genreIds.join(","));
  if (tagIds.length > 0) query.set("tagIds", tagIds.join(","));
  return `/contents/filter?${query.toString()}`;
}

export function toggleId(ids: number[], id: number): number[] {
  return ids.includes(id) ? ids.filter((x) => x !== id) : [...ids, id];
}

const firstText = (...values: Array<string | null | undefined>): string =>
  values.find((v): v is string => typeof v === "string" && v !== "") ?? "";

// A dark, neutral banner for entries without an image of their own.
export const FALLBACK_BANNER =
  "data:image/svg+xml;charset=utf-8," +
  encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" width="1280" height="720" viewBox="0 0 1280 720">' +
      '<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1">' +
      '<stop offset="0" stop-color="#2f2f38"/><stop offset="1" stop-color="#161313"/>' +
      '</linearGradient></defs><rect width="1280" height="720" fill="url(#g)"/></svg>',
  );

export const heroImageUrl = (path: string | null | undefined): string =>
  cdnUrl(path) || FALLBACK_BANNER;
export const spotlightImageUrl = heroImageUrl;

export interface HeroSlide {
  id: CatalogContent["id"];
  title: string;
  description: string;
  banner: string;
  tags: string[];
  slug: string;
  screenshots: { thumbnail: string; full: string }[];
  headerImage: string;
  ctaLabel: string;
}

export interface SpotlightSlide {
  id: CatalogContent["id"];
  title: string;
  description: string;
  tags: string[];
  slug: string;
  headerImage: string;
  video: string | null;
  ctaLabel: string;
}

export const HERO_SLIDE_LIMIT = 6;
export const SPOTLIGHT_SLIDE_LIMIT = 8;

const descriptionOf = (c: CatalogContent) => firstText(c.shortDescription, c.description);

export function toHeroSlide(c: CatalogContent): HeroSlide {
  const shots = listOf(c.screenshots);
  return {
    id: c.id,
    title: c.title,
    description: descriptionOf(c),
    banner: heroImageUrl(firstText(c.coverImageUrl, shots[0]?.path_full, c.thumbnail)),
    tags: genreNames(c),
    slug: c.slug ?? "",
    screenshots: shots.slice(0, 5).map((s) => ({
      thumbnail: heroImageUrl(s.path_thumbnail),
      full: heroImageUrl(s.path_full),
    })),
    headerImage: heroImageUrl(firstText(c.headerImage, c.coverImageUrl)),
    ctaLabel: getContentAction(c).label,
  };
}

export function toSpotlightSlide(c: CatalogContent): SpotlightSlide {
  const movie = listOf(c.movies)[0];
  return {
    id: c.id,
    title: c.title,
    description: descriptionOf(c),
    tags: genreNames(c),
    slug: c.slug ?? "",
    headerImage: spotlightImageUrl(firstText(c.headerImage, c.coverImageUrl)),
    video: movie ? cdnUrl(firstText(movie.webmMax, movie.webm480)) || null : null,
    ctaLabel: getContentAction(c).label,
  };
}

// The card's hover clip: the small one first.
export function previewVideo(c: Pick<CatalogContent, "movies">): string {
  const movie = listOf(c.movies)[0];
  return movie ? cdnUrl(firstText(movie.webm480, movie.webmMax)) : "";
}

// What the detail page derives from one content's full record.
import {
  listOf,
  type CatalogMovie,
  type CatalogScreenshot,
  type ContentActionState,
  type ContentDetail,
  type ContentVersion,
} from "../../api/contents.ts";

const text = (...values: Array<string | null | undefined>): string =>
  values.find((v): v is string => typeof v === "string" && v !== "") ?? "";

// The version with the highest id, or null without versions.
export function newestVersion(content: Pick<ContentDetail, "versions">): ContentVersion | null {
  let best: ContentVersion | null = null;
  for (const v of listOf(content.versions)) if (!best || v.id > best.id) best = v;
  return best;
}

export const highestVersionId = (content: Pick<ContentDetail, "versions">): number =>
  newestVersion(content)?.id ?? 0;

export type Random = () => number;

export function pickOne<T>(items: T[], random: Random): T | undefined {
  if (items.length === 0) return undefined;
  return items[Math.min(items.length - 1, Math.floor(random() * items.length))];
}

export const trailerAddress = (movie: CatalogMovie | undefined): string =>
  movie ? text(movie.webmMax, movie.mp4Max) : "";

export const screenshotAddress = (shot: CatalogScreenshot | undefined): string =>
  shot ? text(shot.path_full, shot.path_thumbnail) : "";

export interface GalleryItem {
  kind: "video" | "image";
  src: string;
  preview: string;
}

// Movies first, then screenshots; an entry without an address is left out.
export function galleryItems(
  movies: CatalogMovie[] | null | undefined,
  screenshots: CatalogScreenshot[] | null | undefined,
): GalleryItem[] {
  const videos = listOf(movies).map((m) => ({
    kind: "video" as const,
    src: text(m.webmMax, m.mp4Max),
    preview: text(m.thumbnail),
  }));
  const images = listOf(screenshots).map((s) => ({
    kind: "image" as const,
    src: text(s.path_full),
    preview: text(s.path_thumbnail),
  }));
  return [...videos, ...images].filter((item) => item.src !== "");
}

// Stepping through the gallery wraps at both ends.
export const stepIndex = (index: number, step: number, count: number): number =>
  count > 0 ? (((index + step) % count) + count) % count : 0;

// A sidebar value: a list joined by ", "; empty when there is nothing to show.
export function infoValue(value: string | string[] | null | undefined): string {
  if (Array.isArray(value)) return value.filter((v) => typeof v === "string" && v).join(", ");
  return typeof value === "string" ? value : "";
}

export const CAST_PREVIEW = 6;

// The hero's single button when nothing is installed: colouring and icon follow the state.
export const actionStyle = (state: ContentActionState): "download" | "progress" | "propose" =>
  state === "DOWNLOAD" ? "download" : state === "PROGRESS" ? "progress" : "propose";

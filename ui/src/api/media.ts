import { convertFileSrc } from "../platform/index.ts";
import { isInApp } from "./client.ts";
import { apiBaseUrl, cdnBaseUrl } from "./config.ts";

declare global {
  interface Window {
    // The folder of the mixing workspace opened last; stays set after the workshop closes.
    __KAVRIN_WORKSPACE__?: string;
  }
}

export interface MediaObject {
  path?: string | null;
  url?: string | null;
  metadata?: Record<string, unknown> | string | null;
  relativePath?: string | null;
  folderPath?: string | null;
  name?: string | null;
}

export type MediaReference = string | MediaObject | null | undefined;

export interface MediaEnvironment {
  apiBaseUrl: string;
  cdnBaseUrl: string;
  inApp: boolean;
  workspace: string | undefined;
  separator: string;
  assetUrl: (localPath: string) => string;
}

// The page services replace this with the separator the program reports; until then the
// platform the page runs on decides.
let pathSeparator =
  typeof navigator !== "undefined" && /Windows/i.test(navigator.userAgent) ? "\\" : "/";

export function setPathSeparator(separator: string): void {
  pathSeparator = separator;
}

export function pageMediaEnvironment(): MediaEnvironment {
  return {
    apiBaseUrl,
    cdnBaseUrl,
    inApp: isInApp,
    workspace: typeof window === "undefined" ? undefined : window.__KAVRIN_WORKSPACE__,
    separator: pathSeparator,
    assetUrl: convertFileSrc,
  };
}

const isText = (v: unknown): v is string => typeof v === "string" && v !== "";

export function cdnUrl(path: string | null | undefined, base: string = cdnBaseUrl): string {
  if (!path) return "";
  if (path.startsWith("http")) return path;
  return `${base}/${path.replace(/^\//, "")}`;
}

// Like cdnUrl, but a leading "/" stays (the search's images and the avatar are joined so).
export function searchImageUrl(path: string | null | undefined, base: string = cdnBaseUrl): string {
  if (!path) return "";
  if (path.startsWith("http")) return path;
  return `${base}/${path}`;
}

function metadataOf(value: unknown): Record<string, unknown> {
  if (typeof value === "string") {
    try {
      const parsed: unknown = JSON.parse(value);
      return parsed && typeof parsed === "object" && !Array.isArray(parsed)
        ? (parsed as Record<string, unknown>)
        : {};
    } catch {
      return {};
    }
  }
  return value && typeof value === "object" && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : {};
}

const BARE_STORAGE_ID = /^[A-Za-z0-9_-]{25,50}$/;

// The service path of a reference, when it is one of the API's own.
function apiPathOf(path: string): string | null {
  if (path.startsWith("drive://")) {
    return `/api/drive/stream/${encodeURIComponent(path.slice("drive://".length))}`;
  }
  if (BARE_STORAGE_ID.test(path)) return `/api/drive/stream/${path}`;
  for (const prefix of ["/api/", "api/", "/assets/", "assets/"]) {
    if (path.startsWith(prefix)) return path.startsWith("/") ? path : `/${path}`;
  }
  return null;
}

const lastSegment = (path: string) => path.split("/").pop() ?? "";

// A name from the service that must stay inside the workspace folder.
function isSafeRelativeName(name: string): boolean {
  if (/^[\\/]/.test(name) || /^[A-Za-z]:/.test(name)) return false;
  return !name.split(/[\\/]/).includes("..");
}

function localName(ref: MediaObject | null, fallbackPath: string): string {
  if (ref) {
    if (isText(ref.relativePath)) return ref.relativePath;
    if (isText(ref.folderPath) && isText(ref.name)) return `${ref.folderPath}/${ref.name}`;
    if (isText(ref.name)) return ref.name;
  }
  return lastSegment(fallbackPath);
}

// The workspace holds decoded copies of the service's compressed clips.
const asWav = (name: string) => name.replace(/\.(opus|mp3)$/i, ".wav");

function localAssetUrl(env: MediaEnvironment, workspace: string, name: string): string {
  const sep = env.separator;
  const joiner = workspace.endsWith("\\") || workspace.endsWith("/") ? "" : sep;
  return env.assetUrl(workspace + joiner + asWav(name).replace(/[\\/]/g, sep));
}

export function resolveMediaUrl(
  reference: MediaReference,
  env: MediaEnvironment = pageMediaEnvironment(),
): string {
  if (!reference) return "";
  const ref = typeof reference === "string" ? null : reference;
  const metadata = ref ? metadataOf(ref.metadata) : {};
  let path = typeof reference === "string" ? reference : isText(ref?.path) ? ref.path : ref?.url;
  if (!isText(path)) {
    path = isText(metadata.driveId)
      ? metadata.driveId
      : isText(metadata.relativePath)
        ? metadata.relativePath
        : "";
  }
  if (!path) return "";
  if (path.startsWith("http")) return path;

  const { archiveKey, start, end } = metadata;
  if (
    isText(archiveKey) &&
    start !== undefined &&
    start !== null &&
    end !== undefined &&
    end !== null
  ) {
    return `${env.cdnBaseUrl}/${archiveKey}?start=${encodeURIComponent(String(start))}&end=${encodeURIComponent(String(end))}`;
  }

  const workspace = env.inApp && isText(env.workspace) ? env.workspace : null;
  const api = apiPathOf(path);
  if (api !== null) {
    if (workspace) {
      const name = localName(ref, api);
      if (name && !name.includes("stream") && isSafeRelativeName(name)) {
        return localAssetUrl(env, workspace, name);
      }
    }
    return env.apiBaseUrl + api.replace(/^\/api/, "");
  }

  const rest = path.replace(/^\//, "");
  if (workspace) {
    const name = localName(ref, rest);
    if (name && isSafeRelativeName(name)) return localAssetUrl(env, workspace, name);
  }
  return `${env.cdnBaseUrl}/${rest}`;
}

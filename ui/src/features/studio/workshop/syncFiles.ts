// The files a project's workspace must hold: its audio assets, every recorded take and the
// reference videos, each with a download URL of the service.
import type { StudioAsset, VoiceRecording } from "../../../api/workshop.ts";
import { resolveMediaUrl, type MediaEnvironment } from "../../../api/media.ts";
import { metadataOf, safeSegment, workspaceFolderFor, type StudioSnapshot } from "./folders.ts";
import { rawRecordingFileName } from "./takeNames.ts";
import type { SyncFile } from "./types.ts";

export interface SyncSources extends StudioSnapshot {
  recordings: Record<number, VoiceRecording[]>;
}

// A video on a streaming site is played from there; it has no file to download.
export function isYouTubeUrl(url: string): boolean {
  return /^(https?:)?\/\/([^/?#]*\.)?(youtube\.com|youtube-nocookie\.com|youtu\.be)([/?#:]|$)/i.test(
    url.trim(),
  );
}

// The last path segment of a URL, without its query and fragment.
export function nameFromUrl(url: string): string {
  const bare = url.replace(/[?#].*$/, "");
  return bare.slice(bare.lastIndexOf("/") + 1);
}

export function isAudioAsset(asset: StudioAsset): boolean {
  const classification = typeof asset.classification === "string" ? asset.classification : "";
  const name = typeof asset.name === "string" ? asset.name.toLowerCase() : "";
  return (
    asset.type === "AUDIO" ||
    classification.startsWith("STEM_") ||
    classification === "ORIGINAL_AUDIO" ||
    ["_vocal_ref", "_backing", ".opus"].some((part) => name.includes(part))
  );
}

// The workspace name of an asset; an asset without a name is named by its id.
export const assetFileName = (asset: StudioAsset): string =>
  safeSegment(typeof asset.name === "string" && asset.name ? asset.name : `Asset_${asset.id}`);

export function videoFileName(video: { id: number; sourceUrl?: string | null }): string {
  const name = nameFromUrl(video.sourceUrl ?? "");
  return name ? safeSegment(name) : `Video_${video.id}`;
}

// Sizes go to the native side as whole unsigned numbers, dates as text.
const wholeSize = (value: unknown, least: number): number =>
  typeof value === "number" && Number.isFinite(value) ? Math.max(least, Math.floor(value)) : least;
const dateText = (value: unknown): string =>
  typeof value === "string" ? value : typeof value === "number" ? String(value) : "";

function assetSize(asset: StudioAsset): number {
  const meta = metadataOf(asset.metadata);
  if (meta.size !== undefined && meta.size !== null) return wholeSize(meta.size, 1);
  if (
    meta.end !== undefined &&
    meta.end !== null &&
    meta.start !== undefined &&
    meta.start !== null
  )
    return wholeSize(Number(meta.end) - Number(meta.start), 1);
  return 1;
}

const DRIVE_ID = /[A-Za-z0-9_-]{25,50}/;

export function recordingLocation(recording: VoiceRecording): string {
  const url = recording.url;
  if (typeof url === "string") return url;
  return url && typeof url === "object" && typeof url.path === "string" ? url.path : "";
}

// Where a take is downloaded from: a site path ("/api/…") or an absolute URL; "" for none.
export function recordingSource(recording: VoiceRecording, env: MediaEnvironment): string {
  const location = recordingLocation(recording);
  const drive = DRIVE_ID.exec(location)?.[0];
  if (drive && (location.includes("C:\\") || location.includes("asset.localhost")))
    return `/api/drive/stream/${drive}`;
  const resolved = location ? resolveMediaUrl(location, env) : "";
  if (resolved) return resolved;
  return drive ? `/api/drive/stream/${drive}` : "";
}

const siteBaseOf = (env: MediaEnvironment) => env.apiBaseUrl.replace(/\/api\/?$/, "");
const absolute = (source: string, env: MediaEnvironment) =>
  source.startsWith("http")
    ? source
    : siteBaseOf(env) + (source.startsWith("/") ? source : `/${source}`);

export function buildSyncFileList(data: SyncSources, pageEnv: MediaEnvironment): SyncFile[] {
  // Every URL here is the service's, never a workspace file.
  const env: MediaEnvironment = { ...pageEnv, workspace: undefined };
  const out: SyncFile[] = [];

  for (const asset of data.assets) {
    if (!isAudioAsset(asset)) continue;
    const url = resolveMediaUrl(asset, env);
    if (!url || isYouTubeUrl(url)) continue;
    const meta = metadataOf(asset.metadata);
    out.push({
      fileId: asset.id,
      fileName: assetFileName(asset),
      folderPath: workspaceFolderFor(asset, "References", data),
      fileSize: assetSize(asset),
      createdAt: dateText(meta.createdAt) || dateText(asset.createdAt),
      url,
    });
  }

  const lineIds = Object.keys(data.recordings)
    .map(Number)
    .sort((a, b) => a - b);
  for (const lineId of lineIds) {
    const line = data.lines.find((l) => l.id === lineId);
    (data.recordings[lineId] ?? []).forEach((recording, index) => {
      const source = recordingSource(recording, env);
      if (!source || isYouTubeUrl(source)) return;
      out.push({
        fileId: recording.id,
        fileName: rawRecordingFileName(
          line ?? { id: lineId },
          recording,
          index + 1,
          data.characters,
        ),
        folderPath: line
          ? workspaceFolderFor(line, "Raw_Recordings", data)
          : "Uncategorized/Raw_Recordings",
        fileSize: wholeSize(recording.fileSize, 0),
        createdAt: dateText(recording.createdAt),
        url: absolute(source, env),
      });
    });
  }

  for (const video of data.videos) {
    const sourceUrl = typeof video.sourceUrl === "string" ? video.sourceUrl : "";
    if (!sourceUrl || isYouTubeUrl(sourceUrl)) continue;
    out.push({
      fileId: video.id,
      fileName: videoFileName(video),
      folderPath: "Videos",
      fileSize: 0,
      createdAt: "",
      url: absolute(sourceUrl, env),
    });
  }
  return out;
}

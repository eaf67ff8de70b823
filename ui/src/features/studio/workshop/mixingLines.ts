// The approved lines as the panels show them: each with its character, reference clip, takes
// and video, grouped by sequence, video or shared reference, then filtered.
import type { StudioAsset, StudioLine } from "../../../api/workshop.ts";
import { resolveMediaUrl, type MediaEnvironment } from "../../../api/media.ts";
import { workspaceFolderFor } from "./folders.ts";
import {
  assetFileName,
  recordingLocation,
  recordingSource,
  videoFileName,
  type SyncSources,
} from "./syncFiles.ts";
import { rawRecordingFileName } from "./takeNames.ts";

// A YouTube page is no video file: the sync's copy of one is of no use to the player.
function isYouTubePage(url: string): boolean {
  try {
    return /(^|\.)(youtube\.com|youtube-nocookie\.com|youtu\.be)$/i.test(new URL(url).hostname);
  } catch {
    return false;
  }
}
import type {
  CharacterFilter,
  MixingLine,
  MixingLineGroup,
  StatusFilter,
  WorkshopAsset,
} from "./types.ts";

const MIXABLE_STATUS = new Set(["APPROVED", "QC_VERIFIED"]);
const MIXABLE_RECORDING = new Set(["PENDING_MIX", "COMPLETED"]);

export function resolveLineVideoSource(
  line: StudioLine,
  data: SyncSources,
  env: MediaEnvironment,
): { url: string | null; sourceId: string } {
  const videoUrl = (id: number) => {
    const video = data.videos.find((v) => v.id === id);
    if (!video?.sourceUrl) return null;
    const name = videoFileName(video);
    // A synced workspace holds its own copy of the video.
    const local =
      env.inApp && env.workspace && !isYouTubePage(video.sourceUrl)
        ? resolveMediaUrl({ url: name, name, folderPath: "Videos" }, env)
        : "";
    const url = local || resolveMediaUrl({ url: video.sourceUrl, name, folderPath: "Videos" }, env);
    return url || null;
  };
  if (line.videoTimecodeId !== null && line.videoTimecodeId !== undefined) {
    const url = videoUrl(line.videoTimecodeId);
    if (url !== null) return { url, sourceId: `timecode-${line.videoTimecodeId}` };
  }
  let node: string | null =
    typeof line.parentNode === "string" && line.parentNode
      ? line.parentNode
      : line.sequenceId !== null && line.sequenceId !== undefined
        ? `sequence-${line.sequenceId}`
        : line.videoGroupId !== null && line.videoGroupId !== undefined
          ? `video-group-${line.videoGroupId}`
          : null;
  const seen = new Set<string>();
  while (node !== null && !seen.has(node)) {
    seen.add(node);
    const match = /^(video-group|video-asset|sequence)-(\d+)$/.exec(node);
    if (!match) break;
    const id = Number(match[2]);
    if (match[1] === "video-group") return { url: videoUrl(id), sourceId: node };
    if (match[1] === "video-asset") {
      const asset = data.assets.find((a) => a.id === id);
      // Video assets are not part of the workspace: they stream from the service.
      const url = asset
        ? resolveMediaUrl({ ...asset, folderPath: "Videos" }, { ...env, workspace: undefined })
        : "";
      return { url: url || null, sourceId: node };
    }
    const sequence = data.sequences.find((s) => s.id === id);
    node = typeof sequence?.parentNodeId === "string" ? sequence.parentNodeId : null;
  }
  return { url: null, sourceId: "none" };
}

function referenceAsset(
  asset: StudioAsset | undefined,
  data: SyncSources,
  env: MediaEnvironment,
): WorkshopAsset | null {
  if (!asset) return null;
  const folderPath = workspaceFolderFor(asset, "References", data);
  const path = resolveMediaUrl({ ...asset, name: assetFileName(asset), folderPath }, env);
  return { ...asset, folderPath, path };
}

export function buildMixingLines(data: SyncSources, env: MediaEnvironment): MixingLine[] {
  const out: MixingLine[] = [];
  for (const line of data.lines) {
    if (
      !MIXABLE_STATUS.has(String(line.status)) ||
      !MIXABLE_RECORDING.has(String(line.recordingStatus))
    )
      continue;
    const character =
      data.characters.find((c) => c.id === line.characterId) ?? line.character ?? null;
    const asset = data.assets.find((a) => a.id === line.originalVoiceReferenceAssetId);
    const takeFolder = workspaceFolderFor(line, "Raw_Recordings", data);
    const rawRecordings = (data.recordings[line.id] ?? []).map((recording, index) => {
      const name = rawRecordingFileName(line, recording, index + 1, data.characters);
      // The same place the sync list downloads it from, which the resolver maps into the
      // workspace once it is known.
      const source = recordingSource(recording, { ...env, workspace: undefined });
      const location = source.startsWith("/api/") ? source : recordingLocation(recording);
      const url = location
        ? resolveMediaUrl({ path: location, folderPath: takeFolder, name }, env)
        : "";
      return { ...recording, folderPath: takeFolder, url };
    });
    const video = resolveLineVideoSource(line, data, env);
    out.push({
      ...line,
      character,
      originalVoiceReferenceAsset: referenceAsset(asset, data, env),
      rawRecordings,
      videoUrl: video.url,
      videoSourceId: video.sourceId,
    });
  }
  return out;
}

const startOf = (line: MixingLine) =>
  typeof line.videoStartTime === "number" ? line.videoStartTime : null;
const byStart = (a: MixingLine, b: MixingLine) => (startOf(a) ?? 0) - (startOf(b) ?? 0);

function groupOf(id: string, type: MixingLineGroup["type"], lines: MixingLine[]): MixingLineGroup {
  const representativeLine = lines[0];
  return {
    id,
    type,
    lines,
    representativeLine,
    characterName: representativeLine.character?.name || "Bilinmeyen",
    status: representativeLine.recordingStatus,
  };
}

function bucket(lines: MixingLine[], keyOf: (line: MixingLine) => string | null) {
  const buckets = new Map<string, MixingLine[]>();
  const rest: MixingLine[] = [];
  for (const line of lines) {
    const key = keyOf(line);
    if (key === null) rest.push(line);
    else buckets.set(key, [...(buckets.get(key) ?? []), line]);
  }
  return { buckets, rest };
}

export function groupLinesForMixing(lines: MixingLine[]): MixingLineGroup[] {
  const groups: MixingLineGroup[] = [];
  const bySequence = bucket(lines, (l) =>
    l.sequenceId !== null && l.sequenceId !== undefined ? String(l.sequenceId) : null,
  );
  for (const [id, members] of bySequence.buckets)
    groups.push(groupOf(`seq-${id}`, "SEQUENCE", [...members].sort(byStart)));

  const byVideo = bucket(bySequence.rest, (l) =>
    l.videoSourceId.startsWith("video-asset-") || l.videoSourceId.startsWith("video-group-")
      ? l.videoSourceId
      : null,
  );
  for (const [id, members] of byVideo.buckets)
    groups.push(groupOf(`video-${id}`, "VIDEO_SEQUENCE", [...members].sort(byStart)));

  const byAsset = bucket(byVideo.rest, (l) =>
    l.originalVoiceReferenceAssetId !== null && l.originalVoiceReferenceAssetId !== undefined
      ? String(l.originalVoiceReferenceAssetId)
      : null,
  );
  const single: MixingLine[] = [...byAsset.rest];
  for (const [id, members] of byAsset.buckets) {
    if (members.length >= 2) groups.push(groupOf(`audio-${id}`, "ASSET_GROUP", members));
    else single.push(...members);
  }
  // Singles keep the input order among themselves.
  const order = new Map(lines.map((l, i) => [l, i]));
  single.sort((a, b) => order.get(a)! - order.get(b)!);
  for (const line of single) groups.push(groupOf(`line-${line.id}`, "SINGLE", [line]));

  return groups
    .map((group, formed) => ({ group, formed }))
    .sort((a, b) => {
      const sa = startOf(a.group.representativeLine);
      const sb = startOf(b.group.representativeLine);
      if (sa !== null && sb !== null) return sa - sb || a.formed - b.formed;
      if (sa !== null) return -1;
      if (sb !== null) return 1;
      return a.group.representativeLine.id - b.group.representativeLine.id || a.formed - b.formed;
    })
    .map(({ group }) => group);
}

export function filterGroups(
  groups: MixingLineGroup[],
  activeCharacterId: CharacterFilter,
  filterStatus: StatusFilter,
): MixingLineGroup[] {
  return groups.filter(
    (g) =>
      (activeCharacterId === "all" || g.representativeLine.characterId === activeCharacterId) &&
      (filterStatus === "all" || g.status === filterStatus),
  );
}

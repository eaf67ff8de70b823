// Where a project's files lie inside its workspace: the folder of an asset or a line, and the
// rules that keep every name from the service a plain name inside that folder.
import type {
  StudioAsset,
  StudioCharacter,
  StudioLine,
  StudioSequence,
  StudioVideo,
} from "../../../api/workshop.ts";

export interface StudioSnapshot {
  lines: StudioLine[];
  assets: StudioAsset[];
  characters: StudioCharacter[];
  videos: StudioVideo[];
  sequences: StudioSequence[];
}

export type FolderLeaf = "References" | "Raw_Recordings";

export const normalise = (text: string): string => text.toLowerCase().replace(/[^a-z0-9]/g, "");

// Drops a final "." and what follows it, within the last path segment.
export function removeExtension(name: string): string {
  const slash = Math.max(name.lastIndexOf("/"), name.lastIndexOf("\\"));
  const dot = name.lastIndexOf(".");
  return dot > slash ? name.slice(0, dot) : name;
}

export const sanitiseName = (name: string): string => name.replace(/[^A-Za-z0-9]/g, "_");

// One path segment from the service, made safe on every platform: no separator, drive colon
// or other character Windows refuses, no "." or ".." and no trailing dot or blank (Windows
// would drop those, and the manifest would name a file that is not there).
export function safeSegment(name: string): string {
  // eslint-disable-next-line no-control-regex
  let out = name.replace(/[<>:"/\\|?*\u0000-\u001f]/g, "_");
  out = out.replace(/[. ]+$/, (tail) => "_".repeat(tail.length));
  return out === "" ? "_" : out;
}

export function metadataOf(value: unknown): Record<string, unknown> {
  let parsed = value;
  if (typeof value === "string") {
    try {
      parsed = JSON.parse(value);
    } catch {
      return {};
    }
  }
  return parsed && typeof parsed === "object" && !Array.isArray(parsed)
    ? (parsed as Record<string, unknown>)
    : {};
}

const text = (value: unknown): string => (typeof value === "string" ? value : "");
const sameId = (a: unknown, b: unknown) =>
  a !== null && a !== undefined && b !== null && b !== undefined && String(a) === String(b);

// A node number ("sequence-5" → 5) or a plain id; null when it is none.
function numberOf(value: unknown): number | null {
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (typeof value === "string" && /^\d+$/.test(value)) return Number(value);
  return null;
}

const isAsset = (item: object): item is StudioAsset => "classification" in item;

function lineOfAsset(asset: StudioAsset, lines: StudioLine[]): StudioLine | undefined {
  const byId = lines.find(
    (l) =>
      sameId(l.originalVoiceReferenceAssetId, asset.id) ||
      sameId(l.vocalRefAssetId, asset.id) ||
      sameId(l.backingAssetId, asset.id),
  );
  if (byId || !text(asset.name)) return byId;
  const name = normalise(text(asset.name));
  return lines.find((l) => {
    const key = text(l.key);
    if (!key) return false;
    const normalisedKey = normalise(key);
    if (normalisedKey !== "" && name.includes(normalisedKey)) return true;
    const part = /line\d+/i.exec(key);
    return part !== null && name.includes(part[0].toLowerCase());
  });
}

function categoryOfLine(line: StudioLine, data: StudioSnapshot): string | null {
  const parent = text(line.parentNode);
  if (
    (line.sequenceId !== null && line.sequenceId !== undefined) ||
    parent.startsWith("sequence-")
  ) {
    const number = numberOf(line.sequenceId ?? parent.slice("sequence-".length));
    if (number !== null) {
      const name = text(data.sequences.find((s) => s.id === number)?.name);
      return `Sequences/${name ? safeSegment(name) : `Sequence_${number}`}`;
    }
    return null;
  }
  if (parent.startsWith("video-asset-")) {
    const number = numberOf(parent.slice("video-asset-".length));
    if (number !== null) {
      const video = data.videos.find((v) => v.id === number);
      const name = text(video?.name) || text(video?.title);
      return `Videos/${safeSegment(removeExtension(name || `Video_${number}`))}`;
    }
  }
  return null;
}

function categoryByName(probe: string, data: StudioSnapshot): string | null {
  if (probe === "") return null;
  for (const s of data.sequences) {
    const n = normalise(removeExtension(text(s.name) || text(s.title)));
    if (n.length > 2 && probe.includes(n))
      return `Sequences/${text(s.name) ? safeSegment(text(s.name)) : `Sequence_${s.id}`}`;
  }
  for (const v of data.videos) {
    const name = removeExtension(text(v.name) || text(v.title));
    const n = normalise(name);
    if (n.length > 2 && (n.includes(probe) || probe.includes(n)))
      return `Videos/${safeSegment(name)}`;
  }
  for (const c of data.characters) {
    const n = normalise(text(c.name));
    if (n.length > 2 && probe.includes(n)) return `Characters/${sanitiseName(text(c.name))}`;
  }
  return null;
}

// The relative folder of an asset or a line, followed by the leaf.
export function workspaceFolderFor(
  item: StudioAsset | StudioLine | null | undefined,
  leaf: FolderLeaf,
  data: StudioSnapshot,
): string {
  if (!item) return `Uncategorized/${leaf}`;
  const line = isAsset(item)
    ? lineOfAsset(item, data.lines)
    : data.lines.find((l) => l.id === item.id);

  let category = line ? categoryOfLine(line, data) : null;
  if (category === null) {
    const probeSource = [
      text(metadataOf((item as StudioAsset).metadata).sourceVideo),
      text(item.name),
      text(line?.name),
      text(line?.key),
    ].find((t) => t !== "");
    category = categoryByName(normalise(removeExtension(probeSource ?? "")), data);
  }
  if (category === null) {
    const byItem = data.characters.find((c) => sameId(c.id, item.characterId));
    const character = byItem ?? data.characters.find((c) => sameId(c.id, line?.characterId));
    const name = text(character?.name);
    category = name ? `Characters/${sanitiseName(name)}` : "Uncategorized";
  }
  return `${category}/${leaf}`;
}

import { describe, expect, it } from "vitest";
import type { MediaEnvironment } from "../../../api/media.ts";
import type { StudioLine } from "../../../api/workshop.ts";
import {
  buildMixingLines,
  filterGroups,
  groupLinesForMixing,
  resolveLineVideoSource,
} from "./mixingLines.ts";
import { buildSyncFileList, type SyncSources } from "./syncFiles.ts";
import type { MixingLine } from "./types.ts";

const env: MediaEnvironment = {
  apiBaseUrl: "http://localhost:3000/api",
  cdnBaseUrl: "http://localhost:3001",
  inApp: true,
  workspace: undefined,
  separator: "/",
  assetUrl: (p) => `asset://${p}`,
};
const inWorkspace = { ...env, workspace: "/ws" };

const sources = (over: Partial<SyncSources> = {}): SyncSources => ({
  lines: [],
  assets: [],
  characters: [],
  videos: [],
  sequences: [],
  recordings: {},
  ...over,
});

const mixable = (line: StudioLine): StudioLine => ({
  status: "APPROVED",
  recordingStatus: "PENDING_MIX",
  ...line,
});

describe("buildMixingLines", () => {
  const data = sources({
    lines: [
      mixable({
        id: 1,
        key: "Intro_Line1",
        sequenceId: 5,
        characterId: 3,
        originalVoiceReferenceAssetId: 20,
      }),
      { id: 2, status: "PENDING", recordingStatus: "PENDING_MIX" },
      { id: 3, status: "QC_VERIFIED", recordingStatus: "RECORDED" },
      mixable({
        id: 4,
        status: "QC_VERIFIED",
        recordingStatus: "COMPLETED",
        character: { id: 9, name: "Yabancı" },
      }),
    ],
    characters: [{ id: 3, name: "Guard" }],
    sequences: [{ id: 5, name: "Intro" }],
    assets: [
      {
        id: 20,
        name: "intro_ref.opus",
        type: "AUDIO",
        classification: "ORIGINAL_AUDIO",
        path: "projects/501/r.opus",
      },
    ],
    recordings: { 1: [{ id: 70, lineId: 1, url: "projects/501/Raw_Recordings/t.opus" }] },
  });

  it("keeps approved lines ready for mixing, in order", () => {
    expect(buildMixingLines(data, env).map((l) => l.id)).toEqual([1, 4]);
  });

  it("points clips and takes into the workspace once it is known, at the synced names", () => {
    const [line] = buildMixingLines(data, inWorkspace);
    const files = buildSyncFileList(data, env);
    const take = files.find((f) => f.fileId === 70)!;
    expect(line.rawRecordings[0].url).toBe(`asset:///ws/${take.folderPath}/${take.fileName}`);
    expect(line.rawRecordings[0].folderPath).toBe("Sequences/Intro/Raw_Recordings");
    expect(line.originalVoiceReferenceAsset?.path).toBe(
      "asset:///ws/Sequences/Intro/References/intro_ref.wav",
    );
    expect(line.character?.name).toBe("Guard");
  });

  it("plays from the service before the workspace is known", () => {
    const [line, other] = buildMixingLines(data, env);
    expect(line.rawRecordings[0].url).toBe(
      "http://localhost:3001/projects/501/Raw_Recordings/t.opus",
    );
    expect(other.character?.name).toBe("Yabancı");
    expect(other.originalVoiceReferenceAsset).toBeNull();
  });
});

describe("resolveLineVideoSource", () => {
  const data = sources({
    videos: [
      { id: 1, sourceUrl: "/uploads/intro.mp4?v=2" },
      { id: 2, sourceUrl: "https://www.youtube.com/watch?v=q" },
      { id: 3 },
      { id: 4, sourceUrl: "http://localhost:3001/videos/liman.mp4" },
    ],
    assets: [{ id: 50, name: "boss.mp4", type: "VIDEO", path: "projects/501/boss.mp4" }],
    sequences: [
      { id: 5, parentNodeId: "video-group-1" },
      { id: 6, parentNodeId: "sequence-7" },
      { id: 7, parentNodeId: "sequence-6" },
      { id: 8, parentNodeId: "video-asset-50" },
    ],
  });
  it.each<[string, StudioLine, { url: string | null; sourceId: string }]>([
    [
      "a timecode's video, from the workspace",
      { id: 1, videoTimecodeId: 1, sequenceId: 8 },
      { url: "asset:///ws/Videos/intro.mp4", sourceId: "timecode-1" },
    ],
    [
      "a timecode without a source falls back to the walk",
      { id: 1, videoTimecodeId: 3, parentNode: "video-group-2" },
      { url: "https://www.youtube.com/watch?v=q", sourceId: "video-group-2" },
    ],
    [
      "a sequence leading to a video group",
      { id: 1, sequenceId: 5 },
      { url: "asset:///ws/Videos/intro.mp4", sourceId: "video-group-1" },
    ],
    [
      "a video asset streams from the service, never a file not downloaded",
      { id: 1, parentNode: "sequence-8" },
      { url: "http://localhost:3001/projects/501/boss.mp4", sourceId: "video-asset-50" },
    ],
    [
      "an unknown video asset",
      { id: 1, parentNode: "video-asset-51" },
      { url: null, sourceId: "video-asset-51" },
    ],
    [
      "a cycle of sequences ends",
      { id: 1, parentNode: "sequence-6" },
      { url: null, sourceId: "none" },
    ],
    ["a group id alone", { id: 1, videoGroupId: 3 }, { url: null, sourceId: "video-group-3" }],
    ["nothing", { id: 1, parentNode: "scene-2" }, { url: null, sourceId: "none" }],
    [
      "a content host's video plays the workspace's copy",
      { id: 1, videoTimecodeId: 4 },
      { url: "asset:///ws/Videos/liman.mp4", sourceId: "timecode-4" },
    ],
  ])("%s", (_, line, expected) => {
    expect(resolveLineVideoSource(line, data, inWorkspace)).toEqual(expected);
  });

  it("plays a content host's video from the host until the workspace is known", () => {
    expect(resolveLineVideoSource({ id: 1, videoTimecodeId: 4 }, data, env)).toEqual({
      url: "http://localhost:3001/videos/liman.mp4",
      sourceId: "timecode-4",
    });
  });
});

const line = (id: number, over: Partial<MixingLine> = {}): MixingLine => ({
  id,
  status: "APPROVED",
  recordingStatus: "PENDING_MIX",
  character: null,
  originalVoiceReferenceAsset: null,
  rawRecordings: [],
  videoUrl: null,
  videoSourceId: "none",
  ...over,
});

describe("groupLinesForMixing", () => {
  it("groups by sequence, video and shared reference; singles; sorted by start time", () => {
    const groups = groupLinesForMixing([
      line(1, { sequenceId: 5, videoStartTime: 30 }),
      line(9, { originalVoiceReferenceAssetId: 9 }),
      line(2, { sequenceId: 5, videoStartTime: 10 }),
      line(3, { sequenceId: 5, videoStartTime: 20 }),
      line(12, { videoSourceId: "video-asset-12", videoStartTime: 5 }),
      line(13, { videoSourceId: "video-asset-12", videoStartTime: 2 }),
      line(8, { originalVoiceReferenceAssetId: 9 }),
      line(4, { originalVoiceReferenceAssetId: 44 }),
      line(6, { videoSourceId: "timecode-4", videoStartTime: 10 }),
      line(5),
    ]);
    expect(groups.map((g) => [g.id, g.type, g.lines.map((l) => l.id)])).toEqual([
      ["video-video-asset-12", "VIDEO_SEQUENCE", [13, 12]],
      ["seq-5", "SEQUENCE", [2, 3, 1]],
      ["line-6", "SINGLE", [6]],
      ["line-4", "SINGLE", [4]],
      ["line-5", "SINGLE", [5]],
      ["audio-9", "ASSET_GROUP", [9, 8]],
    ]);
    expect(groups[1].representativeLine.id).toBe(2);
    expect(groups[1].characterName).toBe("Bilinmeyen");
  });

  it("keeps the formed order for equal start times", () => {
    const groups = groupLinesForMixing([
      line(7, { videoStartTime: 3 }),
      line(2, { sequenceId: 1, videoStartTime: 3 }),
    ]);
    expect(groups.map((g) => g.id)).toEqual(["seq-1", "line-7"]);
  });
});

describe("filterGroups", () => {
  const groups = groupLinesForMixing([
    line(1, { characterId: 3, recordingStatus: "PENDING_MIX" }),
    line(2, { characterId: 4, recordingStatus: "COMPLETED" }),
    line(3, { characterId: 3, recordingStatus: "COMPLETED" }),
  ]);
  it.each<[number | "all", "all" | "PENDING_MIX" | "COMPLETED", number[]]>([
    ["all", "all", [1, 2, 3]],
    ["all", "PENDING_MIX", [1]],
    [3, "all", [1, 3]],
    [3, "COMPLETED", [3]],
    [5, "all", []],
  ])("character %s, status %s", (character, status, ids) => {
    expect(filterGroups(groups, character, status).map((g) => g.representativeLine.id)).toEqual(
      ids,
    );
  });
});

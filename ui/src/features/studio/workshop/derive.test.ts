import { describe, expect, it } from "vitest";
import type { MediaEnvironment } from "../../../api/media.ts";
import type { StudioAsset, StudioLine } from "../../../api/workshop.ts";
import {
  removeExtension,
  safeSegment,
  workspaceFolderFor,
  type StudioSnapshot,
} from "./folders.ts";
import { buildSyncFileList, isYouTubeUrl, nameFromUrl, type SyncSources } from "./syncFiles.ts";
import { rawRecordingFileName } from "./takeNames.ts";

const env: MediaEnvironment = {
  apiBaseUrl: "http://localhost:3000/api",
  cdnBaseUrl: "http://localhost:3001",
  inApp: true,
  workspace: "/ws/mix_501",
  separator: "/",
  assetUrl: (p) => `asset://${p}`,
};

const snapshot = (over: Partial<SyncSources> = {}): SyncSources => ({
  lines: [],
  assets: [],
  characters: [],
  videos: [],
  sequences: [],
  recordings: {},
  ...over,
});

describe("rawRecordingFileName", () => {
  const guard = { id: 3, name: "Guard 2" };
  it.each<[string, StudioLine, number, string]>([
    [
      "start time, character, key",
      { id: 41, key: "Intro_Line3", videoStartTime: 12.7, characterId: 3 },
      2,
      "00012_Guard_2_Intro_Line3_L41_R907_Take2.wav",
    ],
    [
      "no start time, embedded character, no key",
      { id: 8, videoStartTime: null, character: { id: 99, name: "Şef Ayşe" } },
      1,
      "_ef_Ay_e_Line_8_L8_R907_Take1.wav",
    ],
    ["nothing known", { id: 8 }, 3, "Unknown_Line_8_L8_R907_Take3.wav"],
    [
      "a start of zero, a long one",
      { id: 5, key: "K", videoStartTime: 0, characterId: 3 },
      1,
      "00000_Guard_2_K_L5_R907_Take1.wav",
    ],
    [
      "a key that would make a path",
      { id: 5, key: "../x/y", videoStartTime: 123456.9, characterId: 3 },
      1,
      "123456_Guard_2_.._x_y_L5_R907_Take1.wav",
    ],
  ])("%s", (_, line, take, name) => {
    expect(rawRecordingFileName(line, { id: 907, lineId: line.id }, take, [guard])).toBe(name);
  });
});

describe("safe names from the service", () => {
  it.each([
    ["Intro", "Intro"],
    ["..", "__"],
    [".", "_"],
    ["", "_"],
    ["C:", "C_"],
    ["/etc", "_etc"],
    ["a\\b", "a_b"],
    ['Bölüm 1: "Giriş"?', "Bölüm 1_ _Giriş__"],
    ["trailing. ", "trailing__"],
    ["tab\there", "tab_here"],
  ])("%j → %j", (name, safe) => expect(safeSegment(name)).toBe(safe));

  it.each([
    ["clip.opus", "clip"],
    ["a.b.opus", "a.b"],
    ["dir.v2/clip", "dir.v2/clip"],
    ["noext", "noext"],
  ])("removeExtension(%j)", (name, out) => expect(removeExtension(name)).toBe(out));

  it.each([
    ["https://www.youtube.com/watch?v=x", true],
    ["https://youtu.be/x", true],
    ["http://m.youtube.com/embed/x", true],
    ["https://www.youtube-nocookie.com/embed/x", true],
    ["https://notyoutube.com/x.mp4", false],
    ["https://cdn.test/youtube.com/x.mp4", false],
    ["/videos/a.mp4", false],
  ])("isYouTubeUrl(%j)", (url, yes) => expect(isYouTubeUrl(url)).toBe(yes));

  it.each([
    ["https://cdn.test/v/intro.mp4?sig=abc#t=3", "intro.mp4"],
    ["https://cdn.test/v/", ""],
    ["/uploads/a.webm", "a.webm"],
  ])("nameFromUrl(%j)", (url, name) => expect(nameFromUrl(url)).toBe(name));
});

describe("workspaceFolderFor", () => {
  const data: StudioSnapshot = {
    lines: [
      { id: 1, key: "Intro_Line3", sequenceId: 5 },
      { id: 2, key: "Boss_Line12", parentNode: "video-asset-7" },
      { id: 3, key: "Side", parentNode: "sequence-6", originalVoiceReferenceAssetId: 30 },
      { id: 4, key: "Loose", characterId: 11 },
      { id: 5, key: "Other", parentNode: "sequence-x" },
      { id: 6, key: "Odd", sequenceId: 8 },
    ],
    assets: [],
    characters: [
      { id: 10, name: "Kara Baron" },
      { id: 11, name: "Ozan Elif" },
    ],
    videos: [
      { id: 7, name: "boss_fight.mp4" },
      { id: 12, title: "Final Cutscene" },
    ],
    sequences: [
      { id: 5, name: "Intro" },
      { id: 6 },
      { id: 8, name: "../../Dışarı" },
      { id: 9, name: "Harbour Night" },
    ],
  };
  const asset = (a: Partial<StudioAsset>): StudioAsset => ({ id: 100, classification: null, ...a });

  it.each<[string, StudioAsset | StudioLine | null, string]>([
    ["no item", null, "Uncategorized/References"],
    [
      "an asset found through a line key (normalised)",
      asset({ name: "Intro_Line3_backing.opus", classification: "STEM_BACKING" }),
      "Sequences/Intro/References",
    ],
    [
      "an asset pointed at by id",
      asset({ id: 30, name: "zzz.opus" }),
      "Sequences/Sequence_6/References",
    ],
    [
      "an asset found through the Line part of a key",
      asset({ name: "line12_take.wav" }),
      "Videos/boss_fight/References",
    ],
    ["a line of a sequence", { id: 1 }, "Sequences/Intro/References"],
    ["a line of a video asset", { id: 2 }, "Videos/boss_fight/References"],
    ["a sequence name that would leave the folder", { id: 6 }, "Sequences/.._.._Dışarı/References"],
    [
      "no line: by the sourceVideo in metadata text",
      asset({ name: "x.wav", metadata: '{"sourceVideo":"final_cutscene.mov"}' }),
      "Videos/Final Cutscene/References",
    ],
    [
      "no line: a sequence name in the asset name",
      asset({ name: "harbour_night_amb.wav" }),
      "Sequences/Harbour Night/References",
    ],
    [
      "no line: a character name in the asset name",
      asset({ name: "kara_baron_breath.wav" }),
      "Characters/Kara_Baron/References",
    ],
    [
      "no line, no match: the asset's character",
      asset({ name: "zz.wav", characterId: 11 }),
      "Characters/Ozan_Elif/References",
    ],
    ["a line without category: its character", { id: 4 }, "Characters/Ozan_Elif/References"],
    ["a sequence node that is not a number", { id: 5 }, "Uncategorized/References"],
    [
      "metadata text that does not parse",
      asset({ name: "q.wav", metadata: "{" }),
      "Uncategorized/References",
    ],
  ])("%s", (_, item, folder) => {
    expect(workspaceFolderFor(item, "References", data)).toBe(folder);
  });
});

describe("buildSyncFileList", () => {
  const data = snapshot({
    lines: [
      { id: 41, key: "Intro_Line3", sequenceId: 5, videoStartTime: 12.7, characterId: 3 },
      { id: 7, key: "Early", sequenceId: 5 },
    ],
    characters: [{ id: 3, name: "Guard 2" }],
    sequences: [{ id: 5, name: "Intro" }],
    assets: [
      {
        id: 1,
        name: "Intro_Line3_backing.opus",
        classification: "STEM_BACKING",
        path: "projects/501/a.opus",
        metadata: { size: 2048.7, createdAt: "2026-01-02T00:00:00Z" },
      },
      {
        id: 2,
        name: "ref.wav",
        type: "AUDIO",
        classification: null,
        path: "projects/501/ref.wav",
        metadata: '{"start": 100, "end": 150}',
        createdAt: 1767225600000 as unknown as string, // a service that sends epoch numbers
      },
      { id: 3, name: "poster.png", type: "IMAGE", path: "projects/501/p.png" },
      { id: 4, name: "silent.wav", type: "AUDIO", metadata: { size: "big" } },
      { id: 5, name: "tiny_vocal_ref.wav", path: "projects/501/t.wav", metadata: { size: 0 } },
      { id: 6, name: "yt.opus", url: "https://youtu.be/abc" },
    ],
    recordings: {
      41: [
        { id: 906, lineId: 41, url: "projects/501/Raw_Recordings/a.opus", fileSize: 10.5 },
        {
          id: 907,
          lineId: 41,
          url: { path: "C:\\Users\\x\\AppData\\1AbCdEfGhIjKlMnOpQrStUvWxYz0123\\t.opus" },
          createdAt: "2026-02-01T10:00:00Z",
        },
      ],
      7: [{ id: 800, lineId: 7, url: "https://cdn.test/take.opus?token=x" }],
      99: [
        { id: 990, lineId: 99, url: "1AbCdEfGhIjKlMnOpQrStUvWxYz0123" },
        { id: 991, lineId: 99 },
      ],
    },
    videos: [
      { id: 70, sourceUrl: "https://cdn.test/v/intro.mp4?sig=1#t" },
      { id: 71, sourceUrl: "/uploads/" },
      { id: 72, sourceUrl: "https://www.youtube.com/watch?v=q" },
      { id: 73 },
    ],
  });

  it("lists audio assets, takes by line id, then videos, with service URLs", () => {
    expect(buildSyncFileList(data, env)).toEqual([
      {
        fileId: 1,
        fileName: "Intro_Line3_backing.opus",
        folderPath: "Sequences/Intro/References",
        fileSize: 2048,
        createdAt: "2026-01-02T00:00:00Z",
        url: "http://localhost:3001/projects/501/a.opus",
      },
      {
        fileId: 2,
        fileName: "ref.wav",
        folderPath: "Uncategorized/References",
        fileSize: 50,
        createdAt: "1767225600000",
        url: "http://localhost:3001/projects/501/ref.wav",
      },
      {
        fileId: 5,
        fileName: "tiny_vocal_ref.wav",
        folderPath: "Uncategorized/References",
        fileSize: 1,
        createdAt: "",
        url: "http://localhost:3001/projects/501/t.wav",
      },
      {
        fileId: 800,
        fileName: "Unknown_Early_L7_R800_Take1.wav",
        folderPath: "Sequences/Intro/Raw_Recordings",
        fileSize: 0,
        createdAt: "",
        url: "https://cdn.test/take.opus?token=x",
      },
      {
        fileId: 906,
        fileName: "00012_Guard_2_Intro_Line3_L41_R906_Take1.wav",
        folderPath: "Sequences/Intro/Raw_Recordings",
        fileSize: 10,
        createdAt: "",
        url: "http://localhost:3001/projects/501/Raw_Recordings/a.opus",
      },
      {
        fileId: 907,
        fileName: "00012_Guard_2_Intro_Line3_L41_R907_Take2.wav",
        folderPath: "Sequences/Intro/Raw_Recordings",
        fileSize: 0,
        createdAt: "2026-02-01T10:00:00Z",
        url: "http://localhost:3000/api/drive/stream/1AbCdEfGhIjKlMnOpQrStUvWxYz0123",
      },
      {
        fileId: 990,
        fileName: "Unknown_Line_99_L99_R990_Take1.wav",
        folderPath: "Uncategorized/Raw_Recordings",
        fileSize: 0,
        createdAt: "",
        url: "http://localhost:3000/api/drive/stream/1AbCdEfGhIjKlMnOpQrStUvWxYz0123",
      },
      {
        fileId: 70,
        fileName: "intro.mp4",
        folderPath: "Videos",
        fileSize: 0,
        createdAt: "",
        url: "https://cdn.test/v/intro.mp4?sig=1#t",
      },
      {
        fileId: 71,
        fileName: "Video_71",
        folderPath: "Videos",
        fileSize: 0,
        createdAt: "",
        url: "http://localhost:3000/uploads/",
      },
    ]);
  });

  it("sends whole sizes and text dates whatever the service sent", () => {
    for (const file of buildSyncFileList(data, env)) {
      expect(Number.isInteger(file.fileSize) && file.fileSize >= 0).toBe(true);
      expect(typeof file.createdAt).toBe("string");
      expect(file.url.startsWith("http")).toBe(true);
    }
  });

  it("is empty for a project with no audio, no take and no video", () => {
    expect(
      buildSyncFileList(snapshot({ lines: [{ id: 1 }], assets: [{ id: 2, type: "IMAGE" }] }), env),
    ).toEqual([]);
  });
});

// The mixing workshop's records and their requests: a project's studio data, its sequences,
// its voice recordings, and the token for the service's file downloads.
import { apiClient } from "./client.ts";

export type LineStatus =
  "PENDING" | "IN_PROGRESS" | "COMPLETED" | "APPROVED" | "QC_VERIFIED" | "REJECTED";
export type RecordingStatus = "PENDING" | "RECORDED" | "PENDING_MIX" | "COMPLETED" | "REJECTED";

export interface StudioCharacter {
  id: number;
  name?: string | null;
  [field: string]: unknown;
}

export interface StudioLine {
  id: number;
  key?: string | null;
  status?: LineStatus | string | null;
  recordingStatus?: RecordingStatus | string | null;
  characterId?: number | null;
  character?: StudioCharacter | null;
  sequenceId?: number | null;
  parentNode?: string | null;
  videoGroupId?: number | null;
  videoTimecodeId?: number | null;
  videoStartTime?: number | null;
  originalVoiceReferenceAssetId?: number | null;
  vocalRefAssetId?: number | null;
  backingAssetId?: number | null;
  name?: string | null;
  [field: string]: unknown;
}

export interface StudioAsset {
  id: number;
  name?: string | null;
  type?: string | null;
  classification?: string | null;
  characterId?: number | null;
  createdAt?: string | null;
  metadata?: Record<string, unknown> | string | null;
  path?: string | null;
  url?: string | null;
  [field: string]: unknown;
}

export interface StudioVideo {
  id: number;
  name?: string | null;
  title?: string | null;
  sourceUrl?: string | null;
  [field: string]: unknown;
}

export interface StudioSequence {
  id: number;
  name?: string | null;
  title?: string | null;
  parentNodeId?: string | null;
  [field: string]: unknown;
}

export interface VoiceRecording {
  id: number;
  lineId: number;
  url?: string | { path?: string | null; [field: string]: unknown } | null;
  fileSize?: number | null;
  createdAt?: string | null;
  [field: string]: unknown;
}

export interface StudioData {
  lines: StudioLine[];
  assets: StudioAsset[];
  characters: StudioCharacter[];
  videos: StudioVideo[];
}

export interface StudioSecondaryData {
  sequences: StudioSequence[];
}

export interface WorkshopApi {
  studioData(projectId: number): Promise<StudioData>;
  secondaryData(projectId: number): Promise<StudioSecondaryData>;
  // An array of recordings, or null when the service answered something else.
  voiceRecordings(projectId: number): Promise<VoiceRecording[] | null>;
  appToken(): Promise<string | null>;
}

const listOf = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

type Get = <T = unknown>(path: string) => Promise<T>;

export function createWorkshopApi(get: Get): WorkshopApi {
  return {
    async studioData(projectId) {
      const answer =
        (await get<Record<string, unknown> | null>(
          `/projects/${encodeURIComponent(projectId)}/studio-data`,
        )) ?? {};
      return {
        lines: listOf(answer.lines),
        assets: listOf(answer.assets),
        characters: listOf(answer.characters),
        videos: listOf(answer.videos),
      };
    },
    async secondaryData(projectId) {
      const answer =
        (await get<Record<string, unknown> | null>(
          `/projects/${encodeURIComponent(projectId)}/studio-secondary-data`,
        )) ?? {};
      return { sequences: listOf(answer.sequences) };
    },
    async voiceRecordings(projectId) {
      const answer = await get<unknown>(
        `/projects/${encodeURIComponent(projectId)}/voice-recordings`,
      );
      return Array.isArray(answer) ? (answer as VoiceRecording[]) : null;
    },
    async appToken() {
      const answer = await get<{ token?: unknown } | null>("/auth/app-token");
      const token = answer?.token;
      return typeof token === "string" && token !== "" ? token : null;
    },
  };
}

export const workshopApi: WorkshopApi = createWorkshopApi((path) => apiClient.get(path));

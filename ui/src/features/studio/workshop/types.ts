// The workshop's view models, shared by the page and its panels.
import type {
  RecordingStatus,
  StudioAsset,
  StudioCharacter,
  StudioLine,
  VoiceRecording,
} from "../../../api/workshop.ts";

// One file the workspace must hold, as the sync commands take it.
export interface SyncFile {
  fileId: number;
  fileName: string;
  folderPath: string;
  fileSize: number;
  createdAt: string;
  url: string;
}

export type WorkshopAsset = StudioAsset & { folderPath: string; path: string };
export type WorkshopRecording = VoiceRecording & { folderPath: string; url: string };

export interface MixingLine extends StudioLine {
  character: StudioCharacter | null;
  originalVoiceReferenceAsset: WorkshopAsset | null;
  rawRecordings: WorkshopRecording[];
  videoUrl: string | null;
  videoSourceId: string;
}

export type MixingGroupType = "SEQUENCE" | "VIDEO_SEQUENCE" | "ASSET_GROUP" | "SINGLE";

export interface MixingLineGroup {
  id: string;
  type: MixingGroupType;
  lines: MixingLine[];
  representativeLine: MixingLine;
  characterName: string;
  status: RecordingStatus | string | null | undefined;
}

export type StatusFilter = "all" | RecordingStatus;
export type CharacterFilter = "all" | number;

export interface WorkshopPanelProps {
  projectId: number;
  groups: MixingLineGroup[];
  selectedGroup: MixingLineGroup | null;
  setSelectedGroup: (group: MixingLineGroup | null) => void;
  selectedLine: MixingLine | null;
  characters: StudioCharacter[];
  activeCharacterId: CharacterFilter;
  setActiveCharacterId: (id: CharacterFilter) => void;
  filterStatus: StatusFilter;
  setFilterStatus: (status: StatusFilter) => void;
  workspacePath: string | null;
  isSynced: boolean;
}

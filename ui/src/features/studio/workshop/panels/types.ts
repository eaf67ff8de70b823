// The workshop's records as the panels read them. The workshop page builds them (lines,
// groups and the props every panel receives); only the fields the panels use are typed.
export type RecordingStatus = "PENDING" | "RECORDED" | "PENDING_MIX" | "COMPLETED" | "REJECTED";
export type MixingGroupType = "SEQUENCE" | "VIDEO_SEQUENCE" | "ASSET_GROUP" | "SINGLE";

export interface StudioCharacter {
  id: number;
  name: string;
  [key: string]: unknown;
}

export interface VoiceRecording {
  id: number;
  lineId?: number;
  url: string;
  createdAt?: string | null;
  uploadedBy?: { username?: string | null } | null;
  folderPath?: string;
  [key: string]: unknown;
}

export interface RevisionReport {
  description?: string | null;
  [key: string]: unknown;
}

export interface MixingLine {
  id: number;
  key?: string | null;
  status?: string;
  recordingStatus?: string;
  characterId?: number | null;
  character?: { id?: number; name?: string | null } | null;
  translatedText?: string | null;
  originalText?: string | null;
  videoStartTime?: number | string | null;
  videoEndTime?: number | string | null;
  revisionReports?: RevisionReport[] | null;
  sourceAsset?: { name?: string | null } | null;
  videoSourceId?: string | null;
  videoUrl?: string | null;
  parentNode?: string | null;
  sequenceId?: number | null;
  originalVoiceReferenceAssetId?: number | null;
  originalVoiceReferenceAsset?: { name?: string | null; path?: string | null } | null;
  rawRecordings?: VoiceRecording[] | null;
  [key: string]: unknown;
}

export interface MixingLineGroup {
  id: string;
  type: MixingGroupType;
  lines: MixingLine[];
  representativeLine: MixingLine;
  characterName: string;
  status: string | undefined;
}

export interface WorkshopPanelProps {
  projectId: number | string;
  groups: MixingLineGroup[];
  selectedGroup: MixingLineGroup | null;
  setSelectedGroup: (group: MixingLineGroup | null) => void;
  selectedLine: MixingLine | null;
  characters: StudioCharacter[];
  activeCharacterId: number | string;
  setActiveCharacterId: (id: number | string) => void;
  filterStatus: string;
  setFilterStatus: (status: string) => void;
  workspacePath: string | null;
  isSynced: boolean;
}

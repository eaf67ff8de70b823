// The workspace name of a recorded take: sortable by the line's start time, readable by its
// character and key, unique by line, recording and take number.
import type { StudioCharacter, StudioLine, VoiceRecording } from "../../../api/workshop.ts";
import { safeSegment, sanitiseName } from "./folders.ts";

export function rawRecordingFileName(
  line: StudioLine,
  recording: VoiceRecording,
  take: number,
  characters: StudioCharacter[],
): string {
  const start =
    typeof line.videoStartTime === "number" && Number.isFinite(line.videoStartTime)
      ? `${String(Math.max(0, Math.floor(line.videoStartTime))).padStart(5, "0")}_`
      : "";
  const characterName =
    characters.find((c) => c.id === line.characterId)?.name || line.character?.name || "Unknown";
  const key = line.key || `Line_${line.id}`;
  // The key comes from the service: it must not make the name a path.
  return safeSegment(
    `${start}${sanitiseName(characterName)}_${key}_L${line.id}_R${recording.id}_Take${take}.wav`,
  );
}

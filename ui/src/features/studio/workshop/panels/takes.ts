import type { MixingLine, VoiceRecording } from "./types.ts";

export interface TakeRow {
  recording: VoiceRecording;
  number: number;
  lineName: string;
  characterName: string;
}

const time = (r: VoiceRecording) => {
  const t = r.createdAt ? Date.parse(r.createdAt) : NaN;
  return Number.isNaN(t) ? 0 : t;
};

// Newest first; the newest has the highest take number.
export function takeRows(line: MixingLine): TakeRow[] {
  const recordings = [...(line.rawRecordings ?? [])].sort((a, b) => time(b) - time(a));
  const lineName = line.translatedText ? line.translatedText.slice(0, 30) : (line.key ?? "");
  const characterName = line.character?.name || "Bilinmeyen";
  return recordings.map((recording, i) => ({
    recording,
    number: recordings.length - i,
    lineName,
    characterName,
  }));
}

import { cdnUrl } from "../../../../../api/media.ts";
import type { MixerTake } from "../../audio/mixerModel.ts";
import type { MixingLine, MixingLineGroup } from "../types.ts";

export function takesForGroup(group: MixingLineGroup | null): MixerTake[] {
  if (!group) return [];
  const out: MixerTake[] = [];
  for (const line of group.lines) {
    for (const r of line.rawRecordings ?? []) {
      out.push({
        id: r.id,
        url: cdnUrl(r.url),
        lineId: line.id,
        lineName: `Line ${line.id}`,
        characterName: line.character?.name || "Unknown",
        characterId: line.characterId ?? null,
        uploadedBy: r.uploadedBy?.username || "User",
        duration: 0,
      });
    }
  }
  return out;
}

export function referenceStemUrl(line: MixingLine | null): string | null {
  const path = line?.originalVoiceReferenceAsset?.path;
  return path ? cdnUrl(path) : null;
}

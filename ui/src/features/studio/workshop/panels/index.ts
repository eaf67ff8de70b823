// The workshop's panels. Each accepts the workshop's panel props as they are.
import type { ComponentType } from "react";
import type { WorkshopPanelProps } from "./types.ts";
import { MixingLineList } from "./MixingLineList.tsx";
import { VideoReferencePanel } from "./VideoReferencePanel.tsx";
import { ReferenceAudioPanel } from "./ReferenceAudioPanel.tsx";
import { RecordedTakesPanel } from "./RecordedTakesPanel.tsx";
import { MultitrackMixer } from "./mixer/MultitrackMixer.tsx";

// Panel id → component, for the workshop's registry.
export const WORKSHOP_PANELS: Record<string, ComponentType<WorkshopPanelProps>> = {
  MIKSAJ_REPLIK_LISTESI: MixingLineList,
  VIDEO_OYNATICI: VideoReferencePanel,
  REFERANS_SES: ReferenceAudioPanel,
  KAYITLI_SES: RecordedTakesPanel,
  MIKSAJ_ARACLARI: MultitrackMixer,
};

export {
  MixingLineList,
  VideoReferencePanel,
  ReferenceAudioPanel,
  RecordedTakesPanel,
  MultitrackMixer,
};
export { KavrinVideoPlayer } from "./KavrinVideoPlayer.tsx";
export { YouTubeIframePlayer } from "./YouTubeIframePlayer.tsx";
export { AdrTimeline } from "./AdrTimeline.tsx";
export { AutoGrowTextarea } from "./AutoGrowTextarea.tsx";
export { youTubeIdFromUrl, YT_PLAYER_STATE } from "./youtube.ts";
export type { WorkshopPanelProps, MixingLine, MixingLineGroup } from "./types.ts";

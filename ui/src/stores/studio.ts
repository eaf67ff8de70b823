import { create, type StoreApi, type UseBoundStore } from "zustand";
import {
  workshopApi,
  type StudioAsset,
  type StudioCharacter,
  type StudioLine,
  type StudioSequence,
  type StudioVideo,
  type VoiceRecording,
  type WorkshopApi,
} from "../api/workshop.ts";

// The team studio's page-wide state: whether the mixing workshop is showing (the frame then
// shows no header) and the studio data of the project the workshop has open.
export interface StudioState {
  projectId: number | null;
  isLoading: boolean;
  isStudioReady: boolean;
  // Why the last load failed, for the start screen; null while loading or loaded.
  loadError: string | null;
  allLines: StudioLine[];
  allAssets: StudioAsset[];
  allCharacters: StudioCharacter[];
  allVideos: StudioVideo[];
  allSequences: StudioSequence[];
  allRecordings: Record<number, VoiceRecording[]>;
  isWorkshopMode: boolean;
  initStudio: (projectId: number) => Promise<void>;
  fetchRecordings: (projectId: number) => Promise<void>;
  setWorkshopMode: (on: boolean) => void;
  updateLineInStore: (lineId: number, patch: Partial<StudioLine>) => void;
}

export function groupRecordingsByLine(list: VoiceRecording[]): Record<number, VoiceRecording[]> {
  const out: Record<number, VoiceRecording[]> = {};
  for (const recording of list) (out[recording.lineId] ??= []).push(recording);
  return out;
}

export function createStudioStore(api: WorkshopApi): UseBoundStore<StoreApi<StudioState>> {
  return create<StudioState>((set, get) => ({
    projectId: null,
    isLoading: false,
    isStudioReady: false,
    loadError: null,
    allLines: [],
    allAssets: [],
    allCharacters: [],
    allVideos: [],
    allSequences: [],
    allRecordings: {},
    isWorkshopMode: false,

    async initStudio(projectId) {
      const state = get();
      if (state.projectId === projectId && state.isStudioReady) {
        // The data stays; takes recorded since the last open are fetched anew.
        void get().fetchRecordings(projectId);
        return;
      }
      set({ projectId, isLoading: true, isStudioReady: false, loadError: null });
      // Another project opened meanwhile: this answer is not for the page any more.
      const current = () => get().projectId === projectId;
      try {
        const data = await api.studioData(projectId);
        const secondary = await api.secondaryData(projectId);
        if (!current()) return;
        set({
          allLines: data.lines,
          allAssets: data.assets,
          allCharacters: data.characters,
          allVideos: data.videos,
          allSequences: secondary.sequences,
          allRecordings: {},
          isLoading: false,
          isStudioReady: true,
        });
      } catch (e) {
        console.error("[initStudio] Failed:", e);
        const reason = e instanceof Error ? e.message : String(e);
        if (current())
          set({ isLoading: false, loadError: reason || "Bilinmeyen bir hata oluştu." });
        return;
      }
      void get().fetchRecordings(projectId);
    },

    async fetchRecordings(projectId) {
      try {
        const list = await api.voiceRecordings(projectId);
        if (list === null || get().projectId !== projectId) return;
        set({ allRecordings: groupRecordingsByLine(list) });
      } catch (e) {
        console.error("[fetchRecordings] Failed:", e);
      }
    },

    setWorkshopMode: (on) => set({ isWorkshopMode: on }),

    updateLineInStore: (lineId, patch) =>
      set({
        allLines: get().allLines.map((line) => (line.id === lineId ? { ...line, ...patch } : line)),
      }),
  }));
}

export const useStudioStore = createStudioStore(workshopApi);

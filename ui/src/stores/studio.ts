import { create } from "zustand";

// The team studio's page-wide state. The frame reads only whether the mixing workshop is
// showing (then it shows no header).
interface StudioState {
  isWorkshopMode: boolean;
  setWorkshopMode: (on: boolean) => void;
}

export const useStudioStore = create<StudioState>((set) => ({
  isWorkshopMode: false,
  setWorkshopMode: (on) => set({ isWorkshopMode: on }),
}));

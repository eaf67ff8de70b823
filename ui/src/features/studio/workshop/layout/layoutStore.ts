import { create } from "zustand";
import * as ops from "./layoutOps.ts";
import type { Layout, PoppedOutPanelInfo, ZoneId } from "./layoutOps.ts";

export interface WorkshopLayoutState {
  layout: Layout;
  poppedOutPanels: PoppedOutPanelInfo[];
  draggedPanel: string | null;
  mobileActivePanel: string;
  setLayout: (layout: Layout) => void;
  setDraggedPanel: (panelId: string | null) => void;
  setMobileActivePanel: (panelId: string) => void;
  dockPanel: (panelId: string, zone: ZoneId) => void;
  setActivePanel: (zone: string, panelId: string) => void;
  popOutPanel: (panelId: string) => void;
  dockPoppedOutPanel: (panelId: string) => void;
  dockAllPoppedOutPanels: () => void;
  resizeZone: (zone: ZoneId, size: number) => void;
}

export const useWorkshopLayoutStore = create<WorkshopLayoutState>((set, get) => ({
  layout: ops.emptyLayout(),
  poppedOutPanels: [],
  draggedPanel: null,
  mobileActivePanel: "VIDEO_OYNATICI",
  // A new layout names every panel's zone: no panel stays recorded as popped out.
  setLayout: (layout) => set({ layout: structuredClone(layout), poppedOutPanels: [] }),
  setDraggedPanel: (draggedPanel) => set({ draggedPanel }),
  setMobileActivePanel: (mobileActivePanel) => set({ mobileActivePanel }),
  dockPanel: (panelId, zone) => set({ layout: ops.dockPanel(get().layout, panelId, zone) }),
  setActivePanel: (zone, panelId) =>
    set({ layout: ops.setActivePanel(get().layout, zone, panelId) }),
  popOutPanel: (panelId) => {
    const { layout, popped } = ops.popOutPanel(get().layout, get().poppedOutPanels, panelId);
    set({ layout, poppedOutPanels: popped });
  },
  dockPoppedOutPanel: (panelId) => {
    const { layout, popped } = ops.dockPoppedOutPanel(get().layout, get().poppedOutPanels, panelId);
    set({ layout, poppedOutPanels: popped });
  },
  dockAllPoppedOutPanels: () => {
    for (const { panelId } of get().poppedOutPanels) get().dockPoppedOutPanel(panelId);
  },
  resizeZone: (zone, size) => set({ layout: ops.resizeZone(get().layout, zone, size) }),
}));

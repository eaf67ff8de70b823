// What the workspace layouts take: the panels by id, their titles and the props they all get.
import type { ComponentType } from "react";

export type PanelMap<P> = Record<string, ComponentType<P>>;

export interface DockableWorkspaceProps<P extends object> {
  panelMap: PanelMap<P>;
  panelTitles: Record<string, string>;
  panelProps: P;
}

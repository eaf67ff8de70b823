import {
  BarChart3,
  FolderKanban,
  HardDrive,
  LayoutDashboard,
  Settings,
  Users,
  type LucideIcon,
} from "lucide-react";
import type { StudioSection } from "./studio.ts";

export interface StudioNavLink {
  id: StudioSection;
  label: string;
  icon: LucideIcon;
}

export const navLinks: StudioNavLink[] = [
  { id: "dashboard", label: "Stüdyo", icon: LayoutDashboard },
  { id: "analytics", label: "Analitik", icon: BarChart3 },
  { id: "projects", label: "Projeler", icon: FolderKanban },
  { id: "members", label: "Ekip Üyeleri", icon: Users },
  { id: "storage", label: "Depolama", icon: HardDrive },
  { id: "settings", label: "Ayarlar", icon: Settings },
];

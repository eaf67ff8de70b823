// What the download modal works out for one install: the project tabs, the target version,
// the credits text of the marker file and the install request.
import { serviceSiteUrl } from "../../api/config.ts";
import type {
  GameDetectedPayload,
  InstallFilters,
  InstallPayload,
  InstallUrls,
  InventoryFile,
} from "../../platform/index.ts";
import { type ContentDetail, type ContentVersion, listOf } from "../../api/contents.ts";
import type { LocalizationProject, ProjectAssignment } from "../../api/projects.ts";

export type {
  GameDetectedPayload,
  InstallFilters,
  InstallPayload,
  InstallUrls,
  InventoryFile,
} from "../../platform/index.ts";
import { formatDate, formatTime } from "../../lib/format.ts";

export const ALL_FILTERS: InstallFilters = { text: true, audio: true, art: true };

export interface InstallSyncManifest {
  urls: InstallUrls;
  inventory?: InventoryFile[] | null;
  serverTime: string;
}

export const versionById = (content: Pick<ContentDetail, "versions">, id: number) =>
  listOf(content.versions).find((v) => v.id === id);

export function activeProjectOf(
  content: Pick<ContentDetail, "versions">,
  projects: LocalizationProject[],
  targetVersionId: number,
  tabIndex: number,
): LocalizationProject | undefined {
  const own = targetVersionId ? listOf(versionById(content, targetVersionId)?.projects) : [];
  return own[0] ?? projects[tabIndex];
}

// Versions the install panel offers, highest id first: the project's base version and every
// version a hotfix targets. The chosen target is always among them, so the list never shows a
// value that is not one of its entries.
export function availableVersionsOf(
  content: Pick<ContentDetail, "versions">,
  project: LocalizationProject | undefined,
  targetVersionId: number,
): ContentVersion[] {
  const ids = new Set<number>([targetVersionId]);
  if (project?.contentVersionId !== undefined) ids.add(project.contentVersionId);
  for (const h of listOf(project?.hotfixes)) ids.add(h.targetVersionId);
  return listOf(content.versions)
    .filter((v) => ids.has(v.id))
    .sort((a, b) => b.id - a.id);
}

export const isManualPackaging = (project: LocalizationProject | undefined): boolean =>
  project?.contentVersion?.repackRecipe?.packagingType === "MANUAL" ||
  project?.repackRecipe?.packagingType === "MANUAL";

// 05.01.2025 in Istanbul time; empty for a missing or unreadable date.
export const turkishDate = (value: string | null | undefined): string => formatDate(value);

// 05.01.2025 07:08:09
export function turkishDateTime(value: string | null | undefined): string {
  const date = formatDate(value);
  return date ? `${date} ${formatTime(value)}` : "";
}

const CREW_ROLES: [string, string][] = [
  ["TRANSLATOR", "Çevirmenler"],
  ["AUDIO_ENGINEER", "Ses Mühendisleri"],
  ["QA_TESTER", "Test / QA"],
  ["EDITOR", "Editörler"],
  ["ARTIST", "Sanatçılar"],
  ["DEVELOPER", "Geliştiriciler"],
  ["CURATOR", "Küratörler"],
];

const orText = (...values: Array<string | null | undefined>) =>
  values.find((v): v is string => typeof v === "string" && v !== "");

function voiceLine(a: ProjectAssignment): string {
  const character = orText(a.character?.name) ?? "Bilinmiyor";
  const who = orText(a.user?.name, a.user?.username) ?? "Bilinmiyor";
  const handle = orText(a.user?.username) ?? "bilinmiyor";
  return `- ${character}: ${who} (@${handle})`;
}

function crewLines(assignments: ProjectAssignment[]): string[] {
  const lines: string[] = [];
  for (const [role, label] of CREW_ROLES) {
    const names = assignments
      .filter((a) => a.role === role)
      .map((a) => orText(a.user?.name, a.user?.username))
      .filter((n): n is string => n !== undefined);
    if (names.length > 0) lines.push(`- ${label}: ${names.join(", ")}`);
  }
  return lines;
}

const orNone = (lines: string[]) => (lines.length > 0 ? lines : ["- Veri bulunamadı"]);

export function teamInfoText(
  content: Pick<ContentDetail, "title">,
  project: LocalizationProject,
  siteUrl: string = serviceSiteUrl,
): string {
  const team = project.team;
  const pkg = listOf(project.packages)[0];
  const assignments = listOf(project.assignments);
  const equals = "=".repeat(58);
  const dashes = "-".repeat(58);
  return [
    equals,
    " ".repeat(20) + "KAVRIN PROJECT",
    equals,
    "Dikkat! Bu dosyayı değiştirmeyin veya silmeyin aksi taktirde Kavrin uygulaması otomatik olarak kaldırma özelliği çalışmayacaktır.",
    `Oyun: ${content.title}`,
    `Proje: ${project.name ?? ""}`,
    `Versiyon: ${orText(pkg?.version) ?? "1.0"}`,
    `Yayınlanma Tarihi: ${turkishDate(pkg?.createdAt) || "Bilinmiyor"}`,
    "",
    dashes,
    `EKİP: ${team?.name ?? ""}`,
    `"${team?.motto ?? ""}"`,
    `Profil: ${siteUrl}/teams/${team?.slug ?? ""}`,
    dashes,
    "",
    "SESLENDİRME KADROSU",
    "-".repeat(19),
    ...orNone(assignments.filter((a) => a.role === "VOICE_ACTOR").map(voiceLine)),
    "",
    "YERELLEŞTİRME VE TEKNİK EKİP",
    "-".repeat(28),
    ...orNone(crewLines(assignments)),
    "",
    equals,
    "Bu mod KAVRIN platformu kullanılarak üretilmiştir.",
    '"Sanatını teknolojiyle yücelt."',
    `Daha fazla mod ve detay için: ${siteUrl}`,
    equals,
  ].join("\n");
}

export interface PayloadInput {
  content: Pick<ContentDetail, "title" | "versions">;
  project: LocalizationProject;
  manifest: InstallSyncManifest;
  gameExePath: string;
  targetVersionId: number;
  filters: InstallFilters;
  isManual: boolean;
  siteUrl?: string;
}

export function installPayload(input: PayloadInput): InstallPayload {
  const { manifest, targetVersionId } = input;
  return {
    urls: manifest.urls,
    inventory: listOf(manifest.inventory).map((item) => ({
      ...item,
      type: item.type ? item.type : "UNKNOWN",
    })),
    filters: input.isManual ? { ...ALL_FILTERS } : input.filters,
    gameExePath: input.gameExePath,
    modType: "FULL_TR",
    teamInfo: teamInfoText(input.content, input.project, input.siteUrl),
    versionName: orText(versionById(input.content, targetVersionId)?.name) ?? "Bilinmiyor",
    versionId: targetVersionId,
    serverTime: manifest.serverTime,
    isManual: input.isManual,
  };
}

export const syncManifestPath = (projectId: number, target: number, current: number) =>
  `/packaging/sync-manifest?p=${encodeURIComponent(projectId)}&v=${encodeURIComponent(target)}&current=${encodeURIComponent(current)}`;

// A path picked by hand: its last part after either separator names the game.
export function pickedGame(path: string): GameDetectedPayload {
  const name = path.split(/[\\/]/).pop() ?? "";
  return { name: name || "Unknown Game", path, pid: 0 };
}

// Windows executables (games under Wine), and this platform's: a Linux game is usually a file
// without extension or a launcher script, so the native dialog also shows every file with the
// run bit (`executable`).
export const EXECUTABLE_FILTER = {
  name: "Executable",
  extensions: ["exe", "x86_64", "x86", "sh", "AppImage", "bin"],
  executable: true,
};

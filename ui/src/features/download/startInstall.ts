// The interface's part of the install road, from the confirmed game to `download_and_install`.
// Effects come in through `deps`, so tests drive the bridge, the service and the clock.
import type { Invoke } from "../../platform/index.ts";
import {
  installPayload,
  syncManifestPath,
  type GameDetectedPayload,
  type InstallFilters,
  type InstallSyncManifest,
} from "./install.ts";
import type { ContentDetail } from "../../api/contents.ts";
import type { LocalizationProject } from "../../api/projects.ts";

export interface StartInstallDeps {
  invoke: Invoke;
  get: <T>(path: string) => Promise<T>;
  alert: (message: string) => void;
  wait: (ms: number) => Promise<void>;
  siteUrl?: string;
}

export interface StartInstallContext {
  content: Pick<ContentDetail, "slug" | "title" | "versions">;
  project: LocalizationProject | undefined;
  isInstalling: boolean;
  isManualPackaging: boolean;
  selectedTargetVersionId: number;
  filterState: InstallFilters;
  // Takes the waiting game (null when none) and ends the search and the prompt.
  takeWaitingGame: () => GameDetectedPayload | null;
  onSavedPath: (path: string) => void;
  // Sets the install flag and opens the console; resolves once its subscriptions are held.
  onStarting: (manifest: InstallSyncManifest) => Promise<void>;
  // A failed start: no search, no waiting game, no install, console closed.
  onFailed: () => void;
  readInstalled: (path: string) => void;
}

export interface StartInstallArgs {
  path?: string;
  target?: number;
  filters?: InstallFilters;
}

export type StartOutcome = "stopped" | "started" | "failed";

export function failureText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  if (e && typeof e === "object" && typeof (e as { message?: unknown }).message === "string")
    return (e as { message: string }).message;
  return JSON.stringify(e);
}

export async function startInstall(
  ctx: StartInstallContext,
  deps: StartInstallDeps,
  args: StartInstallArgs = {},
): Promise<StartOutcome> {
  const game = ctx.takeWaitingGame();
  const target = args.target ?? ctx.selectedTargetVersionId;
  if ((!args.path && !game) || !target || ctx.isInstalling || !ctx.project) return "stopped";
  const project = ctx.project;

  let exe = "";
  try {
    if (args.path) exe = args.path;
    else if (game!.pid !== 0) exe = await deps.invoke("confirm_game_process", { pid: game!.pid });
    else exe = game!.path;

    await deps.invoke("save_game_path", { slug: ctx.content.slug, path: exe });
    ctx.onSavedPath(exe);

    let installed = 0;
    try {
      const info = await deps.invoke("get_manifest_info", {
        gameExePath: exe,
        modType: "FULL_TR",
      });
      installed = info?.version_id ?? 0;
      if (info && info.version_id !== target)
        console.log(`Sürüm güncelleniyor: ${info.version_name} -> Hedef ID: ${target}`);
    } catch {
      console.log(
        "Daha önce yüklü mod bulunamadı veya kontrol edilemedi, temiz kurulum yapılıyor.",
      );
      installed = 0;
    }

    const manifest = await deps.get<InstallSyncManifest>(
      syncManifestPath(project.id, target, installed),
    );
    await ctx.onStarting(manifest);

    const payload = installPayload({
      content: ctx.content,
      project,
      manifest,
      gameExePath: exe,
      targetVersionId: target,
      filters: args.filters ?? ctx.filterState,
      isManual: ctx.isManualPackaging,
      siteUrl: deps.siteUrl,
    });
    await deps.invoke("download_and_install", { payload });
  } catch (e) {
    console.error("Failed to start installation:", e);
    deps.alert(`Kurulum başlatılamadı: ${failureText(e)}`);
    ctx.onFailed();
    return "failed";
  }
  void deps.wait(5000).then(() => ctx.readInstalled(exe));
  return "started";
}

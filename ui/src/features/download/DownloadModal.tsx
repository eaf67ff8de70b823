import clsx from "clsx";
import { AnimatePresence, motion } from "motion/react";
import { Gamepad2, Loader2, Search } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { apiPath } from "../../api/client.ts";
import { apiBaseUrl, serviceSiteUrl } from "../../api/config.ts";
import type { AppTab } from "../../lib/navigation.ts";
import { pageDownloadDeps, type DownloadDeps } from "./deps.ts";
import {
  ALL_FILTERS,
  EXECUTABLE_FILTER,
  activeProjectOf,
  availableVersionsOf,
  isManualPackaging as manualOf,
  pickedGame,
  versionById,
  type GameDetectedPayload,
  type InstallFilters,
} from "./install.ts";
import { InstallConsoleHost } from "./InstallProgressModal.tsx";
import type { PatchType } from "./cookConsole.ts";
import { useCookConsole } from "./cookConsoleStore.ts";
import { KitchenCookModal } from "./KitchenCookModal.tsx";
import { HotfixEnginePanel, VersionBuildPanel } from "./KitchenPanels.tsx";
import { showKitchenPanels } from "./kitchenPanels.ts";
import { useInstallConsole } from "./installConsoleStore.ts";
import { InstallPanel } from "./InstallPanel.tsx";
import {
  CastPanel,
  CommunityPlaceholder,
  DownloadModalFooter,
  DownloadModalHeader,
  ProjectMediaPanel,
  ProjectStatsPanel,
} from "./ModalSections.tsx";
import { ProposalForm, type UserTeam } from "./ProposalForm.tsx";
import { startInstall as runStartInstall, type StartInstallArgs } from "./startInstall.ts";
import {
  type ContentDetail,
  downloadableProjects as projectsOf,
  listOf,
} from "../../api/contents.ts";
import type { ProjectStats } from "../../api/projects.ts";

export interface DownloadModalProps {
  isOpen: boolean;
  onClose: () => void;
  content: ContentDetail;
  onNavigate: (tab: AppTab) => void;
  isLoggedIn: boolean;
  onStatusChange: () => void;
  deps?: DownloadDeps;
}

const ZERO_STATS: ProjectStats = {
  translatedLines: 0,
  totalLines: 0,
  recordedLines: 0,
  recordableLines: 0,
  mixedLines: 0,
};
const ADMIN_ROLES = ["ADMIN", "SUPER_ADMIN", "OBSERVER"];

interface ProfileAnswer {
  teamMemberships?: { team?: UserTeam }[];
}

export function GameSearchOverlay({
  onPick,
  onCancel,
}: {
  onPick: () => void;
  onCancel: () => void;
}) {
  return (
    // Over the body and footer, never the header with its close button; it scrolls on a short
    // window instead of cutting its buttons off.
    <div
      data-testid="game-search"
      className="absolute inset-0 z-20 flex flex-col overflow-y-auto bg-black/85 p-4 text-center backdrop-blur"
    >
      <div className="m-auto flex flex-col items-center gap-3">
        <Search className="animate-pulse text-kavrin-purple-bright" size={48} />
        <h3 className="text-2xl font-black tracking-widest text-white">OYUN ARANIYOR...</h3>
        <p className="text-sm text-zinc-300">Lütfen kurulum yapmak istediğiniz oyunu başlatın.</p>
        <p className="text-xs text-zinc-500">Kavrin oyunu otomatik olarak algılayacaktır.</p>
        <div className="my-2 flex w-48 items-center gap-3 text-xs text-zinc-500">
          <span className="h-px flex-1 bg-white/10" />
          veya
          <span className="h-px flex-1 bg-white/10" />
        </div>
        <button
          type="button"
          onClick={onPick}
          className="rounded-lg bg-white/10 px-5 py-2 text-sm font-bold text-white"
        >
          Oyunu Manuel Seç
        </button>
        <button type="button" onClick={onCancel} className="text-xs text-zinc-400">
          İptal Et
        </button>
      </div>
    </div>
  );
}

export function GameDetectedPrompt({
  game,
  onNo,
  onYes,
}: {
  game: GameDetectedPayload;
  onNo: () => void;
  onYes: () => void;
}) {
  return (
    <div
      role="alertdialog"
      aria-label="Oyun Algılandı!"
      className="fixed inset-0 z-[300] flex items-center justify-center bg-black/90 p-4"
    >
      <div className="max-h-full w-full max-w-md overflow-y-auto rounded-2xl border border-kavrin-purple-bright/40 bg-zinc-950 p-6 text-center">
        <Gamepad2 className="mx-auto text-kavrin-purple-bright" size={40} />
        <h3 className="mt-3 text-xl font-black text-white">Oyun Algılandı!</h3>
        <p className="mt-2 font-bold text-zinc-200">{game.name}</p>
        <p className="mt-1 break-all font-mono text-[11px] text-zinc-500">{game.path}</p>
        <div className="mt-5 flex gap-3">
          <button
            type="button"
            onClick={onNo}
            className="flex-1 rounded-lg bg-white/10 py-2 text-sm text-zinc-200"
          >
            Hayır, Bu Değil
          </button>
          <button
            type="button"
            onClick={onYes}
            className="flex-1 rounded-lg bg-kavrin-purple-bright py-2 text-sm font-bold text-white"
          >
            Evet, Kur
          </button>
        </div>
      </div>
    </div>
  );
}

export function DownloadModal(props: DownloadModalProps) {
  const { isOpen, onClose, content, onNavigate, isLoggedIn, onStatusChange } = props;
  const deps = props.deps ?? pageDownloadDeps;

  const [isAdmin, setIsAdmin] = useState(false);
  const [userTeams, setUserTeams] = useState<UserTeam[]>([]);
  const [isLoading, setIsLoading] = useState(true);
  const [activeTabIndex, setActiveTabIndex] = useState(0);
  const [isCreating, setIsCreating] = useState(false);
  const [selectedTargetVersionId, setSelectedTargetVersionId] = useState(0);
  const [savedPath, setSavedPath] = useState<string | null>(null);
  const [currentPath, setCurrentPath] = useState<string | null>(null);
  const [installedModTypes, setInstalledModTypes] = useState<string[]>([]);
  const [filterState, setFilterState] = useState<InstallFilters>(ALL_FILTERS);
  const [isSearching, setIsSearching] = useState(false);
  const [detectedGame, setDetectedGame] = useState<GameDetectedPayload | null>(null);
  const [isInstalling, setIsInstalling] = useState(false);
  const [isFavorite, setIsFavorite] = useState(false);
  const [isSaved, setIsSaved] = useState(false);
  const [openings, setOpenings] = useState(0);
  const [cook, setCook] = useState<{
    open: boolean;
    versionId: number;
    versionName: string;
    patchType: PatchType;
  }>({ open: false, versionId: 0, versionName: "", patchType: "MANDATORY_FIX" });
  const cookRunning = useCookConsole((s) => s.running);
  const cookJobVersion = useCookConsole((s) => s.target?.targetVersionId ?? null);

  const projects = useMemo(() => projectsOf(content), [content]);
  const activeProject = activeProjectOf(content, projects, selectedTargetVersionId, activeTabIndex);
  const availableVersions = availableVersionsOf(content, activeProject, selectedTargetVersionId);
  const isManualPackaging = manualOf(activeProject);
  const isTeamMember =
    isLoggedIn &&
    userTeams.length > 0 &&
    activeProject?.teamId !== undefined &&
    userTeams.some((t) => t.id === activeProject.teamId);

  // Event handlers and timers see the latest values through these.
  const live = useRef({ detectedGame, isInstalling, currentPath, onStatusChange });
  live.current = { detectedGame, isInstalling, currentPath, onStatusChange };

  const readInstalled = useCallback(
    async (path: string) => {
      try {
        const types = await deps.invoke("check_installed_mods", { gameExePath: path });
        setInstalledModTypes((held) =>
          JSON.stringify(held) === JSON.stringify(types) ? held : listOf(types),
        );
      } catch (e) {
        console.error("Failed to check installed mods:", e);
      }
    },
    [deps],
  );

  // Each opening: sign-in state and the saved game.
  useEffect(() => {
    if (!isOpen) return;
    setOpenings((n) => n + 1);
    let current = true;
    setIsLoading(true);
    (async () => {
      try {
        const session = await deps.session();
        // Each reply decides anew: a reply without a role is no administrator.
        const role = session?.user?.role;
        if (current) setIsAdmin(typeof role === "string" && ADMIN_ROLES.includes(role));
        const username = session?.user?.username;
        if (typeof username === "string" && username) {
          const profile = await deps.get<ProfileAnswer>(apiPath`/profile/${username}`);
          const teams = listOf(profile?.teamMemberships)
            .map((m) => m.team)
            .filter((t): t is UserTeam => Boolean(t));
          if (current) setUserTeams(teams);
        } else if (current) {
          setUserTeams([]);
        }
      } catch (e) {
        console.error("Failed to fetch user teams:", e);
      } finally {
        if (current) setIsLoading(false);
      }
    })();
    if (content.slug) {
      deps
        .invoke("get_saved_game_path", { slug: content.slug })
        .then((path) => {
          if (!current || !path) return;
          setSavedPath(path);
          setCurrentPath(path);
          void readInstalled(path);
        })
        .catch((e) => console.error("Failed to load saved path:", e));
    }
    return () => {
      current = false;
    };
  }, [isOpen, content.slug, deps, readInstalled]);

  useEffect(() => {
    if (isOpen && selectedTargetVersionId === 0 && listOf(content.versions).length > 0)
      setSelectedTargetVersionId(Math.max(...listOf(content.versions).map((v) => v.id)));
  }, [isOpen, selectedTargetVersionId, content.versions]);

  useEffect(() => {
    if (isOpen && projects.length === 0) setIsCreating(true);
  }, [isOpen, projects.length]);

  // The end of any install.
  useEffect(() => {
    const sub = deps.listen("packer-finished", (e) => {
      setIsInstalling(false);
      if (e.payload === 0) {
        const path = live.current.currentPath;
        if (path) void readInstalled(path);
        live.current.onStatusChange();
      }
    });
    return () => sub.unlisten();
  }, [deps, readInstalled]);

  // Detection and window handling: a new cycle whenever the search, the waiting game or the
  // install changes.
  useEffect(() => {
    const w = deps.window;
    let ended = false;
    let stopRepeat: (() => void) | null = null;
    const toFront = async () => {
      await w.setFullscreen(true);
      await w.setAlwaysOnTop(true);
      await w.setFocus();
      deps.invoke("force_focus").catch((e) => console.error("force_focus failed:", e));
    };
    if (detectedGame) {
      toFront()
        .then(() => {
          if (ended) return;
          stopRepeat = deps.every(500, () => {
            w.setAlwaysOnTop(true).catch(() => {});
            w.setFocus().catch(() => {});
            deps.invoke("force_focus").catch(() => {});
          });
        })
        .catch((e) => console.error("Window operation failed:", e));
    } else {
      (async () => {
        await w.setFullscreen(false);
        await w.setAlwaysOnTop(false);
      })().catch((e) => console.error("Window operation failed:", e));
    }
    const sub = isSearching
      ? deps.listen("possible-game-detected", (e) => {
          if (ended || live.current.detectedGame || live.current.isInstalling) return;
          const game = e.payload as GameDetectedPayload;
          live.current.detectedGame = game;
          setDetectedGame(game);
          setCurrentPath(game.path);
          void readInstalled(game.path);
          toFront().catch((err) => console.error("Window operation failed:", err));
        })
      : null;
    if (isSearching)
      deps.invoke("start_game_listener").catch((e) => console.error("start_game_listener:", e));
    const idle = !isSearching && !detectedGame;
    return () => {
      ended = true;
      stopRepeat?.();
      // Ends a subscription even when the host has not confirmed it yet.
      sub?.unlisten();
      if (idle) {
        w.setFullscreen(false).catch(() => {});
        w.setAlwaysOnTop(false).catch(() => {});
      }
    };
  }, [isSearching, detectedGame, isInstalling, deps, readInstalled]);

  const consoleStore = useInstallConsole;

  const startInstall = async (args: StartInstallArgs = {}) => {
    let taken: GameDetectedPayload | null = null;
    await runStartInstall(
      {
        content,
        project: activeProject,
        // the ref, so two quick starts cannot both pass before a render
        isInstalling: live.current.isInstalling,
        isManualPackaging,
        selectedTargetVersionId,
        filterState,
        takeWaitingGame: () => {
          taken = live.current.detectedGame;
          live.current.detectedGame = null;
          setIsSearching(false);
          setDetectedGame(null);
          return taken;
        },
        onSavedPath: (p) => setSavedPath(p),
        onStarting: async (manifest) => {
          setIsInstalling(true);
          live.current.isInstalling = true;
          const target = args.target ?? selectedTargetVersionId;
          await consoleStore.getState().open(
            {
              hasPatch: listOf(manifest.urls?.versionPatches).length > 0,
              hasHotfix: listOf(manifest.urls?.hotfixes).length > 0,
              projectName: activeProject?.name || content.title,
              versionName: versionById(content, target)?.name || "v1.0",
              isManual: isManualPackaging,
            },
            deps.listen,
          );
        },
        onFailed: () => {
          setIsSearching(false);
          setDetectedGame(null);
          setIsInstalling(false);
          live.current.isInstalling = false;
          consoleStore.getState().close();
        },
        readInstalled: (p) => void readInstalled(p),
      },
      {
        invoke: deps.invoke,
        get: deps.get,
        alert: deps.alert,
        wait: deps.wait,
        siteUrl: serviceSiteUrl,
      },
      args,
    );
  };

  const onStartDownload = (filters: InstallFilters, versionId: number) => {
    if (!isLoggedIn) {
      onClose();
      onNavigate("login");
      return;
    }
    const chosen = isManualPackaging ? { ...ALL_FILTERS } : filters;
    setFilterState(chosen);
    const target = versionId || activeProject?.contentVersionId || 0;
    setSelectedTargetVersionId(target);
    if (savedPath) void startInstall({ path: savedPath, target, filters: chosen });
    else setIsSearching(true);
  };

  const pickManually = async () => {
    try {
      const chosen = await deps.openFile({ multiple: false, filters: [EXECUTABLE_FILTER] });
      const path = Array.isArray(chosen) ? chosen[0] : chosen;
      if (!path) return;
      const game = pickedGame(path);
      live.current.detectedGame = game;
      setDetectedGame(game);
      setCurrentPath(game.path);
      void readInstalled(game.path);
    } catch (e) {
      console.error("File selection failed", e);
    }
  };

  const clearSavedPath = async () => {
    try {
      await deps.invoke("remove_game_path", { slug: content.slug });
      setSavedPath(null);
      setCurrentPath(null);
      setInstalledModTypes([]);
      onStatusChange();
    } catch (e) {
      console.error("Failed to clear saved path:", e);
    }
  };

  const openCook = (versionId: number, versionName: string, patchType: PatchType) =>
    setCook({ open: true, versionId, versionName, patchType });
  const cookBusy = cook.open || cookRunning;
  // A running job keeps its own version marked, also when the console opens again.
  const cookingVersionId = cookRunning ? cookJobVersion : cook.open ? cook.versionId : null;

  const firstPackage = listOf(activeProject?.packages)[0];
  const showView = !isCreating && activeProject;
  // Only the stats panel starts over with each opening.
  const viewKey = isCreating ? "form" : `project-${activeProject?.id ?? "none"}`;

  return (
    <>
      <AnimatePresence>
        {isOpen && (
          <motion.div
            className="fixed inset-0 z-[100] flex items-center justify-center p-4"
            initial={{ opacity: 0 }}
            animate={{ opacity: 1 }}
            exit={{ opacity: 0 }}
          >
            <div
              data-testid="download-backdrop"
              className="absolute inset-0 bg-black/80 backdrop-blur-md"
              onClick={onClose}
            />
            <motion.div
              role="dialog"
              aria-label={content.title}
              initial={{ scale: 0.95, opacity: 0 }}
              animate={{ scale: 1, opacity: 1 }}
              className={clsx(
                "relative flex max-h-[95vh] w-full max-w-[1024px] flex-col overflow-hidden rounded-3xl border bg-kavrin-medium",
                isSearching
                  ? "border-kavrin-purple-bright shadow-[0_0_40px_rgba(139,78,255,0.5)]"
                  : "border-white/10",
              )}
            >
              <DownloadModalHeader
                title={content.title}
                activeProject={activeProject}
                downloadableProjects={projects}
                activeTabIndex={activeTabIndex}
                setActiveTabIndex={(i) => {
                  setActiveTabIndex(i);
                  setIsCreating(false);
                }}
                isCreating={isCreating}
                setIsCreating={setIsCreating}
                isFavorite={isFavorite}
                setIsFavorite={setIsFavorite}
                isSaved={isSaved}
                setIsSaved={setIsSaved}
                onClose={onClose}
              />
              <div className="relative flex min-h-0 flex-1 flex-col">
                {isSearching && !detectedGame && (
                  <GameSearchOverlay
                    onPick={() => void pickManually()}
                    onCancel={() => setIsSearching(false)}
                  />
                )}
                <div className="min-h-0 flex-1 overflow-y-auto">
                  {/* Each view is drawn at once: waiting for the last one's exit and fading
                      the next one in left an empty box for seconds on a slow machine. */}
                  <div key={viewKey}>
                    {isCreating ? (
                      <ProposalForm
                        content={content}
                        userTeams={userTeams}
                        isLoading={isLoading}
                        onCancel={() => setIsCreating(false)}
                        onSuccess={() => {
                          setIsCreating(false);
                          onClose();
                        }}
                        deps={deps}
                      />
                    ) : showView ? (
                      <div className="space-y-6 p-6">
                        <InstallPanel
                          project={activeProject}
                          installedModTypes={installedModTypes}
                          selectedTargetVersionId={selectedTargetVersionId}
                          availableVersions={availableVersions}
                          onVersionChange={setSelectedTargetVersionId}
                          contentVersions={listOf(content.versions)}
                          savedPath={savedPath}
                          onClearPath={() => void clearSavedPath()}
                          onStatusChange={onStatusChange}
                          isTeamMember={isTeamMember}
                          isAdmin={isAdmin}
                          isLoading={isLoading}
                          isManualPackaging={isManualPackaging}
                          onStartDownload={onStartDownload}
                          deps={deps}
                        />
                        {showKitchenPanels(isManualPackaging, isAdmin, isTeamMember) && (
                          <>
                            {cookRunning && !cook.open && (
                              <div
                                data-testid="cook-running"
                                className="flex items-center justify-between gap-3 rounded-xl border border-cyan-500/40 bg-cyan-950/30 px-4 py-3 text-sm text-cyan-100"
                              >
                                <span className="flex items-center gap-2">
                                  <Loader2 size={16} className="animate-spin" /> Bir derleme
                                  sürüyor.
                                </span>
                                <button
                                  type="button"
                                  onClick={() => setCook((c) => ({ ...c, open: true }))}
                                  className="rounded-lg bg-cyan-600 px-3 py-1.5 text-xs font-bold text-white hover:bg-cyan-500"
                                >
                                  Konsolu Aç
                                </button>
                              </div>
                            )}
                            <HotfixEnginePanel
                              content={content}
                              project={activeProject}
                              selectedTargetVersionId={selectedTargetVersionId}
                              busy={cookBusy}
                              onCook={openCook}
                              alert={deps.alert}
                            />
                            <VersionBuildPanel
                              content={content}
                              project={activeProject}
                              cookingVersionId={cookingVersionId}
                              busy={cookBusy}
                              onCook={openCook}
                            />
                          </>
                        )}
                        <ProjectStatsPanel
                          key={openings}
                          projectId={activeProject.id}
                          initialStats={activeProject.statsSnapshot?.stats ?? ZERO_STATS}
                        />
                        <ProjectMediaPanel
                          screenshots={listOf(content.screenshots)}
                          movies={listOf(content.movies)}
                        />
                        <CastPanel
                          assignments={listOf(activeProject.assignments)}
                          totalCount={activeProject._count?.assignments ?? 0}
                        />
                        <CommunityPlaceholder />
                      </div>
                    ) : null}
                  </div>
                </div>
                {showView && (
                  <DownloadModalFooter
                    team={activeProject.team}
                    version={firstPackage?.version || "1.0"}
                  />
                )}
              </div>
            </motion.div>
          </motion.div>
        )}
      </AnimatePresence>
      {isOpen && detectedGame && (
        <GameDetectedPrompt
          game={detectedGame}
          onNo={() => {
            live.current.detectedGame = null;
            setDetectedGame(null);
          }}
          onYes={() => void startInstall()}
        />
      )}
      <InstallConsoleHost />
      <KitchenCookModal
        isOpen={cook.open}
        onClose={() => setCook((c) => ({ ...c, open: false }))}
        onFinished={() => {
          setCook((c) => ({ ...c, open: false }));
          onStatusChange();
        }}
        projectId={activeProject?.id ?? 0}
        targetVersionId={cook.versionId}
        targetVersionName={cook.versionName}
        patchType={cook.patchType}
        start={{ get: deps.get, post: deps.post, invoke: deps.invoke, apiUrl: apiBaseUrl }}
        confirm={deps.confirm}
      />
    </>
  );
}

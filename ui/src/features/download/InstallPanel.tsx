import clsx from "clsx";
import { createPortal } from "react-dom";
import {
  AlertTriangle,
  Download,
  FileText,
  History,
  Image,
  Layers,
  Mic,
  Rocket,
  Trash2,
  X,
} from "lucide-react";
import { useEffect, useState } from "react";
import { Spinner } from "../../components/Spinner.tsx";
import type { ManifestInfo } from "../../platform/index.ts";
import { pageDownloadDeps, type DownloadDeps } from "./deps.ts";
import { ALL_FILTERS, type InstallFilters } from "./install.ts";
import {
  activeFilterCount,
  archiveSections,
  panelValues,
  uninstallTypes,
  type PatchHistory,
} from "./panel.ts";
import { failureText } from "./startInstall.ts";
import type { ContentVersion } from "../../api/contents.ts";
import { type LocalizationProject, checkUpdatesPath } from "../../api/projects.ts";
import { Overlay } from "../../components/Overlay.tsx";

export interface InstallPanelProps {
  project: LocalizationProject;
  installedModTypes: string[];
  selectedTargetVersionId: number;
  contentVersions: ContentVersion[];
  availableVersions: ContentVersion[];
  onVersionChange: (id: number) => void;
  savedPath: string | null;
  onClearPath: () => void;
  onStatusChange: () => void;
  isTeamMember?: boolean;
  isAdmin?: boolean;
  isLoading?: boolean;
  isManualPackaging?: boolean;
  onStartDownload: (filters: InstallFilters, versionId: number) => void;
  deps?: DownloadDeps;
}

export function VersionPickerDropdown({
  versions,
  activeVersion,
}: {
  versions: ContentVersion[];
  activeVersion: ContentVersion | undefined;
  onVersionSelect: (id: number) => void;
}) {
  if (activeVersion && versions.length > 1) return null;
  return (
    <span className="text-[11px] text-zinc-500" data-testid="version-label">
      {activeVersion?.name ?? "v1.0"}
    </span>
  );
}

const FILTER_TILES: {
  key: keyof InstallFilters;
  title: string;
  sub: string;
  tone: string;
  Icon: typeof FileText;
}[] = [
  {
    key: "text",
    title: "Metinler",
    sub: "Çeviri Dosyaları",
    tone: "border-violet-500 bg-violet-500/15 text-violet-300",
    Icon: FileText,
  },
  {
    key: "audio",
    title: "Sesler",
    sub: "Dublaj Dosyaları",
    tone: "border-amber-500 bg-amber-500/15 text-amber-300",
    Icon: Mic,
  },
  {
    key: "art",
    title: "Görseller",
    sub: "Texture & UI",
    tone: "border-cyan-500 bg-cyan-500/15 text-cyan-300",
    Icon: Image,
  },
];

// The installed package's manifest, and whether the service has a newer one for it.
function useInstalledManifest(
  deps: DownloadDeps,
  savedPath: string | null,
  installedNow: boolean,
  projectId: number,
) {
  const [manifest, setManifest] = useState<ManifestInfo | null>(null);
  const [hasUpdate, setHasUpdate] = useState(false);
  useEffect(() => {
    let current = true;
    if (!savedPath || !installedNow) {
      setManifest(null);
      setHasUpdate(false);
      return;
    }
    (async () => {
      let info: ManifestInfo | null;
      try {
        info = await deps.invoke("get_manifest_info", {
          gameExePath: savedPath,
          modType: "FULL_TR",
        });
      } catch (e) {
        console.error("Failed to read manifest:", e);
        return;
      }
      if (!current) return;
      setManifest(info);
      if (info?.installed_at && info.version_id) {
        try {
          const res = await deps.get<{ hasUpdate?: boolean }>(
            checkUpdatesPath(projectId, info.version_id, info.installed_at, deps.now()),
          );
          if (current) setHasUpdate(Boolean(res?.hasUpdate));
        } catch (e) {
          console.error("Failed to check updates", e);
        }
      }
    })();
    return () => {
      current = false;
    };
  }, [savedPath, installedNow, projectId, deps]);
  return { manifest, hasUpdate };
}

function SavedPathRow({ savedPath, onClear }: { savedPath: string; onClear: () => void }) {
  return (
    <div className="mb-4 flex items-center gap-3 rounded-xl bg-black/30 px-4 py-3">
      <div className="min-w-0 flex-1">
        <div className="text-[10px] font-bold tracking-widest text-zinc-500">
          KAYITLI OYUN KONUMU
        </div>
        <div className="truncate font-mono text-xs text-zinc-300">{savedPath}</div>
      </div>
      <button
        type="button"
        title="Konumu Temizle"
        className="rounded-lg bg-red-500/15 p-2 text-red-400"
        onClick={onClear}
      >
        <Trash2 size={16} />
      </button>
    </div>
  );
}

function FilterTiles({
  filters,
  setFilters,
}: {
  filters: InstallFilters;
  setFilters: (change: (f: InstallFilters) => InstallFilters) => void;
}) {
  return (
    <div>
      <div className="mb-2 flex justify-between text-xs text-zinc-400">
        <span>İçerik Seçimi</span>
        <span>{activeFilterCount(filters)}/3 aktif</span>
      </div>
      <div className="grid grid-cols-3 gap-3">
        {FILTER_TILES.map(({ key, title, sub, tone, Icon }) => (
          <button
            key={key}
            type="button"
            aria-pressed={filters[key]}
            className={clsx(
              "rounded-xl border p-3 text-left",
              filters[key] ? tone : "border-white/10 text-zinc-500",
            )}
            onClick={() => setFilters((f) => ({ ...f, [key]: !f[key] }))}
          >
            <Icon size={18} />
            <div className="mt-1 text-sm font-bold">{title}</div>
            <div className="text-[11px] opacity-70">{sub}</div>
          </button>
        ))}
      </div>
    </div>
  );
}

function InstallAction({
  action,
  onStart,
}: {
  action: ReturnType<typeof panelValues>["action"];
  onStart: () => void;
}) {
  return action.kind === "current" ? (
    <div className="rounded-xl border border-emerald-500/30 bg-emerald-500/10 p-4 text-emerald-300">
      <div className="font-bold">Mod Güncel</div>
      <div className="text-xs">En son yamalar kurulu • {action.versionName}</div>
    </div>
  ) : action.kind === "install" ? (
    <button
      type="button"
      className={clsx(
        "flex w-full items-center gap-4 rounded-xl p-4 text-left text-white",
        action.tone === "change"
          ? "bg-gradient-to-r from-orange-500 to-red-600"
          : action.tone === "patch"
            ? "bg-amber-500"
            : "bg-kavrin-purple-bright",
      )}
      onClick={onStart}
    >
      {action.icon === "rocket" ? (
        <Rocket />
      ) : action.icon === "warning" ? (
        <AlertTriangle />
      ) : (
        <Download />
      )}
      <div>
        <div className="font-black">{action.title}</div>
        <div className="text-[11px] opacity-80">KAVRIN ENGINE • {action.versionName}</div>
      </div>
    </button>
  ) : (
    <div className="rounded-xl border border-amber-500/30 bg-amber-500/10 p-4 text-sm text-amber-200">
      <div className="font-bold">Proje geliştirilmeye devam ediyor</div>
      <p>
        Bu proje henüz tamamlanmadığı için sadece ekip üyeleri ve yöneticiler tarafından
        yüklenebilir.
      </p>
      <p className="mt-1 text-xs">Durum: {action.status}</p>
    </div>
  );
}

export function InstallPanel(props: InstallPanelProps) {
  const { project, savedPath, installedModTypes, deps = pageDownloadDeps } = props;
  const [filters, setFilters] = useState<InstallFilters>(ALL_FILTERS);
  const [archiveOpen, setArchiveOpen] = useState(false);
  const installedNow = installedModTypes.length > 0;
  const { manifest, hasUpdate } = useInstalledManifest(deps, savedPath, installedNow, project.id);

  const v = panelValues({
    project,
    installedModTypes,
    selectedTargetVersionId: props.selectedTargetVersionId,
    contentVersions: props.contentVersions,
    installedManifest: manifest,
    hasUpdate,
    isTeamMember: props.isTeamMember ?? false,
    isAdmin: props.isAdmin ?? false,
  });
  const manual = props.isManualPackaging ?? false;
  const hasPackages = (project.packages ?? []).length > 0;

  async function uninstall() {
    if (!savedPath) return;
    const yes = await deps.ask(
      "Mod tamamen kaldırılacak ve orijinal dosyalar geri yüklenecek. Devam etmek istiyor musunuz?",
      { title: "Kavrin Hub - Mod Kaldırma", kind: "warning" },
    );
    if (!yes) return;
    try {
      for (const modType of uninstallTypes(installedModTypes))
        await deps.invoke("uninstall_mod", { gameExePath: savedPath, modType });
      props.onClearPath();
      props.onStatusChange();
    } catch (e) {
      console.error("Uninstall failed", e);
      deps.alert(`Mod kaldırılırken bir hata oluştu: ${failureText(e)}`);
    }
  }

  return (
    <section
      className="rounded-2xl border border-white/10 bg-white/[0.03] p-6"
      data-testid="install-panel"
    >
      <div className="mb-5 flex items-center gap-3">
        <Download className="text-kavrin-purple-bright" />
        <div>
          <h3 className="text-lg font-bold text-white">İndirme Merkezi</h3>
          <p className="text-xs text-zinc-400">Diferansiyel Yama Destekli Kurulum</p>
        </div>
      </div>

      {savedPath && (
        <SavedPathRow
          savedPath={savedPath}
          onClear={() => {
            if (deps.confirm("Bu kayıtlı konumu silmek istediğinize emin misiniz?"))
              props.onClearPath();
          }}
        />
      )}

      {!hasPackages ? (
        <p className="text-sm text-zinc-500">Henüz bir paket yayınlanmadı.</p>
      ) : (
        <div className="space-y-4">
          {manual ? (
            <div className="rounded-xl border border-amber-500/30 bg-amber-500/10 p-4 text-sm text-amber-200">
              <div className="font-bold">Manuel Mod Aktif</div>
              <p>
                Seçilen sürüm tek parça halinde indirilecektir. Özel filtreler ve parça kurulumlar
                devre dışıdır.
              </p>
            </div>
          ) : (
            <FilterTiles filters={filters} setFilters={setFilters} />
          )}

          <label className="flex items-center gap-3 text-sm text-zinc-300">
            Sürüm:
            <select
              aria-label="Sürüm"
              className="flex-1 rounded-lg bg-black/40 px-3 py-2 text-white"
              value={props.selectedTargetVersionId}
              onChange={(e) => props.onVersionChange(Number(e.target.value))}
            >
              {props.availableVersions.map((ver) => (
                <option key={ver.id} value={ver.id}>
                  {ver.name} {ver.id === project.contentVersionId ? "(BASE)" : ""}
                </option>
              ))}
            </select>
          </label>
          <div className="h-4">
            <VersionPickerDropdown
              versions={props.availableVersions}
              activeVersion={v.selected}
              onVersionSelect={props.onVersionChange}
            />
          </div>

          <div className="flex gap-2">
            {props.isLoading ? (
              <div
                className="h-9 w-full animate-pulse rounded-lg bg-white/10"
                data-testid="actions-loading"
              />
            ) : (
              v.installed && (
                <>
                  <button
                    type="button"
                    className="rounded-lg bg-red-500/15 px-4 py-2 text-sm font-bold text-red-400"
                    onClick={() => void uninstall()}
                  >
                    Modu Kaldır
                  </button>
                  {!manual && (
                    <button
                      type="button"
                      className="flex items-center gap-2 rounded-lg bg-white/5 px-4 py-2 text-sm text-zinc-200"
                      onClick={() => setArchiveOpen(true)}
                    >
                      <History size={14} /> Yamalar
                    </button>
                  )}
                </>
              )
            )}
          </div>

          <InstallAction
            action={v.action}
            onStart={() => props.onStartDownload(filters, props.selectedTargetVersionId)}
          />
        </div>
      )}

      <PatchArchiveModal
        isOpen={archiveOpen}
        onClose={() => setArchiveOpen(false)}
        projectId={project.id}
        deps={deps}
      />
    </section>
  );
}

export function PatchArchiveModal({
  isOpen,
  onClose,
  projectId,
  deps = pageDownloadDeps,
}: {
  isOpen: boolean;
  onClose: () => void;
  projectId: number;
  deps?: DownloadDeps;
}) {
  const [history, setHistory] = useState<PatchHistory | null>(null);
  const [loading, setLoading] = useState(false);
  useEffect(() => {
    if (!isOpen) return;
    let current = true;
    setLoading(true);
    deps
      .get<PatchHistory>(`/packaging/patch-history?p=${encodeURIComponent(projectId)}`)
      .then((h) => current && setHistory(h))
      .catch((e) => console.error("Failed to load patch history", e))
      .finally(() => current && setLoading(false));
    return () => {
      current = false;
    };
  }, [isOpen, projectId, deps]);
  if (!isOpen) return null;
  const s = archiveSections(history);
  // Drawn on the page itself: inside the download modal's animated, scrolling panel a fixed
  // layer would be placed and clipped by the panel instead of the window.
  return createPortal(
    <Overlay
      layer="archive"
      centered
      role="dialog"
      aria-label="Yama Arşivi"
      className="bg-black/80 p-4 sm:p-6"
    >
      <div className="flex max-h-[85vh] w-full max-w-3xl flex-col rounded-2xl border border-white/10 bg-zinc-950 p-6">
        <div className="mb-5 flex shrink-0 items-start justify-between">
          <div>
            <h3 className="flex items-center gap-2 text-xl font-bold text-white">
              <Layers size={18} /> Yama Arşivi
            </h3>
            <p className="text-xs text-zinc-400">{s.heading}</p>
          </div>
          <button
            type="button"
            aria-label="Kapat"
            onClick={onClose}
            className="rounded-lg p-2 text-zinc-400"
          >
            <X size={18} />
          </button>
        </div>
        {loading ? (
          <div className="flex flex-col items-center gap-3 py-10 text-zinc-400">
            <Spinner />
            Veritabanı taranıyor...
          </div>
        ) : (
          <div data-testid="archive-body" className="-mr-2 min-h-0 space-y-6 overflow-y-auto pr-2">
            {s.fixes.length > 0 && (
              <ArchiveSection title="Acil Durum Yamaları (Global)" note="Sürüm Bağımsız Tamirler">
                {s.fixes.map((t) => (
                  <ArchiveTile
                    key={t.id}
                    title={
                      <>
                        {t.title}
                        <span className="ml-2 rounded bg-red-500/20 px-1.5 text-[10px] text-red-300">
                          {" "}
                          Global
                        </span>
                        {t.merged && (
                          <span className="ml-2 rounded bg-cyan-500/20 px-1.5 text-[10px] text-cyan-300">
                            {" "}
                            Birleştirilmiş
                          </span>
                        )}
                      </>
                    }
                    meta={`${t.date} • ${t.size}`}
                  >
                    <div className="text-right text-[11px] text-zinc-400">
                      <div>Eşleşme</div>
                      <div>ID: {t.target}</div>
                    </div>
                  </ArchiveTile>
                ))}
              </ArchiveSection>
            )}
            {s.upgrades.length > 0 && (
              <ArchiveSection title="Sürüm Köprüleri (Upgrade Path)" note="Diferansiyel Zincirler">
                {s.upgrades.map((t) => (
                  <ArchiveTile key={t.id} title={t.title} meta={`${t.date} • ${t.size}`}>
                    <span className="rounded bg-amber-500/20 px-2 text-[10px] text-amber-300">
                      Upgrade Bridge
                    </span>
                  </ArchiveTile>
                ))}
              </ArchiveSection>
            )}
            {s.bases.length > 0 && (
              <ArchiveSection title="Milestone Paketleri (Initial/Base)">
                {s.bases.map((t) => (
                  <ArchiveTile key={t.id} title={t.title} meta={t.date}>
                    <span className="rounded bg-violet-500/20 px-2 text-[10px] text-violet-300">
                      Full Base Pack
                    </span>
                  </ArchiveTile>
                ))}
              </ArchiveSection>
            )}
          </div>
        )}
      </div>
    </Overlay>,
    document.body,
  );
}

function ArchiveTile({
  title,
  meta,
  children,
}: {
  title: React.ReactNode;
  meta: string;
  children: React.ReactNode;
}) {
  return (
    <div
      data-testid="archive-tile"
      className="flex items-center justify-between rounded-xl bg-white/5 p-3"
    >
      <div>
        <div className="font-bold text-white">{title}</div>
        <div className="text-[11px] text-zinc-400">{meta}</div>
      </div>
      {children}
    </div>
  );
}

function ArchiveSection({
  title,
  note,
  children,
}: {
  title: string;
  note?: string;
  children: React.ReactNode;
}) {
  return (
    <div>
      <div className="mb-2 flex items-baseline justify-between">
        <h4 className="text-sm font-bold text-zinc-200">{title}</h4>
        {note && <span className="text-[10px] text-zinc-500">{note}</span>}
      </div>
      <div className="space-y-2">{children}</div>
    </div>
  );
}

import clsx from "clsx";
import {
  Check,
  Flame,
  GitMerge,
  Loader2,
  Lock,
  RefreshCw,
  ShieldAlert,
  X,
  Zap,
} from "lucide-react";
import type { ContentDetail } from "../../api/contents.ts";
import type { LocalizationProject } from "../../api/projects.ts";
import { turkishDate } from "./install.ts";
import {
  hotfixSize,
  publishedHotfixes,
  selectedVersionName,
  versionTile,
  type TileTone,
} from "./kitchenPanels.ts";
import type { PatchType } from "./cookConsole.ts";

export type OpenCook = (versionId: number, versionName: string, patchType: PatchType) => void;

interface HotfixEnginePanelProps {
  content: ContentDetail;
  project: LocalizationProject;
  selectedTargetVersionId: number;
  busy: boolean; // the cook console is open, or a job it started still runs
  onCook: OpenCook;
  alert: (message: string) => void;
}

export function HotfixEnginePanel(props: HotfixEnginePanelProps) {
  const { content, project, selectedTargetVersionId, busy, onCook, alert } = props;
  const dirty = project.hasDirtyFiles === true;
  const hotfixes = publishedHotfixes(project, selectedTargetVersionId);
  const publish = () => {
    const v = (content.versions ?? []).find((x) => x.id === selectedTargetVersionId);
    if (!v) alert("Lütfen önce bir hedef sürüm seçin.");
    else onCook(v.id, v.name ?? "", "MANDATORY_FIX");
  };
  return (
    <section
      data-testid="hotfix-engine-panel"
      className="rounded-2xl border border-red-500/30 bg-red-950/10 p-5"
    >
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div className="min-w-0 flex-1">
          <h3 className="flex items-center gap-2 text-lg font-black text-white">
            <Flame size={18} className="text-red-400" /> Acil Hotfix (Sıcak Yama) Motoru
          </h3>
          <p className="mt-1 text-sm text-zinc-400">
            Atölyelerde değiştirilmiş <span className="font-mono text-red-300">(isDirty)</span>{" "}
            metin, ses veya görselleri tespit eder ve sadece değişen dosyaları{" "}
            <b className="text-white">{selectedVersionName(content, selectedTargetVersionId)}</b>{" "}
            üzerine "Mandatory Fix" olarak paketler.
          </p>
        </div>
        <button
          type="button"
          disabled={!dirty || busy}
          onClick={publish}
          className={clsx(
            "flex shrink-0 items-center gap-2 rounded-xl px-5 py-3 text-sm font-bold",
            dirty
              ? "bg-red-600 text-white hover:bg-red-500 disabled:opacity-50"
              : "bg-white/5 text-zinc-500",
          )}
        >
          {dirty ? <Zap size={16} /> : <Check size={16} />}
          {dirty ? "Hotfix Yayınla" : "Her Şey Güncel"}
        </button>
      </div>
      {hotfixes.length > 0 && (
        <div className="mt-4 rounded-xl border border-white/10 bg-black/30 p-4">
          <div className="mb-3 flex flex-wrap items-center justify-between gap-2">
            <h4 className="text-sm font-bold text-zinc-200">Yayınlanmış Hotfix Paketleri</h4>
            {hotfixes.length >= 2 && (
              <button
                type="button"
                disabled={busy}
                onClick={() =>
                  onCook(selectedTargetVersionId, "Hotfix Birleştirme İşlemi", "MERGE")
                }
                className="flex items-center gap-2 rounded-lg bg-cyan-600 px-3 py-1.5 text-xs font-bold text-white disabled:opacity-50"
              >
                <GitMerge size={14} /> Hotfixleri Birleştir (Merge)
              </button>
            )}
          </div>
          <ul className="space-y-2">
            {hotfixes.map((h, i) => (
              <li
                key={h.id}
                data-testid="published-hotfix"
                className="flex items-center justify-between gap-3 rounded-lg bg-white/5 px-3 py-2 text-sm"
              >
                <div className="min-w-0">
                  <div className="truncate font-bold text-white">{h.versionName}</div>
                  <div className="text-xs text-zinc-500">
                    #{i + 1} • {turkishDate(h.createdAt)}
                  </div>
                </div>
                <span className="shrink-0 font-mono text-xs text-zinc-300">{hotfixSize(h)}</span>
              </li>
            ))}
          </ul>
        </div>
      )}
    </section>
  );
}

const TONE_CLASS: Record<TileTone, string> = {
  ready: "border-emerald-500/40 bg-emerald-950/20",
  cooking: "border-amber-500/40 bg-amber-950/20",
  missing: "border-red-500/30 bg-red-950/10",
};

interface VersionBuildPanelProps {
  content: ContentDetail;
  project: LocalizationProject;
  cookingVersionId: number | null;
  busy: boolean;
  onCook: OpenCook;
}

export function VersionBuildPanel(props: VersionBuildPanelProps) {
  const { content, project, cookingVersionId, busy, onCook } = props;
  return (
    <section
      data-testid="version-build-panel"
      className="rounded-2xl border border-white/10 bg-black/20 p-5"
    >
      <h3 className="flex flex-wrap items-center gap-2 text-lg font-black text-white">
        <ShieldAlert size={18} className="text-kavrin-purple-bright" /> Geliştirici Sürüm Denetimi
        <span className="rounded bg-kavrin-purple-bright/20 px-2 py-0.5 text-[10px] font-bold uppercase tracking-wider text-kavrin-purple-bright">
          Sadece Yetkililer
        </span>
      </h3>
      <div className="mt-4 grid grid-cols-1 gap-3 sm:grid-cols-2">
        {(content.versions ?? []).map((v) => {
          const tile = versionTile(project, v, cookingVersionId);
          return (
            <div
              key={v.id}
              data-testid={`version-tile-${v.id}`}
              className={clsx(
                "flex items-center gap-3 rounded-xl border p-3",
                TONE_CLASS[tile.tone],
              )}
            >
              <div className="shrink-0">
                {tile.tone === "ready" ? (
                  <Check className="text-emerald-400" size={20} />
                ) : tile.tone === "cooking" ? (
                  <Loader2 className="animate-spin text-amber-400" size={20} />
                ) : (
                  <X className="text-red-400" size={20} />
                )}
              </div>
              <div className="min-w-0 flex-1">
                <div className="flex items-center gap-2">
                  <span className="truncate font-bold text-white">{v.name}</span>
                  {tile.badge && (
                    <span className="rounded bg-white/10 px-1.5 py-0.5 text-[10px] font-bold text-zinc-200">
                      {tile.badge}
                    </span>
                  )}
                </div>
                <div className="text-xs text-zinc-400">{tile.status}</div>
              </div>
              {tile.action === "locked" ? (
                <span className="flex shrink-0 items-center gap-1 text-xs text-zinc-500">
                  <Lock size={12} /> Base Paket Kilitli
                </span>
              ) : (
                <button
                  type="button"
                  disabled={busy}
                  onClick={() => onCook(v.id, v.name ?? "", "VERSION_UPGRADE")}
                  className="flex shrink-0 items-center gap-1 rounded-lg bg-white/10 px-3 py-1.5 text-xs font-bold text-white hover:bg-white/20 disabled:opacity-50"
                >
                  {tile.action === "rebuild" && (
                    <>
                      <RefreshCw size={12} /> Yeniden Derle
                    </>
                  )}
                  {tile.action === "cooking" && (
                    <>
                      <Loader2 size={12} className="animate-spin" /> Derleniyor...
                    </>
                  )}
                  {tile.action === "cook" && "Sürümü Derle (Cook)"}
                </button>
              )}
            </div>
          );
        })}
      </div>
    </section>
  );
}

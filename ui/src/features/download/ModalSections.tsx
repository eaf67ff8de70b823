import clsx from "clsx";
import { motion } from "motion/react";
import { Bookmark, Heart, Mic, Play, Plus, ShieldCheck, Sliders, Type, X } from "lucide-react";
import { cdnUrl } from "../../api/media.ts";
import { percentOf } from "../../api/projects.ts";
import { statsBars } from "./panel.ts";
import { type CatalogMovie, type CatalogScreenshot, listOf } from "../../api/contents.ts";
import type {
  LocalizationProject,
  ProjectAssignment,
  ProjectStats,
  ProjectTeam,
} from "../../api/projects.ts";
import { formatNumber } from "../../lib/format.ts";

export interface DownloadModalHeaderProps {
  title: string;
  activeProject: LocalizationProject | undefined;
  downloadableProjects: LocalizationProject[];
  activeTabIndex: number;
  setActiveTabIndex: (i: number) => void;
  isCreating: boolean;
  setIsCreating: (on: boolean) => void;
  isFavorite: boolean;
  setIsFavorite: (on: boolean) => void;
  isSaved: boolean;
  setIsSaved: (on: boolean) => void;
  onClose: () => void;
}

// The header's marks pulse a few times and then rest: the modal stays open for a whole install,
// under the console's blurred layer too, and an endless pulse would redraw it all along.
const PULSE_FEW = "animate-pulse [animation-iteration-count:3] motion-reduce:animate-none";

export function DownloadModalHeader(p: DownloadModalHeaderProps) {
  return (
    <header className="shrink-0 border-b border-white/10 px-6 pt-5">
      <div className="flex items-start justify-between gap-4">
        <div className="hidden md:block">
          <h2 className="text-xl font-black uppercase tracking-wide text-white">
            {p.title.toLocaleUpperCase("tr-TR")}
          </h2>
          {p.activeProject ? (
            <div className="mt-1 flex items-center gap-2 text-xs text-zinc-400">
              <span className={`h-2 w-2 rounded-full bg-kavrin-purple-bright ${PULSE_FEW}`} />
              {p.activeProject.team?.name} LOKALİZASYONU
              {listOf(p.activeProject.packages).length === 0 && (
                <span
                  className={`rounded bg-amber-500/20 px-2 text-[10px] font-bold text-amber-300 ${PULSE_FEW}`}
                >
                  YAPIM AŞAMASINDA
                </span>
              )}
            </div>
          ) : (
            <div className="mt-1 text-xs text-zinc-400">YENİ ÇALIŞMA BAŞLATIN</div>
          )}
        </div>
        <div className="ml-auto flex items-center gap-2">
          <button
            type="button"
            aria-label="Favori"
            aria-pressed={p.isFavorite}
            onClick={() => p.setIsFavorite(!p.isFavorite)}
            className={clsx("rounded-lg p-2", p.isFavorite ? "text-red-400" : "text-zinc-400")}
          >
            <Heart size={18} />
          </button>
          <button
            type="button"
            aria-label="Kaydet"
            aria-pressed={p.isSaved}
            onClick={() => p.setIsSaved(!p.isSaved)}
            className={clsx("rounded-lg p-2", p.isSaved ? "text-amber-300" : "text-zinc-400")}
          >
            <Bookmark size={18} />
          </button>
          <span className="h-6 w-px bg-white/10" />
          <button
            type="button"
            aria-label="Kapat"
            onClick={p.onClose}
            className="rounded-lg p-2 text-zinc-400"
          >
            <X size={18} />
          </button>
        </div>
      </div>
      <div className="mt-4 flex items-center gap-2 overflow-x-auto pb-3">
        {p.downloadableProjects.map((project, i) => (
          <button
            key={project.id}
            type="button"
            role="tab"
            aria-selected={!p.isCreating && i === p.activeTabIndex}
            onClick={() => {
              p.setActiveTabIndex(i);
              p.setIsCreating(false);
            }}
            className={clsx(
              "flex shrink-0 items-center gap-2 rounded-lg px-3 py-2 text-sm",
              !p.isCreating && i === p.activeTabIndex
                ? "bg-kavrin-purple-bright text-white"
                : "bg-white/5 text-zinc-400",
            )}
          >
            {project.team?.logoUrl && (
              <img src={cdnUrl(project.team.logoUrl)} alt="" className="h-5 w-5 rounded" />
            )}
            {project.team?.name ?? project.name}
          </button>
        ))}
        <button
          type="button"
          title="Yeni Proje Başlat"
          aria-label="Yeni Proje Başlat"
          onClick={() => p.setIsCreating(true)}
          className={clsx(
            "flex h-9 w-9 shrink-0 items-center justify-center rounded-lg",
            p.isCreating ? "bg-kavrin-purple-bright text-white" : "bg-white/5 text-zinc-400",
          )}
        >
          <Plus size={16} />
        </button>
        {p.isCreating && (
          <span className="flex items-center gap-2 text-xs font-bold text-kavrin-purple-bright">
            <span className={`h-2 w-2 rounded-full bg-kavrin-purple-bright ${PULSE_FEW}`} />
            YENİ PROJE TEKLİFİ
          </span>
        )}
      </div>
    </header>
  );
}

const BAR_COLOR: Record<string, string> = {
  blue: "bg-blue-500",
  purple: "bg-kavrin-purple-bright",
  green: "bg-emerald-500",
};

export function LineProgressBar({
  label,
  value,
  total,
  color,
  icon,
}: {
  label: string;
  value: number;
  total: number;
  color: string;
  icon?: React.ReactNode;
}) {
  const percent = percentOf(value, total);
  return (
    <div data-testid="line-bar">
      <div className="flex items-center justify-between text-xs text-zinc-300">
        <span className="flex items-center gap-2">
          {icon}
          {label}
        </span>
        <span>
          {formatNumber(value)}/ {formatNumber(total)} SATIR
          <span className="ml-3 font-bold text-white">{percent}%</span>
        </span>
      </div>
      <div className="mt-1 h-1.5 overflow-hidden rounded-full bg-white/10">
        <motion.div
          className={clsx("h-full", BAR_COLOR[color])}
          initial={{ width: 0 }}
          animate={{ width: `${percent}%` }}
          transition={{ duration: 1.5 }}
        />
      </div>
    </div>
  );
}

const ICONS = [
  <Type key="t" size={14} />,
  <Mic key="m" size={14} />,
  <Sliders key="s" size={14} />,
];

export function ProjectStatsPanel({
  initialStats,
}: {
  projectId: number;
  initialStats: ProjectStats;
}) {
  return (
    <section className="rounded-2xl border border-white/10 bg-white/[0.03] p-6">
      <h3 className="mb-4 font-bold text-white">Lokalizasyon Süreci</h3>
      <div className="space-y-4">
        {statsBars(initialStats as Record<string, number | undefined>).map((b, i) => (
          <LineProgressBar key={b.label} {...b} icon={ICONS[i]} />
        ))}
      </div>
    </section>
  );
}

export function ProjectMediaPanel({
  screenshots,
  movies,
}: {
  screenshots: CatalogScreenshot[];
  movies: CatalogMovie[];
}) {
  return (
    <section className="rounded-2xl border border-white/10 bg-white/[0.03] p-6">
      <div className="mb-4 flex justify-between">
        <h3 className="font-bold text-white">Medya Galerisi</h3>
        <span className="text-xs text-zinc-400">
          {screenshots.length} GÖRSEL / {movies.length} VİDEO
        </span>
      </div>
      <div className="grid grid-cols-2 gap-2 sm:grid-cols-4">
        {screenshots.slice(0, 8).map((s, i) => (
          <div
            key={s.id ?? i}
            className={clsx(
              "group relative overflow-hidden rounded-lg",
              i === 0 && "sm:col-span-2 sm:row-span-2",
            )}
          >
            <img
              src={cdnUrl(s.path_full)}
              alt=""
              className="h-full w-full object-cover transition group-hover:scale-105"
            />
            <span className="absolute right-2 top-2 hidden rounded-full bg-black/60 p-1 group-hover:block">
              <Play size={12} />
            </span>
          </div>
        ))}
      </div>
    </section>
  );
}

export function CastCard({ assignment }: { assignment: ProjectAssignment }) {
  return (
    <div className="group rounded-xl bg-white/5 p-3 text-center">
      {assignment.user?.profileImage && (
        <img
          src={cdnUrl(assignment.user.profileImage)}
          alt=""
          className="mx-auto h-14 w-14 rounded-full grayscale transition group-hover:grayscale-0"
        />
      )}
      <div className="mt-2 text-sm font-bold text-white">{assignment.character?.name}</div>
      <div className="text-[11px] text-zinc-400">@{assignment.user?.username}</div>
    </div>
  );
}

export function CastPanel({
  assignments,
  totalCount,
}: {
  assignments: ProjectAssignment[];
  totalCount: number;
}) {
  return (
    <section className="rounded-2xl border border-white/10 bg-white/[0.03] p-6">
      <h3 className="mb-4 font-bold text-white">Karakter & Cast</h3>
      <div className="grid grid-cols-3 gap-3 sm:grid-cols-4">
        {assignments.slice(0, 11).map((a) => (
          <CastCard key={a.id} assignment={a} />
        ))}
        {totalCount > 11 && (
          <div className="flex items-center justify-center rounded-xl bg-white/5 p-3 text-sm font-bold text-zinc-300">
            +{totalCount - 11} KİŞİ DAHA
          </div>
        )}
      </div>
    </section>
  );
}

export function CommunityPlaceholder() {
  return (
    <section className="rounded-2xl border border-white/10 bg-white/[0.03] p-6">
      <h3 className="font-bold text-white">Topluluk Etkileşimi</h3>
      <p className="mt-2 text-sm text-zinc-400">
        Bu proje hakkındaki tartışmalar ve yorumlar çok yakında Kavrin Hub'da olacak.
      </p>
    </section>
  );
}

export function DownloadModalFooter({
  team,
  version,
}: {
  team: ProjectTeam | null | undefined;
  version: string;
}) {
  return (
    <footer className="flex shrink-0 items-center gap-3 border-t border-white/10 px-6 py-3 text-xs text-zinc-400">
      {team?.logoUrl && (
        <img src={cdnUrl(team.logoUrl)} alt="" className="h-5 w-5 rounded opacity-50 grayscale" />
      )}
      <span>{team?.name} Studios</span>
      <span className="ml-auto flex items-center gap-1">
        <ShieldCheck size={12} /> Güvenli Kurulum
      </span>
      <span>v{version}</span>
    </footer>
  );
}

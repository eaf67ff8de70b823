import clsx from "clsx";
import { AnimatePresence, motion } from "motion/react";
import { ArrowRight, BookOpen, Languages, Mic, Plus, SlidersHorizontal } from "lucide-react";
import { useMemo, useState } from "react";
import useSWR from "swr";
import { serviceSiteUrl } from "../../../api/config.ts";
import { cdnUrl } from "../../../api/media.ts";
import { studioVitalsKey, type StudioVitals } from "../../../api/studio.ts";
import type { StudioProject } from "../../../api/teams.ts";
import { formatNumber } from "../../../lib/format.ts";
import { swrApiFetcher } from "../../../lib/swrFetcher.ts";
import {
  filterProjects,
  mergeProjects,
  PROJECT_FILTERS,
  projectStatus,
  WORKSHOP_SHORTCUTS,
  workshopUrl,
  type ProjectFilter,
} from "../studio.ts";

type OpenWorkshop = (name: string, url: string) => void;

const SHORTCUT_ICONS = {
  Kürasyon: BookOpen,
  Çeviri: Languages,
  Dublaj: Mic,
  Miksaj: SlidersHorizontal,
};

export function StudioProjectTile({
  project,
  onNavigateToWorkshop,
  siteUrl = serviceSiteUrl,
}: {
  project: StudioProject;
  onNavigateToWorkshop: OpenWorkshop;
  siteUrl?: string;
}) {
  const cover = cdnUrl(project.contentVersion?.content?.coverImageUrl);
  const status = projectStatus(project.status);
  return (
    <motion.div
      layout
      initial={{ opacity: 0, scale: 0.95 }}
      animate={{ opacity: 1, scale: 1 }}
      exit={{ opacity: 0, scale: 0.95 }}
      data-testid="project-tile"
      data-project-id={project.id}
      className="group flex flex-col overflow-hidden rounded-2xl border border-white/5 bg-white/[0.03]"
    >
      <div className="relative h-32 bg-gradient-to-br from-purple-900 to-blue-900">
        {cover && (
          <img
            src={cover}
            alt=""
            className="absolute inset-0 h-full w-full object-cover opacity-40 transition-opacity group-hover:opacity-70"
          />
        )}
        <span
          data-testid="project-status"
          className={clsx(
            "absolute top-3 left-3 rounded-full border px-2.5 py-0.5 text-[11px] font-bold",
            status.color,
          )}
        >
          {status.label}
        </span>
        <h3 className="absolute right-3 bottom-3 left-3 truncate text-lg font-bold text-white">
          {project.name}
        </h3>
      </div>
      <div className="flex gap-4 px-4 pt-3 text-xs text-kavrin-text-dark">
        <span>
          <b className="text-white">{project._count?.assignments ?? 0}</b> Üye
        </span>
        <span>
          <b className="text-white">{formatNumber(project.progress?.totalLines)}</b> Satır
        </span>
      </div>
      <div className="px-4 pt-3">
        <div className="mb-2 text-[11px] font-bold tracking-wide text-kavrin-text-dark">
          Kısayollar
        </div>
        <div className="grid grid-cols-2 gap-2">
          {WORKSHOP_SHORTCUTS.map(({ name, word }) => {
            const Icon = SHORTCUT_ICONS[name];
            return (
              <button
                key={word}
                type="button"
                onClick={() => onNavigateToWorkshop(name, workshopUrl(siteUrl, project, word))}
                className="inline-flex items-center justify-center gap-1.5 rounded-lg bg-white/5 px-2 py-1.5 text-xs font-semibold text-white hover:bg-kavrin-purple-bright/40"
              >
                <Icon className="h-3.5 w-3.5" /> {name}
              </button>
            );
          })}
        </div>
      </div>
      <button
        type="button"
        className="mt-4 inline-flex items-center justify-center gap-1 border-t border-white/5 py-3 text-xs font-bold text-white/70 hover:text-white"
      >
        Proje Detayı <ArrowRight className="h-3.5 w-3.5" />
      </button>
    </motion.div>
  );
}

export function ProjectFilterGrid({
  projects,
  onNavigateToWorkshop,
}: {
  projects: StudioProject[];
  onNavigateToWorkshop: OpenWorkshop;
}) {
  const [filter, setFilter] = useState<ProjectFilter>("ALL");
  const shown = filterProjects(projects, filter);
  return (
    <div>
      <div role="tablist" className="mb-6 flex flex-wrap gap-2">
        {PROJECT_FILTERS.map((f) => (
          <button
            key={f.value}
            type="button"
            role="tab"
            aria-selected={filter === f.value}
            onClick={() => setFilter(f.value)}
            className={clsx(
              "rounded-xl px-4 py-2 text-xs font-bold tracking-wide",
              filter === f.value
                ? "bg-kavrin-purple-bright text-white"
                : "bg-white/5 text-kavrin-text-dark hover:text-white",
            )}
          >
            {f.label}
          </button>
        ))}
      </div>
      {shown.length === 0 ? (
        <p data-testid="projects-empty" className="py-12 text-center text-sm text-kavrin-text-dark">
          Aradığın kriterlerde proje bulunamadı.
        </p>
      ) : (
        <motion.div
          layout
          data-testid="project-grid"
          className="grid grid-cols-1 gap-6 md:grid-cols-2 xl:grid-cols-3"
        >
          <AnimatePresence mode="popLayout">
            {shown.map((p) => (
              <StudioProjectTile
                key={p.id}
                project={p}
                onNavigateToWorkshop={onNavigateToWorkshop}
              />
            ))}
          </AnimatePresence>
        </motion.div>
      )}
    </div>
  );
}

export function StudioProjectsPage({
  teamId,
  initialProjects,
  onNavigateToWorkshop,
}: {
  teamId: number | string;
  initialProjects?: StudioProject[];
  onNavigateToWorkshop: OpenWorkshop;
}) {
  const { data, error, isLoading } = useSWR<StudioVitals>(studioVitalsKey(teamId), swrApiFetcher);
  const projects = useMemo(
    () => mergeProjects(initialProjects, data?.projects),
    [initialProjects, data],
  );

  if (!initialProjects) {
    if (error) {
      return (
        <p
          data-testid="projects-error"
          className="rounded-2xl border border-red-500/30 bg-red-500/10 p-6 text-red-300"
        >
          Projeler yüklenirken bir hata oluştu.
        </p>
      );
    }
    if (isLoading || !data) {
      return (
        <div data-testid="projects-skeleton" className="space-y-6">
          <div className="h-10 w-64 animate-pulse rounded-xl bg-white/5" />
          <div className="grid grid-cols-1 gap-6 md:grid-cols-3">
            {[0, 1, 2].map((i) => (
              <div key={i} className="h-72 animate-pulse rounded-2xl bg-white/5" />
            ))}
          </div>
        </div>
      );
    }
  }

  return (
    <div data-testid="studio-projects" className="space-y-8">
      <div className="flex flex-wrap items-end justify-between gap-4">
        <div>
          <h1 className="text-3xl font-black text-white">Projeler</h1>
          <p className="text-sm text-kavrin-text-dark">
            Ekibinin tüm aktif ve geçmiş projelerini yönet.
          </p>
        </div>
        <button
          type="button"
          className="inline-flex items-center gap-2 rounded-xl bg-kavrin-purple-bright px-4 py-2.5 text-sm font-bold text-white hover:bg-kavrin-purple-bright/80"
        >
          <Plus className="h-4 w-4" /> Yeni Proje Başlat
        </button>
      </div>
      <ProjectFilterGrid projects={projects} onNavigateToWorkshop={onNavigateToWorkshop} />
    </div>
  );
}

import clsx from "clsx";
import { motion } from "motion/react";
import {
  Activity,
  AlertCircle,
  Crown,
  FolderOpen,
  TrendingUp,
  type LucideIcon,
} from "lucide-react";
import { useState, type ReactNode } from "react";
import { Doughnut } from "react-chartjs-2";
import useSWR from "swr";
import { cdnUrl } from "../../../api/media.ts";
import { studioVitalsKey, type StudioVitals } from "../../../api/studio.ts";
import type { StudioProject } from "../../../api/teams.ts";
import { formatRelativeTime } from "../../../lib/relativeTime.ts";
import { swrApiFetcher } from "../../../lib/swrFetcher.ts";
import { makeTranslator } from "../../../lib/translator.ts";
import "../charts.ts";
import {
  activityText,
  barPercent,
  initialOf,
  progressPercent,
  skillEntries,
  skillTooltip,
  sumCounts,
} from "../studio.ts";

const t = makeTranslator();

const VITALS_CARD_COLORS = {
  blue: "text-blue-400 bg-blue-500/10 border-blue-500/20",
  purple: "text-purple-400 bg-kavrin-purple-bright/10 border-kavrin-purple-bright/20",
  green: "text-emerald-400 bg-emerald-500/10 border-emerald-500/20",
  yellow: "text-amber-400 bg-amber-500/10 border-amber-500/20",
};

const MVP_RANK_COLORS: Record<number, string> = {
  1: "text-yellow-400",
  2: "text-zinc-300",
  3: "text-amber-600",
};

function SkeletonBlock({ className }: { className?: string }) {
  return <div className={clsx("animate-pulse rounded-2xl bg-white/5", className)} />;
}

function DashboardSkeleton() {
  return (
    <div data-testid="dashboard-skeleton" className="space-y-8">
      <div className="grid grid-cols-2 gap-4 xl:grid-cols-4">
        {[0, 1, 2, 3].map((i) => (
          <SkeletonBlock key={i} className="h-32" />
        ))}
      </div>
      <SkeletonBlock className="h-6 w-48" />
      <SkeletonBlock className="h-40" />
      <SkeletonBlock className="h-40" />
      <div className="grid gap-6 lg:grid-cols-3">
        <div className="space-y-3 lg:col-span-2">
          {[0, 1, 2].map((i) => (
            <SkeletonBlock key={i} className="h-16" />
          ))}
        </div>
        <SkeletonBlock className="h-64" />
      </div>
    </div>
  );
}

function VitalsCard({
  icon: Icon,
  title,
  color,
  children,
}: {
  icon: LucideIcon;
  title: string;
  color: keyof typeof VITALS_CARD_COLORS;
  children: ReactNode;
}) {
  return (
    <motion.div
      whileHover={{ y: -4 }}
      data-testid="vitals-card"
      className="rounded-2xl border border-white/5 bg-white/[0.03] p-5"
    >
      <div className="mb-3 flex items-center gap-3">
        <span className={clsx("rounded-xl border p-2", VITALS_CARD_COLORS[color])}>
          <Icon className="h-5 w-5" />
        </span>
        <span className="text-xs font-bold tracking-wide text-kavrin-text-dark">{title}</span>
      </div>
      {children}
    </motion.div>
  );
}

export function StudioVitals({ data }: { data: StudioVitals }) {
  const percentage = Number(data.overallProgress?.percentage ?? 0);
  return (
    <div
      data-testid="studio-vitals"
      className="grid grid-cols-1 gap-4 sm:grid-cols-2 xl:grid-cols-4"
    >
      <VitalsCard icon={FolderOpen} title={t("Teams.Studio.Vitals.active_projects")} color="blue">
        <div className="text-3xl font-black text-white">{data.activeProjects?.total ?? 0}</div>
        <div className="text-xs text-kavrin-text-dark">
          {t("Teams.Studio.Vitals.stages_count", {
            count: Object.keys(data.activeProjects?.stages ?? {}).length,
          })}
        </div>
      </VitalsCard>
      <VitalsCard
        icon={TrendingUp}
        title={t("Teams.Studio.Vitals.overall_progress")}
        color="purple"
      >
        <div className="text-3xl font-black text-white">{percentage}%</div>
        <div className="mt-2 h-1.5 overflow-hidden rounded-full bg-white/10">
          <motion.div
            initial={{ width: 0 }}
            animate={{ width: `${barPercent(percentage, 100)}%` }}
            transition={{ duration: 1, ease: "easeOut" }}
            className="h-full rounded-full bg-kavrin-purple-bright"
          />
        </div>
      </VitalsCard>
      <VitalsCard icon={Activity} title={t("Teams.Studio.Vitals.weekly_activity")} color="green">
        <div className="text-3xl font-black text-white">{sumCounts(data.weeklyActivity)}</div>
        <div className="text-xs text-kavrin-text-dark">{t("Teams.Studio.Vitals.last_7_days")}</div>
      </VitalsCard>
      <VitalsCard icon={AlertCircle} title={t("Teams.Studio.Vitals.urgent_tasks")} color="yellow">
        <div className="text-3xl font-black text-white">
          {data.urgentTasks?.revisionRequests ?? 0}
        </div>
        <div className="text-xs text-kavrin-text-dark">
          {t("Teams.Studio.Vitals.revision_pending")}
        </div>
      </VitalsCard>
    </div>
  );
}

export function MiniProgressBar({
  label,
  value,
  total,
  colorClass,
}: {
  label: string;
  value: number | null | undefined;
  total: number | null | undefined;
  colorClass: string;
}) {
  const percent = progressPercent(value, total);
  return (
    <div data-testid="mini-progress" className="min-w-0 flex-1">
      <div className="mb-1 flex justify-between gap-1 text-[11px]">
        <span className="truncate text-kavrin-text-dark">{label}</span>
        <span className={clsx("font-bold", colorClass.replace(/\bbg-/, "text-"))}>
          {Math.round(percent)}%
        </span>
      </div>
      <div className="h-1.5 overflow-hidden rounded-full bg-white/10">
        <div
          data-testid="mini-progress-fill"
          className={clsx("h-full rounded-full", colorClass)}
          style={{ width: `${Math.min(100, percent)}%` }}
        />
      </div>
    </div>
  );
}

export function StudioProjectCard({ project, index }: { project: StudioProject; index: number }) {
  const content = project.contentVersion?.content;
  const cover = cdnUrl(content?.coverImageUrl);
  const total = project.progress?.totalLines;
  const last = project.lastActivity;
  return (
    <motion.div
      initial={{ opacity: 0, y: 10 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ delay: 0.08 * index }}
      data-testid="studio-project-card"
      className="flex flex-col gap-4 rounded-2xl border border-white/5 bg-white/[0.03] p-4 xl:flex-row xl:items-center"
    >
      <div className="h-24 w-full shrink-0 overflow-hidden rounded-xl bg-gradient-to-br from-purple-900 to-blue-900 xl:w-40">
        {cover && (
          <img
            src={cover}
            alt={content?.title || "Project"}
            className="h-full w-full object-cover"
          />
        )}
      </div>
      <div className="min-w-0 flex-1 space-y-3">
        <div>
          <div className="truncate font-bold text-white">{project.name}</div>
          <div className="truncate text-xs text-kavrin-text-dark">
            {content?.title || "İçerik bilgisi yok"}
          </div>
        </div>
        <div className="flex gap-3">
          <MiniProgressBar
            label="Çeviri"
            value={project.progress?.translated}
            total={total}
            colorClass="bg-blue-500"
          />
          <MiniProgressBar
            label="Kayıt"
            value={project.progress?.recorded}
            total={total}
            colorClass="bg-emerald-500"
          />
          <MiniProgressBar
            label="Miksaj"
            value={project.progress?.mixed}
            total={total}
            colorClass="bg-purple-500"
          />
        </div>
        <div className="text-[11px] text-kavrin-text-dark">
          {last
            ? `${last.user || "Bir üye"} tarafından ${formatRelativeTime(last.date)}`
            : "Henüz aktivite yok"}
        </div>
      </div>
      <button
        type="button"
        className="shrink-0 self-start rounded-xl bg-white/10 px-4 py-2 text-sm font-bold text-white hover:bg-white/20 xl:self-center"
      >
        Stüdyoyu Aç
      </button>
    </motion.div>
  );
}

export function StudioPortfolio({ projects }: { projects: StudioProject[] | null | undefined }) {
  const list = projects ?? [];
  return (
    <section data-testid="studio-portfolio">
      <h2 className="mb-4 text-xl font-bold text-white">{t("Teams.Studio.Portfolio.title")}</h2>
      {list.length === 0 ? (
        <p className="text-sm text-kavrin-text-dark">{t("Teams.Studio.Portfolio.empty")}</p>
      ) : (
        <div className="space-y-3">
          {list.map((p, i) => (
            <StudioProjectCard key={p.id} project={p} index={i} />
          ))}
        </div>
      )}
    </section>
  );
}

export function Avatar({
  src,
  alt,
  size = 40,
}: {
  src?: string | null;
  alt: string;
  size?: number;
}) {
  return (
    <span
      style={{ width: size, height: size }}
      className="flex shrink-0 items-center justify-center overflow-hidden rounded-lg bg-white/10 text-sm font-bold text-white"
    >
      {src ? (
        <img src={cdnUrl(src)} alt={alt} className="h-full w-full object-cover" />
      ) : (
        initialOf(alt)
      )}
    </span>
  );
}

type Activity = NonNullable<StudioVitals["recentActivities"]>[number];
type Mvp = NonNullable<StudioVitals["mvps"]>[number];

function ActivityRow({ activity }: { activity: Activity }) {
  const name = activity.user?.username ?? "";
  return (
    <div
      data-testid="activity-row"
      className="flex cursor-pointer items-center gap-3 rounded-xl p-2 hover:bg-white/5"
    >
      <Avatar src={activity.user?.profileImage} alt={name} size={36} />
      <div className="min-w-0 flex-1 text-sm break-words">
        <span className="font-semibold text-purple-300">{name}</span>{" "}
        <span className="text-white/80">{activityText(activity.action)}</span>
      </div>
      <span className="shrink-0 text-[11px] text-kavrin-text-dark">
        {formatRelativeTime(activity.createdAt)}
      </span>
    </div>
  );
}

function MvpRow({ mvp, rank }: { mvp: Mvp; rank: number }) {
  return (
    <div data-testid="mvp-row" className="flex items-center gap-3 rounded-xl p-2">
      <Crown className={clsx("h-5 w-5 shrink-0", MVP_RANK_COLORS[rank] ?? "text-white/20")} />
      <Avatar src={mvp.profileImage} alt={mvp.username} />
      <span className="min-w-0 flex-1 text-sm font-semibold break-words text-white">
        {mvp.username}
      </span>
      <span className="text-right">
        <span className="block text-lg leading-none font-black text-white">{mvp.count}</span>
        <span className="text-[10px] text-kavrin-text-dark">katkı</span>
      </span>
    </div>
  );
}

export function ActivityCenter({
  activities,
  mvps,
}: {
  activities: StudioVitals["recentActivities"];
  mvps: StudioVitals["mvps"];
}) {
  const list = activities ?? [];
  const stars = mvps ?? [];
  return (
    <section data-testid="activity-center" className="space-y-4">
      <h2 className="text-xl font-bold text-white">{t("Teams.Studio.ActivityCenter.title")}</h2>
      <div className="grid gap-4 xl:grid-cols-2">
        <div className="rounded-2xl border border-white/5 bg-white/[0.03] p-4">
          <h3 className="mb-3 text-sm font-bold text-kavrin-text-dark">
            {t("Teams.Studio.ActivityCenter.recent_activity")}
          </h3>
          {list.length === 0 ? (
            <p className="text-sm text-kavrin-text-dark">
              {t("Teams.Studio.ActivityCenter.no_activity")}
            </p>
          ) : (
            list.map((a) => <ActivityRow key={a.id} activity={a} />)
          )}
        </div>
        <div className="rounded-2xl border border-white/5 bg-white/[0.03] p-4">
          <h3 className="mb-3 text-sm font-bold text-kavrin-text-dark">
            {t("Teams.Studio.ActivityCenter.weekly_mvps")}
          </h3>
          {stars.length === 0 ? (
            <p className="text-sm text-kavrin-text-dark">
              {t("Teams.Studio.ActivityCenter.no_mvps")}
            </p>
          ) : (
            stars.map((m, i) => <MvpRow key={m.userId} mvp={m} rank={i + 1} />)
          )}
        </div>
      </div>
    </section>
  );
}

export function SkillDistributionChart({
  skillDistribution,
}: {
  skillDistribution: StudioVitals["skillDistribution"];
}) {
  const { entries, total } = skillEntries(skillDistribution);
  // The tooltip is drawn by the page above the chart: inside its 176 px canvas it was cut.
  const [tip, setTip] = useState<{ text: string; x: number; y: number } | null>(null);
  return (
    <section
      data-testid="skill-distribution"
      className="rounded-2xl border border-white/5 bg-white/[0.03] p-4"
    >
      <h2 className="text-xl font-bold text-white">{t("Teams.Studio.Strategy.title")}</h2>
      <p className="mb-4 text-xs text-kavrin-text-dark">
        {t("Teams.Studio.Strategy.skill_distribution")}
      </p>
      {entries.length === 0 ? (
        <p className="text-sm text-kavrin-text-dark">{t("Teams.Studio.Strategy.empty")}</p>
      ) : (
        <>
          <div className="relative mx-auto h-44 w-44">
            <Doughnut
              data={{
                labels: entries.map((e) => e.role),
                datasets: [
                  {
                    data: entries.map((e) => e.count),
                    backgroundColor: entries.map((e) => e.color),
                    borderColor: "#18181b",
                    borderWidth: 2,
                    hoverOffset: 4,
                  },
                ],
              }}
              options={{
                cutout: "70%",
                maintainAspectRatio: false,
                plugins: {
                  legend: { display: false },
                  tooltip: {
                    enabled: false,
                    external: ({ tooltip }) => {
                      const index = tooltip.dataPoints?.[0]?.dataIndex;
                      const entry = index === undefined ? undefined : entries[index];
                      setTip((held) => {
                        if (tooltip.opacity === 0 || !entry) return null;
                        const text = skillTooltip(entry);
                        const { caretX: x, caretY: y } = tooltip;
                        return held?.text === text && held.x === x && held.y === y
                          ? held
                          : { text, x, y };
                      });
                    },
                  },
                },
              }}
            />
            {tip && (
              <div
                data-testid="skill-tooltip"
                role="tooltip"
                className="pointer-events-none absolute z-20 rounded-md bg-black/90 px-2 py-1 text-xs whitespace-nowrap text-white shadow-lg"
                style={{ left: tip.x, top: tip.y, transform: "translate(-50%, calc(-100% - 8px))" }}
              >
                {tip.text}
              </div>
            )}
            <div className="pointer-events-none absolute inset-0 flex flex-col items-center justify-center">
              <span className="text-2xl font-black text-white">{total}</span>
              <span className="text-[10px] text-kavrin-text-dark">
                {t("Teams.Studio.Strategy.member")}
              </span>
            </div>
          </div>
          <ul className="mt-4 space-y-1.5">
            {entries.map((e) => (
              <li
                key={e.role}
                data-testid="skill-entry"
                className="flex items-center gap-2 text-xs"
              >
                <span
                  className="h-2.5 w-2.5 rounded-full"
                  style={{ backgroundColor: e.color }}
                  data-color={e.color}
                />
                <span className="min-w-0 flex-1 truncate text-white/80">{e.role}</span>
                <span className="font-bold text-white">{e.count}</span>
                <span className="w-10 text-right text-kavrin-text-dark">
                  {Math.round(e.share)}%
                </span>
              </li>
            ))}
          </ul>
        </>
      )}
    </section>
  );
}

export function StudioDashboard({ teamId }: { teamId: number | string }) {
  const { data, error, isLoading } = useSWR<StudioVitals>(studioVitalsKey(teamId), swrApiFetcher);
  if (error) {
    return (
      <div
        data-testid="dashboard-error"
        className="rounded-2xl border border-red-500/30 bg-red-500/10 p-6 text-red-300"
      >
        {t("Teams.Studio.Dashboard.error_loading")}
      </div>
    );
  }
  if (isLoading || !data) return <DashboardSkeleton />;
  return (
    <div data-testid="studio-dashboard" className="space-y-10">
      <StudioVitals data={data} />
      <StudioPortfolio projects={data.projects} />
      <div className="grid gap-6 lg:grid-cols-3">
        <div className="lg:col-span-2">
          <ActivityCenter activities={data.recentActivities} mvps={data.mvps} />
        </div>
        <SkillDistributionChart skillDistribution={data.skillDistribution} />
      </div>
    </div>
  );
}

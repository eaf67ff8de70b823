import clsx from "clsx";
import { motion } from "motion/react";
import {
  ArrowDown,
  ArrowUp,
  Download,
  Eye,
  FolderOpen,
  HelpCircle,
  Percent,
  Star,
  UserPlus,
  Users,
  type LucideIcon,
} from "lucide-react";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { Bar, Line } from "react-chartjs-2";
import useSWR from "swr";
import {
  analyticsFunnelKey,
  fetchCustomAnalytics,
  type AnalyticsFunnel,
  type CustomPoint,
} from "../../../api/studio.ts";
import { Spinner } from "../../../components/Spinner.tsx";
import { swrApiFetcher } from "../../../lib/swrFetcher.ts";
import { BASE_CHART_OPTIONS, CHART_GRID, CHART_TICK } from "../charts.ts";
import { integerTicks, shortTrDate, trNumber } from "../studio.ts";
import {
  changeMark,
  CUSTOM_METRICS,
  CUSTOM_RANGES,
  latestOnly,
  metricOf,
} from "./customAnalytics.ts";

const FUNNEL_CARD_COLORS = {
  cyan: "text-cyan-400 shadow-cyan-500/10 border-cyan-500/20",
  blue: "text-blue-400 shadow-blue-500/10 border-blue-500/20",
  green: "text-emerald-400 shadow-emerald-500/10 border-emerald-500/20",
  purple: "text-purple-400 shadow-purple-500/10 border-purple-500/20",
};

const PULSE_CARD_COLORS = {
  purple: "text-purple-400 bg-purple-500/10 border-purple-500/20",
  green: "text-emerald-400 bg-emerald-500/10 border-emerald-500/20",
  yellow: "text-amber-400 bg-amber-500/10 border-amber-500/20",
};

function AnalyticsSkeletonBlock({ className }: { className?: string }) {
  return <div className={clsx("animate-pulse rounded-2xl bg-white/5", className)} />;
}

function AnalyticsSkeleton() {
  return (
    <div data-testid="analytics-skeleton" className="space-y-8">
      <div className="grid grid-cols-2 gap-4 xl:grid-cols-4">
        {[0, 1, 2, 3].map((i) => (
          <AnalyticsSkeletonBlock key={i} className="h-28" />
        ))}
      </div>
      <AnalyticsSkeletonBlock className="h-6 w-48" />
      <AnalyticsSkeletonBlock className="h-64" />
      <div className="grid gap-6 lg:grid-cols-2">
        {[0, 1].map((i) => (
          <div key={i} className="space-y-3">
            <AnalyticsSkeletonBlock className="h-6 w-40" />
            <AnalyticsSkeletonBlock className="h-48" />
          </div>
        ))}
      </div>
    </div>
  );
}

function FunnelMetricCard({
  icon: Icon,
  title,
  value,
  unit = "",
  tooltip,
  color,
  index,
}: {
  icon: LucideIcon;
  title: string;
  value: number | null | undefined;
  unit?: string;
  tooltip: string;
  color: keyof typeof FUNNEL_CARD_COLORS;
  index: number;
}) {
  return (
    <motion.div
      initial={{ opacity: 0, y: 10 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ delay: 0.1 * index }}
      data-testid="funnel-card"
      className={clsx(
        "rounded-2xl border bg-white/[0.03] p-5 shadow-lg",
        FUNNEL_CARD_COLORS[color],
      )}
    >
      <div className="mb-3 flex items-center justify-between">
        <Icon className="h-5 w-5" />
        <span className="group relative">
          <HelpCircle className="h-4 w-4 text-white/30" />
          <span className="pointer-events-none absolute right-0 bottom-full z-10 mb-2 hidden w-56 rounded-lg bg-black/90 p-2 text-xs text-white group-hover:block">
            {tooltip}
          </span>
        </span>
      </div>
      <div className="text-2xl font-black text-white">
        {trNumber(value)}
        {unit}
      </div>
      <div className="text-xs font-bold text-kavrin-text-dark">{title}</div>
    </motion.div>
  );
}

function EngagementFunnel({ data }: { data: AnalyticsFunnel }) {
  return (
    <section>
      <h2 className="mb-4 text-xl font-bold text-white">Etkileşim Hunisi</h2>
      <div className="grid grid-cols-1 gap-4 sm:grid-cols-2 xl:grid-cols-4">
        <FunnelMetricCard
          index={0}
          icon={Eye}
          color="cyan"
          title="Profil Görüntülenmesi"
          value={data.profileViews}
          tooltip="Ekip profil sayfanızın toplam ziyaret sayısı."
        />
        <FunnelMetricCard
          index={1}
          icon={FolderOpen}
          color="blue"
          title="Proje Ziyaretleri"
          value={data.projectViews}
          tooltip="Ekibinize ait tüm proje detay sayfalarının toplam ziyaret sayısı."
        />
        <FunnelMetricCard
          index={2}
          icon={Download}
          color="green"
          title="Paket İndirmeleri"
          value={data.packageDownloads}
          tooltip="Ekibinize ait tüm proje paketlerinin toplam indirilme sayısı."
        />
        <FunnelMetricCard
          index={3}
          icon={Percent}
          color="purple"
          title="Dönüşüm Oranı"
          value={data.conversionRate}
          unit="%"
          tooltip="Profilinizi gören her 100 kişiden kaçının bir paket indirdiğini gösterir."
        />
      </div>
    </section>
  );
}

function PulseCard({
  icon: Icon,
  label,
  value,
  change,
  color,
  children,
}: {
  icon: LucideIcon;
  label: string;
  value: ReactNode;
  change?: number | null;
  color: keyof typeof PULSE_CARD_COLORS;
  children?: ReactNode;
}) {
  const mark = changeMark(change);
  return (
    <motion.div
      whileHover={{ y: -8, scale: 1.02 }}
      data-testid="pulse-card"
      className={clsx("rounded-2xl border p-5", PULSE_CARD_COLORS[color])}
    >
      <div className="mb-2 flex items-center gap-2 text-xs font-bold">
        <Icon className="h-4 w-4" /> {label}
      </div>
      <div className="flex items-end gap-2">
        <span className="text-2xl font-black text-white">{value}</span>
        {mark && (
          <span
            data-testid="pulse-change"
            data-up={mark.up}
            className={clsx(
              "flex items-center text-xs font-bold",
              mark.up ? "text-emerald-400" : "text-rose-400",
            )}
          >
            {mark.up ? <ArrowUp className="h-3 w-3" /> : <ArrowDown className="h-3 w-3" />}
            {mark.text}
          </span>
        )}
      </div>
      {children}
    </motion.div>
  );
}

function CommunityPulse({ data }: { data: NonNullable<AnalyticsFunnel["communityPulse"]> }) {
  const top = data.mostInteractedProject;
  return (
    <section>
      <h2 className="mb-4 text-xl font-bold text-white">Topluluk Nabzı</h2>
      <div className="grid grid-cols-1 gap-4 md:grid-cols-3">
        <PulseCard
          icon={Users}
          label="Toplam Takipçi"
          value={trNumber(data.totalFollowers)}
          color="purple"
        />
        <PulseCard
          icon={UserPlus}
          label="Yeni Takipçi (Son 30 Gün)"
          value={trNumber(data.newFollowers?.count)}
          change={data.newFollowers?.changePercentage}
          color="green"
        />
        <PulseCard
          icon={Star}
          label="En Popüler Proje"
          value={
            top ? (
              <span className="cursor-pointer text-lg">{top.name}</span>
            ) : (
              <span className="text-sm font-semibold text-white/60">Henüz yeterli veri yok</span>
            )
          }
          color="yellow"
        >
          {top && (
            <div className="mt-1 text-xs text-white/60">
              {trNumber(top.interactionCount)} etkileşim
            </div>
          )}
        </PulseCard>
      </div>
    </section>
  );
}

function ChartEmptyMessage({ message }: { message: string }) {
  return (
    <div
      data-testid="chart-empty"
      className="flex h-full items-center justify-center text-sm text-kavrin-text-dark"
    >
      {message}
    </div>
  );
}

function DownloadAnalytics({ data }: { data: NonNullable<AnalyticsFunnel["downloadAnalytics"]> }) {
  const overTime = data.downloadsOverTime ?? [];
  const packages = data.packageDistribution ?? [];
  const lineOptions = useMemo(() => {
    const ticks = integerTicks(overTime.map((p) => p.downloads));
    return {
      ...BASE_CHART_OPTIONS,
      scales: {
        ...BASE_CHART_OPTIONS.scales,
        y: { ...BASE_CHART_OPTIONS.scales.y, ticks: { ...CHART_TICK, ...ticks } },
      },
    };
  }, [overTime]);
  const barOptions = useMemo(() => {
    const ticks = integerTicks(packages.map((p) => p.downloads));
    return {
      ...BASE_CHART_OPTIONS,
      indexAxis: "y" as const,
      scales: {
        ...BASE_CHART_OPTIONS.scales,
        x: { ...BASE_CHART_OPTIONS.scales.x, ticks: { ...CHART_TICK, ...ticks } },
      },
    };
  }, [packages]);
  return (
    <section>
      <h2 className="mb-4 text-xl font-bold text-white">İndirme Analizleri</h2>
      <div className="grid gap-6 lg:grid-cols-5">
        <motion.div
          initial={{ opacity: 0, x: -20 }}
          animate={{ opacity: 1, x: 0 }}
          className="rounded-2xl border border-white/5 bg-white/[0.03] p-5 lg:col-span-3"
        >
          <h3 className="mb-3 text-sm font-bold text-kavrin-text-dark">
            Zaman İçindeki Değişim (Son 30 Gün)
          </h3>
          <div className="h-56">
            <Line
              options={lineOptions}
              data={{
                labels: overTime.map((p) => shortTrDate(p.date)),
                datasets: [
                  {
                    label: "Toplam İndirme",
                    data: overTime.map((p) => p.downloads),
                    borderColor: "#A855F7",
                    backgroundColor: "rgba(168, 85, 247, 0.1)",
                    fill: true,
                    tension: 0.4,
                    pointRadius: 0,
                    pointHoverRadius: 6,
                  },
                ],
              }}
            />
          </div>
        </motion.div>
        <motion.div
          initial={{ opacity: 0, x: 20 }}
          animate={{ opacity: 1, x: 0 }}
          className="rounded-2xl border border-white/5 bg-white/[0.03] p-5 lg:col-span-2"
        >
          <h3 className="mb-3 text-sm font-bold text-kavrin-text-dark">En Popüler Paketler</h3>
          <div className="h-56">
            {packages.length === 0 ? (
              <ChartEmptyMessage message="Paket indirme verisi henüz mevcut değil." />
            ) : (
              <Bar
                options={barOptions}
                data={{
                  labels: packages.map((p) => p.label),
                  datasets: [
                    {
                      label: "İndirme Sayısı",
                      data: packages.map((p) => p.downloads),
                      backgroundColor: "rgba(56, 189, 248, 0.6)",
                      borderColor: "rgba(56, 189, 248, 1)",
                      borderWidth: 1,
                      borderRadius: 8,
                    },
                  ],
                }}
              />
            )}
          </div>
        </motion.div>
      </div>
    </section>
  );
}

function Select({
  label,
  value,
  onChange,
  options,
}: {
  label: string;
  value: string;
  onChange: (value: string) => void;
  options: ReadonlyArray<{ value: string; label: string }>;
}) {
  return (
    <label className="relative">
      <span className="sr-only">{label}</span>
      <select
        aria-label={label}
        value={value}
        onChange={(e) => onChange(e.target.value)}
        className="appearance-none rounded-xl border border-white/10 bg-white/5 py-2 pr-8 pl-3 text-sm font-semibold text-white"
      >
        {options.map((o) => (
          <option key={o.value} value={o.value} className="bg-zinc-900">
            {o.label}
          </option>
        ))}
      </select>
      <span className="pointer-events-none absolute top-1/2 right-3 -translate-y-1/2 text-[10px] text-white/50">
        ▼
      </span>
    </label>
  );
}

export function CustomAnalytics({
  teamId,
  fetchPoints = fetchCustomAnalytics,
}: {
  teamId: number | string;
  fetchPoints?: (teamId: number | string, metric: string, range: string) => Promise<CustomPoint[]>;
}) {
  const [metric, setMetric] = useState<string>(CUSTOM_METRICS[0].value);
  const [range, setRange] = useState<string>(CUSTOM_RANGES[0].value);
  const [points, setPoints] = useState<CustomPoint[]>([]);
  const [loading, setLoading] = useState(false);
  const requests = useRef(latestOnly());

  useEffect(() => {
    const isLatest = requests.current.begin();
    setLoading(true);
    fetchPoints(teamId, metric, range).then(
      (reply) => {
        if (!isLatest()) return;
        setPoints(Array.isArray(reply) ? reply : []);
        setLoading(false);
      },
      (error) => {
        if (!isLatest()) return;
        console.error("Veri çekilemedi", error);
        setLoading(false);
      },
    );
  }, [teamId, metric, range, fetchPoints]);
  useEffect(() => () => requests.current.cancel(), []);

  const chosen = metricOf(metric);
  const options = useMemo(
    () => ({
      responsive: true,
      maintainAspectRatio: false,
      plugins: {
        legend: { display: false },
        tooltip: {
          backgroundColor: "rgba(24, 24, 27, 0.95)",
          padding: 16,
          titleFont: { size: 12, weight: "bold" as const },
          bodyFont: { size: 12, weight: "bold" as const },
          displayColors: false,
          borderColor: "rgba(255, 255, 255, 0.1)",
          borderWidth: 1,
          cornerRadius: 12,
        },
      },
      scales: {
        x: { ticks: CHART_TICK, grid: CHART_GRID },
        y: {
          ticks: { ...CHART_TICK, ...integerTicks(points.map((p) => p.value)) },
          grid: CHART_GRID,
        },
      },
    }),
    [points],
  );

  return (
    <section
      data-testid="custom-analytics"
      data-metric={metric}
      data-range={range}
      data-points={points.length}
      data-loading={loading}
    >
      <div className="mb-4 flex flex-wrap items-center justify-between gap-3">
        <h2 className="text-xl font-bold text-white"> Özel Analizler</h2>
        <div className="flex gap-2">
          <Select label="Metrik" value={metric} onChange={setMetric} options={CUSTOM_METRICS} />
          <Select label="Aralık" value={range} onChange={setRange} options={CUSTOM_RANGES} />
        </div>
      </div>
      <div className="relative h-72 rounded-2xl border border-white/5 bg-white/[0.03] p-5">
        <Line
          options={options}
          data={{
            labels: points.map((p) => shortTrDate(p.date)),
            datasets: [
              {
                label: chosen.label,
                data: points.map((p) => p.value),
                borderColor: chosen.line,
                backgroundColor: chosen.fill,
                fill: true,
                tension: 0.4,
                pointRadius: 2,
                pointHoverRadius: 6,
              },
            ],
          }}
        />
        {loading && (
          <div
            data-testid="custom-loading"
            className="absolute inset-0 flex items-center justify-center rounded-2xl bg-black/50"
          >
            <Spinner />
          </div>
        )}
      </div>
    </section>
  );
}

export function StudioAnalytics({ teamId }: { teamId: number | string }) {
  const { data, error, isLoading } = useSWR<AnalyticsFunnel>(
    analyticsFunnelKey(teamId),
    swrApiFetcher,
  );
  if (error) {
    const message =
      error instanceof Error && error.message ? error.message : "Analiz verileri alınamadı.";
    return (
      <div
        data-testid="analytics-error"
        className="rounded-2xl border border-red-500/30 bg-red-500/10 p-6 text-red-300"
      >
        {message}
      </div>
    );
  }
  if (isLoading || !data) return <AnalyticsSkeleton />;
  return (
    <div data-testid="studio-analytics" className="space-y-12">
      <EngagementFunnel data={data} />
      {data.communityPulse && <CommunityPulse data={data.communityPulse} />}
      {data.downloadAnalytics && <DownloadAnalytics data={data.downloadAnalytics} />}
      <CustomAnalytics teamId={teamId} />
    </div>
  );
}

export const CUSTOM_METRICS = [
  {
    value: "FOLLOWERS",
    label: "Yeni Takipçiler",
    line: "#10B981",
    fill: "rgba(16, 185, 129, 0.1)",
  },
  {
    value: "DOWNLOADS",
    label: "Paket İndirmeleri",
    line: "#A855F7",
    fill: "rgba(168, 85, 247, 0.1)",
  },
  { value: "LIKES", label: "Proje Beğenileri", line: "#F59E0B", fill: "rgba(245, 158, 11, 0.1)" },
  {
    value: "APPLICATIONS",
    label: "Ekip Başvuruları",
    line: "#3B82F6",
    fill: "rgba(59, 130, 246, 0.1)",
  },
] as const;

export const CUSTOM_RANGES = [
  { value: "30d", label: "Son 30 Gün" },
  { value: "6m", label: "Son 6 Ay" },
] as const;

export const metricOf = (value: string) =>
  CUSTOM_METRICS.find((m) => m.value === value) ?? CUSTOM_METRICS[0];

// The last request asked wins: an answer for an earlier choice that arrives late is dropped,
// so the chart never shows one metric's points under another's name.
export function latestOnly() {
  let generation = 0;
  return {
    begin() {
      const mine = ++generation;
      return () => mine === generation;
    },
    cancel() {
      generation++;
    },
  };
}

export function changeMark(change: number | null | undefined) {
  if (typeof change !== "number" || Number.isNaN(change)) return null;
  return { up: change >= 0, text: `${Math.abs(change)}%` };
}

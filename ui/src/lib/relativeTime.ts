const STEPS: Array<[number, string]> = [
  [31_536_000, " yıl önce"],
  [2_592_000, " ay önce"],
  [86_400, " gün önce"],
  [3_600, " saat önce"],
  [60, " dakika önce"],
];

// "3 gün önce": the largest unit of which more than one has passed.
export function formatRelativeTime(
  date: string | null | undefined,
  now: number = Date.now(),
): string {
  if (!date) return "hiçbir zaman";
  const then = new Date(date).getTime();
  if (Number.isNaN(then)) return "hiçbir zaman";
  const seconds = Math.floor((now - then) / 1000);
  for (const [size, unit] of STEPS) {
    const amount = seconds / size;
    if (amount > 1) return `${Math.floor(amount)}${unit}`;
  }
  return "az önce";
}

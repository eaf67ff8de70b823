import { formatMonthYear } from "../../lib/format.ts";

// Experience toward the next level, as a bar width: never past full, 0 without a next level.
export function barPercentOf(experience: number, next: number): number {
  const e = Number(experience);
  const n = Number(next);
  if (!Number.isFinite(e) || !Number.isFinite(n) || n <= 0) return e > 0 ? 100 : 0;
  return Math.min(100, Math.max(0, (e / n) * 100));
}

export function joinedText(date: string): string {
  const month = formatMonthYear(date);
  return month ? `${month} Katıldı` : "";
}

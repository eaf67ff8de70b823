// Every number, date and time the interface shows, in Turkish and Istanbul time whatever the
// machine's locale or time zone: the web view follows the process locale when none is named,
// so "12500" and "04:21:37 AM" showed under the C locale.
export const LOCALE = "tr-TR";
export const TIME_ZONE = "Europe/Istanbul";

const numberFormat = new Intl.NumberFormat(LOCALE);

function dateOf(value: string | number | Date | null | undefined): Date | null {
  if (value === null || value === undefined || value === "") return null;
  const d = value instanceof Date ? value : new Date(value);
  return Number.isNaN(d.getTime()) ? null : d;
}

function format(
  value: string | number | Date | null | undefined,
  options: Intl.DateTimeFormatOptions,
): string | null {
  const d = dateOf(value);
  return d ? new Intl.DateTimeFormat(LOCALE, { timeZone: TIME_ZONE, ...options }).format(d) : null;
}

// "12.500"; a missing or non-numeric value counts as 0.
export function formatNumber(n: number | string | null | undefined): string {
  const value = Number(n ?? 0);
  return numberFormat.format(Number.isFinite(value) ? value : 0);
}

// "17.12.2026"
export const formatDate = (value: string | number | Date | null | undefined) =>
  format(value, { day: "2-digit", month: "2-digit", year: "numeric" }) ?? "";

// "17 Ara"
export const formatShortDate = (value: string | number | Date | null | undefined) =>
  format(value, { day: "numeric", month: "short" });

// "Aralık 2026"
export const formatMonthYear = (value: string | number | Date | null | undefined) =>
  format(value, { month: "long", year: "numeric" }) ?? "";

// "2026"
export const formatYear = (value: string | number | Date | null | undefined) =>
  format(value, { year: "numeric" }) ?? "";

// "07:21:37", 24-hour.
export const formatTime = (value: string | number | Date | null | undefined) =>
  format(value, { hour: "2-digit", minute: "2-digit", second: "2-digit", hourCycle: "h23" }) ?? "";

// "15 Haziran 2030 21:30"
export const formatLongDateTime = (value: string | number | Date | null | undefined) =>
  format(value, {
    year: "numeric",
    month: "long",
    day: "numeric",
    hour: "2-digit",
    minute: "2-digit",
    hourCycle: "h23",
  });

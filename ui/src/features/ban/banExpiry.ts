import { formatLongDateTime } from "../../lib/format.ts";

// "15 Haziran 2030 21:30": the ban's end, Turkish month names.
export function formatBanExpiry(expiresAt: string): string {
  return formatLongDateTime(expiresAt) ?? expiresAt;
}

// Request log: one record per request, kept in memory and, with a file, appended
// to it as one JSON line. Credentials never reach it: their values are replaced
// by a marker that only tells their length.

import { appendFileSync, mkdirSync } from "node:fs";
import { dirname } from "node:path";

const SECRET_HEADERS = new Set(["authorization", "proxy-authorization", "cookie"]);
const MAX_ENTRIES = 10000;

export const redacted = (value) => `[redacted ${String(value).length} chars]`;

export function redactHeaders(headers) {
  const out = {};
  for (const [name, value] of Object.entries(headers)) {
    out[name] = SECRET_HEADERS.has(name.toLowerCase()) ? redacted(value) : value;
  }
  return out;
}

export function createRequestLog(file) {
  let entries = [];
  if (file) mkdirSync(dirname(file), { recursive: true });

  return {
    record(entry) {
      const safe = { ...entry, headers: redactHeaders(entry.headers ?? {}) };
      entries.push(safe);
      if (entries.length > MAX_ENTRIES) entries = entries.slice(-MAX_ENTRIES);
      if (file) appendFileSync(file, JSON.stringify(safe) + "\n");
    },
    entries: () => entries.slice(),
    clear() {
      entries = [];
    },
  };
}

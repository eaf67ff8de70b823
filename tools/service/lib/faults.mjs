// Fault switches: answers forced onto a path until they are used up or reset.

const FIELDS = new Set([
  "path",
  "method",
  "server",
  "status",
  "delayMs",
  "body",
  "json",
  "contentType",
  "drop",
  "unauthorized",
  "times",
]);

export function validateFault(input) {
  if (!input || typeof input !== "object" || Array.isArray(input))
    return "a fault is a JSON object";
  for (const key of Object.keys(input)) {
    if (!FIELDS.has(key)) return `unknown field "${key}"`;
  }
  const { path, method, server, status, delayMs, body, contentType, drop, unauthorized, times } =
    input;
  if (typeof path !== "string" || !path.startsWith("/"))
    return '"path" must be a text beginning with "/"';
  if (path.includes("*") && !path.endsWith("*")) return '"*" may only end "path"';
  if (method !== undefined && (typeof method !== "string" || !/^[A-Za-z]+$/.test(method)))
    return '"method" must be an HTTP method';
  if (server !== undefined && server !== "api" && server !== "cdn")
    return '"server" must be "api" or "cdn"';
  if (status !== undefined && !(Number.isInteger(status) && status >= 100 && status <= 599))
    return '"status" must be an integer 100-599';
  if (delayMs !== undefined && !(Number.isInteger(delayMs) && delayMs >= 0 && delayMs <= 600000))
    return '"delayMs" must be an integer 0-600000';
  if (body !== undefined && typeof body !== "string") return '"body" must be a text';
  if (body !== undefined && input.json !== undefined) return '"body" and "json" exclude each other';
  if (contentType !== undefined && typeof contentType !== "string")
    return '"contentType" must be a text';
  if (drop !== undefined && typeof drop !== "boolean") return '"drop" must be a boolean';
  if (unauthorized !== undefined && typeof unauthorized !== "boolean")
    return '"unauthorized" must be a boolean';
  if (times !== undefined && !(Number.isInteger(times) && times >= 1))
    return '"times" must be a positive integer';
  return null;
}

export function createFaults() {
  let faults = [];
  let nextId = 1;

  function matches(fault, server, method, pathname) {
    if (fault.server && fault.server !== server) return false;
    if (fault.method && fault.method.toUpperCase() !== method) return false;
    if (fault.path.endsWith("*")) return pathname.startsWith(fault.path.slice(0, -1));
    return fault.path === pathname;
  }

  return {
    add(input) {
      const fault = { id: nextId++, ...input, used: 0 };
      faults.push(fault);
      return fault;
    },
    list: () => faults.map((f) => ({ ...f })),
    clear() {
      faults = [];
    },
    // The first matching fault, used once; removed when its `times` are spent.
    take(server, method, pathname) {
      const fault = faults.find((f) => matches(f, server, method, pathname));
      if (!fault) return null;
      fault.used += 1;
      if (fault.times !== undefined && fault.used >= fault.times) {
        faults = faults.filter((f) => f !== fault);
      }
      return { ...fault };
    },
  };
}

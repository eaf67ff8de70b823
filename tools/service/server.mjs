#!/usr/bin/env node
// The local service: web API, content delivery host, request log and fault switches.
// Usage and the control endpoints: README.md beside this file.

import { resolve } from "node:path";
import { parseArgs } from "node:util";
import { DEFAULT_SEED_DIR, startService } from "./lib/service.mjs";

const USAGE = `usage: node tools/service/server.mjs [options]
  --port N            web API over http (default 3000; 0 = any free port)
  --cdn-port N        content delivery host over http (default 3001; "off" to leave it out)
  --https-port N      web API over https with a test certificate (off unless given)
  --cdn-https-port N  content delivery host over https (off unless given)
  --seed DIR          seed folder (default tools/service/seed/)
  --log FILE          append one JSON line per request to FILE
  --tls-dir DIR       where the test certificate is written (default: a temporary folder)
  --data-dir DIR      keep the sign-in sessions in DIR across restarts (default: in memory)
  --help`;

function port(value, name, fallback) {
  if (value === undefined) return fallback;
  if (value === "off") return null;
  if (!/^\d+$/.test(value) || Number(value) > 65535) {
    console.error(`${name}: not a port: ${value}\n${USAGE}`);
    process.exit(2);
  }
  return Number(value);
}

let args;
try {
  args = parseArgs({
    options: {
      port: { type: "string" },
      "cdn-port": { type: "string" },
      "https-port": { type: "string" },
      "cdn-https-port": { type: "string" },
      seed: { type: "string" },
      log: { type: "string" },
      "tls-dir": { type: "string" },
      "data-dir": { type: "string" },
      help: { type: "boolean" },
    },
    strict: true,
  }).values;
} catch (err) {
  console.error(`${err.message}\n${USAGE}`);
  process.exit(2);
}
if (args.help) {
  console.log(USAGE);
  process.exit(0);
}

let running;
try {
  running = await startService({
    port: port(args.port, "--port", 3000) ?? 3000,
    cdnPort: port(args["cdn-port"], "--cdn-port", 3001),
    httpsPort: port(args["https-port"], "--https-port", null),
    cdnHttpsPort: port(args["cdn-https-port"], "--cdn-https-port", null),
    seedDir: args.seed ? resolve(args.seed) : DEFAULT_SEED_DIR,
    logFile: args.log ? resolve(args.log) : undefined,
    tlsDir: args["tls-dir"] ? resolve(args["tls-dir"]) : undefined,
    dataDir: args["data-dir"] ? resolve(args["data-dir"]) : undefined,
  });
} catch (err) {
  console.error(`service: ${err.message}`);
  process.exit(1);
}

// One line that scripts wait for and read.
console.log(JSON.stringify({ ready: true, ...running.urls, caFile: running.caFile }));

let closing = false;
for (const signal of ["SIGINT", "SIGTERM"]) {
  process.on(signal, async () => {
    if (closing) return;
    closing = true;
    await running.close();
    process.exit(0);
  });
}

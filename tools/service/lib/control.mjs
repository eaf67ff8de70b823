// Control endpoints for tests, under a prefix the real service never uses.
// They are left out of the request log and are never hit by a fault.

import { validateFault } from "./faults.mjs";

export const CONTROL_PREFIX = "/__fake";

export function registerControl(api, service) {
  api.get(`${CONTROL_PREFIX}/faults`, (ctx) => ctx.json(200, service.faults.list()));

  api.post(`${CONTROL_PREFIX}/faults`, async (ctx) => {
    const input = await ctx.body();
    const problem = validateFault(input);
    if (problem) return ctx.json(400, { error: problem });
    ctx.json(201, service.faults.add(input));
  });

  api.delete(`${CONTROL_PREFIX}/faults`, (ctx) => {
    service.faults.clear();
    ctx.json(200, { ok: true });
  });

  // ?path= keeps the records whose path begins with it.
  api.get(`${CONTROL_PREFIX}/log`, (ctx) => {
    const prefix = typeof ctx.query.path === "string" ? ctx.query.path : "";
    ctx.json(
      200,
      service.log.entries().filter((e) => e.path.startsWith(prefix)),
    );
  });

  api.delete(`${CONTROL_PREFIX}/log`, (ctx) => {
    service.log.clear();
    ctx.json(200, { ok: true });
  });

  // Seed reloaded (accounts registered since are gone), sessions, CSRF tokens,
  // faults and the in-memory log cleared. A log file is kept.
  api.post(`${CONTROL_PREFIX}/reset`, (ctx) => {
    service.reset();
    ctx.json(200, { ok: true });
  });

  api.get(`${CONTROL_PREFIX}/routes`, (ctx) => ctx.json(200, service.api.list()));
}

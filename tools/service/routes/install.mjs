// The install road's requests: a user's profile, a project's install data and patch
// history, its statistics, and new project proposals. Package archives are built at
// start-up from seed/packages/<project id>/<layer>/ and served by the delivery host.

import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { dirname, join, relative, sep } from "node:path";

import { HttpError } from "../lib/http.mjs";
import { profileExtras } from "./teams.mjs";
import { buildZip, filesUnder } from "../lib/zip.mjs";
import { allProjects } from "./frame.mjs";

const single = (value) => (Array.isArray(value) ? value[0] : value);
// A whole number from the query, or NaN when it is absent or anything else.
const wholeNumber = (value) => {
  const text = String(single(value) ?? "");
  return /^\d+$/.test(text) ? Number(text) : NaN;
};
const BAD_REQUEST = (message) => new HttpError(400, { message, error: "Bad Request" });
const PROJECT_NOT_FOUND = { message: "Proje bulunamadı.", error: "Not Found" };
export const WORKFLOW_TYPES = ["FULL_PRODUCTION", "TRANSLATION_ONLY", "DUBBING_ONLY"];

const TYPES = [
  [/\.(json|txt|csv|xml|ini|loc|po|srt)$/i, "TEXT"],
  [/\.(ogg|wav|mp3|opus|bank|wem)$/i, "AUDIO"],
  [/\.(mp4|webm|bik|usm)$/i, "VIDEO"],
  [/\.(png|jpe?g|dds|tga|svg)$/i, "IMAGE"],
];
export const contentType = (name) => TYPES.find(([re]) => re.test(name))?.[1] ?? "UNKNOWN";

// Each seed layer folder becomes one archive: "base" and "hotfix-<id>", "patch-<from>-<to>".
export function buildPackageArchives(seedDir, cdnDir) {
  const archives = new Map();
  const root = join(seedDir, "packages");
  if (!existsSync(root)) return archives;
  for (const projectId of readdirSync(root)) {
    if (!/^\d+$/.test(projectId) || !statSync(join(root, projectId)).isDirectory()) continue;
    const layers = {};
    for (const layer of readdirSync(join(root, projectId)).sort()) {
      const dir = join(root, projectId, layer);
      if (!statSync(dir).isDirectory()) continue;
      const entries = filesUnder(dir).map((file) => ({
        name: relative(dir, file).split(sep).join("/"),
        data: readFileSync(file),
      }));
      const path = `packages/${projectId}/${layer}.zip`;
      mkdirSync(dirname(join(cdnDir, path)), { recursive: true });
      writeFileSync(join(cdnDir, path), buildZip(entries));
      layers[layer] = {
        path,
        inventory: entries.map((e) => ({
          path: e.name.toLowerCase(),
          hash: createHash("sha256").update(e.data).digest("hex"),
          type: contentType(e.name),
        })),
      };
    }
    archives.set(Number(projectId), layers);
  }
  return archives;
}

function projectById(seed, id) {
  return allProjects(seed).find(({ project }) => project.id === id) ?? null;
}

const applies = (hotfix, versionId) =>
  (hotfix.affectedVersions ?? []).length === 0 || hotfix.affectedVersions.includes(versionId);

// What an install of version v over the installed version `current` needs: the base when
// the version changes, the upgrade bridges to v (also for a first install, which has none of
// them) and the hotfixes for v.
export function syncManifest(project, layers, { v, current, cdn }) {
  const url = (layer) => (layers?.[layer] ? `${cdn}/${layers[layer].path}` : null);
  const hotfixes = project.hotfixes ?? [];
  const fixes = hotfixes
    .filter((h) => h.type === "MANDATORY_FIX" && applies(h, v))
    .map((h) => `hotfix-${h.id}`)
    .filter((layer) => layers?.[layer]);
  const bridges =
    current !== v
      ? hotfixes
          .filter((h) => h.type === "VERSION_UPGRADE" && h.targetVersionId === v)
          .map((h) => `patch-${h.id}`)
          .filter((layer) => layers?.[layer])
      : [];
  const base = current === v ? null : url("base");
  const inventory = [
    ...new Map(
      ["base", ...bridges, ...fixes]
        .flatMap((layer) => layers?.[layer]?.inventory ?? [])
        .map((item) => [item.path, item]),
    ).values(),
  ];
  return {
    urls: { base, versionPatches: bridges.map(url), hotfixes: fixes.map(url) },
    inventory,
    serverTime: new Date().toISOString(),
  };
}

export function profileOf(seed, username) {
  const user = seed.users.find((u) => u.username === username);
  if (!user) return null;
  const teamMemberships = seed.teams
    .map((team) => ({ team, m: (team.members ?? []).find((m) => m.userId === user.id) }))
    .filter(({ m }) => m)
    .map(({ team, m }) => ({
      id: m.id,
      role: m.role ?? null,
      authorityRole: m.authorityRole ?? null,
      team: { id: team.id, slug: team.slug, name: team.name, logoUrl: team.logoUrl ?? null },
    }));
  return {
    id: user.id,
    username: user.username,
    name: user.name ?? null,
    profileImage: user.profileImage ?? null,
    bio: user.bio ?? null,
    createdAt: user.createdAt ?? null,
    ...profileExtras(seed, user),
    teamMemberships,
  };
}

// A proposal body, checked field by field; answers the message of the first fault.
export function proposalFault(body) {
  if (!Number.isInteger(body?.teamId)) return "teamId bir sayı olmalı.";
  if (body.contentVersionId !== null && !Number.isInteger(body.contentVersionId))
    return "contentVersionId bir sayı ya da null olmalı.";
  if (typeof body.name !== "string" || body.name.trim() === "") return "Proje adı gerekli.";
  if (!WORKFLOW_TYPES.includes(body.workflowType)) return "Geçersiz çalışma türü.";
  if (body.message !== undefined && typeof body.message !== "string")
    return "message bir metin olmalı.";
  return null;
}

const ZERO_STATS = {
  totalLines: 0,
  translatedLines: 0,
  recordableLines: 0,
  recordedLines: 0,
  mixedLines: 0,
};

export default function installRoutes(api, service) {
  const seedDir = dirname(service.cdnRoots[1]);
  const archives = buildPackageArchives(seedDir, service.cdnRoots[0]);
  service.packageArchives = archives;
  const proposals = [];

  api.get("/api/profile/:username", (ctx) => {
    const profile = profileOf(ctx.store.seed, ctx.params.username);
    if (!profile)
      throw new HttpError(404, { message: "Kullanıcı bulunamadı.", error: "Not Found" });
    ctx.json(200, profile);
  });

  api.get("/api/packaging/sync-manifest", (ctx) => {
    const [p, v, current] = ["p", "v", "current"].map((k) => wholeNumber(ctx.query[k]));
    if (![p, v, current].every(Number.isInteger) || v === 0)
      throw BAD_REQUEST("p, v ve current gerekli.");
    const found = projectById(ctx.store.seed, p);
    if (!found) throw new HttpError(404, PROJECT_NOT_FOUND);
    ctx.json(200, syncManifest(found.project, archives.get(p), { v, current, cdn: service.urls.cdn }));
  });

  api.get("/api/packaging/patch-history", (ctx) => {
    const p = wholeNumber(ctx.query.p);
    if (!Number.isInteger(p)) throw BAD_REQUEST("p gerekli.");
    const found = projectById(ctx.store.seed, p);
    if (!found) throw new HttpError(404, PROJECT_NOT_FOUND);
    const { project } = found;
    ctx.json(200, {
      project: { id: project.id, name: project.name },
      hotfixes: project.hotfixes ?? [],
      packages: project.packages ?? [],
    });
  });

  api.get("/api/projects/:id/stats", (ctx) => {
    const id = Number(ctx.params.id);
    const found = Number.isInteger(id) ? projectById(ctx.store.seed, id) : null;
    if (!found) throw new HttpError(404, PROJECT_NOT_FOUND);
    ctx.json(200, { ...ZERO_STATS, ...(found.project.statsSnapshot?.stats ?? {}) });
  });

  api.post("/api/proposals", async (ctx) => {
    const user = ctx.requireUser();
    const body = await ctx.body();
    const fault = proposalFault(body);
    if (fault) throw BAD_REQUEST(fault);
    const team = ctx.store.seed.teams.find((t) => t.id === body.teamId);
    if (!team || !(team.members ?? []).some((m) => m.userId === user.id))
      throw new HttpError(403, { message: "Bu ekibin üyesi değilsiniz.", error: "Forbidden" });
    const proposal = {
      id: 8000 + proposals.length + 1,
      teamId: body.teamId,
      contentVersionId: body.contentVersionId,
      name: body.name,
      workflowType: body.workflowType,
      message: body.message ?? "",
      status: "PENDING",
      proposedById: user.id,
      createdAt: new Date().toISOString(),
    };
    proposals.push(proposal);
    ctx.json(201, proposal);
  });
}

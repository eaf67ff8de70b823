// The team page, the user profile and the team studio: a team's public record, a user's
// profile extras, and the studio's vitals and analytics, which only the team's members get.

import { HttpError } from "../lib/http.mjs";
import { allProjects } from "./frame.mjs";
import { contentRecord } from "./store.mjs";

const TEAM_NOT_FOUND = { message: "Ekip bulunamadı.", error: "Not Found" };
export const NOT_A_MEMBER = {
  message: "Bu ekibin stüdyosuna yalnızca ekip üyeleri erişebilir.",
  error: "Forbidden",
};

const studioSeed = (seed) => seed.studio?.teams ?? {};
const studioOf = (seed, team) => studioSeed(seed)[String(team.id)] ?? {};

export function membershipOf(team, user) {
  if (!user) return null;
  return (team.members ?? []).find((m) => m.userId === user.id) ?? null;
}

// A project as the studio lists it: its content, its team's slug, counts and line progress.
export function studioProject(seed, project, content, team) {
  const stats = project.statsSnapshot?.stats ?? {};
  const lastActivity = studioOf(seed, team).lastActivity?.[String(project.id)] ?? null;
  return {
    id: project.id,
    name: project.name,
    status: project.status ?? null,
    contentVersion: content
      ? { id: project.contentVersionId ?? null, content: contentRecord(seed, content) }
      : null,
    team: { id: team.id, slug: team.slug, name: team.name },
    _count: { assignments: (project.assignments ?? []).length },
    progress: {
      translated: stats.translatedLines ?? 0,
      recorded: stats.recordedLines ?? 0,
      mixed: stats.mixedLines ?? 0,
      totalLines: stats.totalLines ?? 0,
    },
    lastActivity,
  };
}

export function teamProjects(seed, team) {
  return allProjects(seed)
    .filter(({ project }) => project.teamId === team.id)
    .map(({ project, content }) => studioProject(seed, project, content, team));
}

export function teamDetail(seed, team, user) {
  const membership = membershipOf(team, user);
  const projects = teamProjects(seed, team);
  const members = (team.members ?? []).map((m) => {
    const u = seed.users.find((x) => x.id === m.userId);
    return {
      id: m.id,
      authorityRole: m.authorityRole ?? null,
      role: m.role ?? null,
      user: u ? { id: u.id, username: u.username, profileImage: u.profileImage ?? null } : null,
    };
  });
  const record = {
    id: team.id,
    slug: team.slug,
    name: team.name,
    motto: team.motto ?? null,
    description: team.description ?? null,
    createdAt: studioOf(seed, team).createdAt ?? null,
    bannerUrl: team.bannerUrl ?? null,
    logoUrl: team.logoUrl ?? null,
    specializations: team.specializations ?? [],
    _count: { members: members.length, projects: projects.length },
    projects,
    members,
    myMembership: membership
      ? { authorityRole: membership.authorityRole ?? null, role: membership.role ?? null }
      : null,
  };
  // What the studio keeps of its own stays with the team's members.
  if (membership) record.storages = studioOf(seed, team).storages ?? [];
  return record;
}

// Small whole numbers that look like a team's daily figures and never change between runs.
export function customPoints(teamId, metric, range, today = new Date()) {
  const days = range === "6m" ? 180 : 30;
  const step = range === "6m" ? 7 : 1;
  const salt = [...`${teamId}:${metric}`].reduce((h, c) => (h * 31 + c.codePointAt(0)) >>> 0, 7);
  const out = [];
  for (let back = days - step; back >= 0; back -= step) {
    const date = new Date(Date.UTC(today.getUTCFullYear(), today.getUTCMonth(), today.getUTCDate()));
    date.setUTCDate(date.getUTCDate() - back);
    const value = ((salt >>> (back % 13)) + back) % 5;
    out.push({ date: date.toISOString().slice(0, 10), value });
  }
  return out;
}

export const CUSTOM_METRICS = ["FOLLOWERS", "DOWNLOADS", "LIKES", "APPLICATIONS"];
export const CUSTOM_RANGES = ["30d", "6m"];

export function profileExtras(seed, user) {
  const extra = seed.studio?.profiles?.[user.username] ?? {};
  const assignments = [];
  for (const { project } of allProjects(seed)) {
    for (const a of project.assignments ?? []) {
      if (a.userId !== user.id) continue;
      assignments.push({
        id: `${project.id}-${a.id}`,
        role: a.role ?? null,
        character: a.character ?? null,
        project: { id: project.id, name: project.name },
      });
    }
  }
  return {
    displayName: extra.displayName === undefined ? (user.name ?? null) : extra.displayName,
    bannerImage: extra.bannerImage ?? null,
    stats: extra.stats ?? {
      projectsContributed: 0,
      linesTranslated: 0,
      linesRecorded: 0,
      interactions: 0,
    },
    skillProgress: extra.skillProgress ?? [],
    achievements: extra.achievements ?? [],
    assignments,
    demos: extra.demos ?? [],
  };
}

export default function teamRoutes(api) {
  const teamBySlug = (seed, slug) => {
    const team = seed.teams.find((t) => t.slug === slug);
    if (!team) throw new HttpError(404, TEAM_NOT_FOUND);
    return team;
  };
  // The studio's own figures: a signed-in member of the team, nobody else.
  const studioTeam = (ctx) => {
    const user = ctx.requireUser();
    const team = ctx.store.seed.teams.find((t) => String(t.id) === ctx.params.teamId);
    if (!team) throw new HttpError(404, TEAM_NOT_FOUND);
    if (!membershipOf(team, user)) throw new HttpError(403, NOT_A_MEMBER);
    return team;
  };

  api.get("/api/teams/detail/:slug", (ctx) => {
    const seed = ctx.store.seed;
    ctx.json(200, teamDetail(seed, teamBySlug(seed, ctx.params.slug), ctx.currentUser()));
  });

  api.get("/api/teams/:teamId/studio-vitals", (ctx) => {
    const seed = ctx.store.seed;
    const team = studioTeam(ctx);
    const studio = studioOf(seed, team);
    const extra = (studio.extraProjects ?? []).map((p) => studioProject(seed, p, null, team));
    ctx.json(200, { ...(studio.vitals ?? {}), projects: [...teamProjects(seed, team), ...extra] });
  });

  api.get("/api/teams/:teamId/analytics/funnel", (ctx) => {
    const team = studioTeam(ctx);
    const funnel = studioOf(ctx.store.seed, team).funnel;
    ctx.json(200, funnel ?? { profileViews: 0, projectViews: 0, packageDownloads: 0, conversionRate: 0 });
  });

  api.get("/api/teams/:teamId/analytics/custom", (ctx) => {
    const team = studioTeam(ctx);
    const { metric, range } = ctx.query;
    if (!CUSTOM_METRICS.includes(metric) || !CUSTOM_RANGES.includes(range))
      throw new HttpError(400, { message: "Geçersiz metrik ya da aralık.", error: "Bad Request" });
    ctx.json(200, customPoints(team.id, metric, range));
  });
}

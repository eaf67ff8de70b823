// The page frame's requests: the user's teams, notifications and global search.

const SEARCH_LIMIT = 8;

// Turkish-aware matching: "isik", "IŞIK" and "ışık" all find "Işık".
export function fold(text) {
  return String(text ?? "")
    .toLocaleLowerCase("tr-TR")
    .normalize("NFD")
    .replace(/\p{M}/gu, "")
    .replace(/ı/g, "i");
}

export function teamsOf(seed, userId) {
  const out = [];
  for (const team of seed.teams) {
    const membership = (team.members ?? []).find((m) => m.userId === userId);
    if (!membership) continue;
    out.push({
      id: team.id,
      slug: team.slug,
      name: team.name,
      logoUrl: team.logoUrl ?? null,
      myMembership: {
        authorityRole: membership.authorityRole ?? null,
        role: membership.role ?? null,
      },
    });
  }
  return out;
}

// Every localisation project of the catalogue, with its content.
export function allProjects(seed) {
  const seen = new Set();
  const out = [];
  for (const content of seed.contents) {
    for (const version of content.versions ?? []) {
      const found = [
        ...(version.proposals ?? []).map((p) => p.resultingProject).filter(Boolean),
        ...(version.projects ?? []),
      ];
      for (const project of found) {
        if (seen.has(project.id)) continue;
        seen.add(project.id);
        out.push({ project, content });
      }
    }
  }
  return out;
}

export function search(seed, query) {
  const q = fold(query).trim();
  const hit = (...fields) => q === "" || fields.some((f) => fold(f).includes(q));
  const teamById = new Map(seed.teams.map((t) => [t.id, t]));
  const take = (list) => list.slice(0, SEARCH_LIMIT);

  return {
    contents: take(
      seed.contents
        .filter((c) => hit(c.title, c.slug))
        .map((c) => ({
          id: c.id,
          slug: c.slug,
          title: c.title,
          type: c.type ?? "GAME",
          coverImageUrl: c.coverImageUrl ?? null,
        })),
    ),
    projects: take(
      allProjects(seed)
        .map(({ project, content }) => ({ project, content, team: teamById.get(project.teamId) }))
        .filter(({ project, content, team }) => hit(project.name, content.title, team?.name))
        .map(({ project, content, team }) => ({
          id: project.id,
          name: project.name,
          coverImageUrl: project.coverImageUrl ?? content.coverImageUrl ?? null,
          team: team ? { name: team.name } : null,
        })),
    ),
    teams: take(
      seed.teams
        .filter((t) => hit(t.name, t.slug))
        .map((t) => ({ id: t.id, slug: t.slug, name: t.name, logoUrl: t.logoUrl ?? null })),
    ),
    users: take(
      seed.users
        .filter((u) => u.isBanned !== true && hit(u.username, u.name))
        .map((u) => ({ id: u.id, username: u.username, profileImage: u.profileImage ?? null })),
    ),
  };
}

export default function frameRoutes(api) {
  api.get("/api/user/teams", (ctx) => {
    const user = ctx.requireUser();
    ctx.json(200, teamsOf(ctx.store.seed, user.id));
  });

  api.get("/api/notifications", (ctx) => {
    const user = ctx.requireUser();
    const notifications = ctx.store.seed.notifications[user.username] ?? [];
    ctx.json(200, {
      notifications,
      unreadCount: notifications.filter((n) => n.isRead !== true).length,
    });
  });

  api.get("/api/search", (ctx) => {
    const q = typeof ctx.query.q === "string" ? ctx.query.q : "";
    ctx.json(200, search(ctx.store.seed, q));
  });
}

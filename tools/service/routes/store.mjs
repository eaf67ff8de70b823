// The store's and the detail page's requests: the filter lists, the content list
// with its genre and tag filters, one content's full record, and the update check
// of an installed package.

import { HttpError } from "../lib/http.mjs";

const NOT_FOUND = { message: "İçerik bulunamadı.", error: "Not Found" };

// "1,3" (or a repeated key) as a list of ids; anything that is not a whole number is dropped.
export function idList(value) {
  const parts = [].concat(value ?? []).flatMap((v) => String(v).split(","));
  return parts
    .map((p) => p.trim())
    .filter((p) => /^\d+$/.test(p))
    .map(Number);
}

const genreIdsOf = (content) => (content.genres ?? []).map((g) => g.genre?.id);
const tagIdsOf = (content) => (content.tags ?? []).map((t) => t.tag?.id);

// A content matches when it carries any of the chosen genres and any of the chosen tags.
export function filterContents(contents, { genreIds = [], tagIds = [] } = {}) {
  const hasAny = (ids, wanted) =>
    wanted.length === 0 || wanted.some((id) => ids.includes(id));
  return contents.filter(
    (c) => hasAny(genreIdsOf(c), genreIds) && hasAny(tagIdsOf(c), tagIds),
  );
}

// A filter list with how many contents carry each entry.
export function withCounts(options, contents, idsOf) {
  return options.map((o) => ({
    ...o,
    _count: {
      contents: contents.filter((c) => idsOf(c).includes(o.id)).length,
    },
  }));
}

function publicTeam(team) {
  if (!team) return null;
  const { members: _members, ...rest } = team;
  return rest;
}

// A project as the service answers it: its team and the assigned users joined in.
function projectRecord(seed, project) {
  const team = seed.teams.find((t) => t.id === project.teamId) ?? null;
  const assignments = (project.assignments ?? []).map(({ userId, ...a }) => {
    const user = seed.users.find((u) => u.id === userId);
    return {
      ...a,
      user: user
        ? {
            name: user.name ?? user.username,
            username: user.username,
            profileImage: user.profileImage ?? null,
          }
        : null,
    };
  });
  return {
    hotfixes: [],
    hasDirtyFiles: false,
    ...project,
    team: publicTeam(team),
    assignments,
    _count: { assignments: assignments.length },
  };
}

export function contentRecord(seed, content) {
  const versions = content.versions?.map((v) => ({
    ...v,
    projects: (v.projects ?? []).map((p) => projectRecord(seed, p)),
    proposals: (v.proposals ?? []).map((p) => ({
      ...p,
      resultingProject: p.resultingProject
        ? projectRecord(seed, p.resultingProject)
        : null,
    })),
  }));
  return versions === undefined ? { ...content } : { ...content, versions };
}

function findProject(seed, id) {
  for (const content of seed.contents) {
    for (const version of content.versions ?? []) {
      for (const project of [
        ...(version.projects ?? []),
        ...(version.proposals ?? [])
          .map((p) => p.resultingProject)
          .filter(Boolean),
      ]) {
        if (project.id === id) return project;
      }
    }
  }
  return null;
}

// Something newer than the install: a package of the installed version, or a hotfix that
// applies to it, published after `since`.
export function hasUpdate(project, versionId, since) {
  const after = (date) => Date.parse(date) > since;
  const packageNewer =
    project.contentVersionId === versionId &&
    (project.packages ?? []).some((p) => after(p.createdAt));
  const hotfixNewer = (project.hotfixes ?? []).some(
    (h) =>
      after(h.createdAt) &&
      ((h.affectedVersions ?? []).length === 0 ||
        h.affectedVersions.includes(versionId)),
  );
  return packageNewer || hotfixNewer;
}

const single = (value) => (Array.isArray(value) ? value[0] : value);

export default function storeRoutes(api) {
  api.get("/api/admin/genres", (ctx) => {
    const { genres = [], contents } = ctx.store.seed;
    ctx.json(200, withCounts(genres, contents, genreIdsOf));
  });

  api.get("/api/admin/tags", (ctx) => {
    const { tags = [], contents } = ctx.store.seed;
    ctx.json(200, withCounts(tags, contents, tagIdsOf));
  });

  api.get("/api/contents/filter", (ctx) => {
    const seed = ctx.store.seed;
    const found = filterContents(seed.contents, {
      genreIds: idList(ctx.query.genreIds),
      tagIds: idList(ctx.query.tagIds),
    });
    ctx.json(
      200,
      found.map((c) => contentRecord(seed, c)),
    );
  });

  api.get("/api/contents/detail/:slug", (ctx) => {
    const seed = ctx.store.seed;
    const content = seed.contents.find((c) => c.slug === ctx.params.slug);
    if (!content) throw new HttpError(404, NOT_FOUND);
    ctx.json(200, contentRecord(seed, content));
  });

  api.get("/api/packaging/check-updates", (ctx) => {
    const [p, v] = [single(ctx.query.p), single(ctx.query.v)].map(Number);
    const since = Date.parse(single(ctx.query.since) ?? "");
    if (!Number.isInteger(p) || !Number.isInteger(v) || Number.isNaN(since)) {
      throw new HttpError(400, {
        message: "p, v ve since gerekli.",
        error: "Bad Request",
      });
    }
    const project = findProject(ctx.store.seed, p);
    if (!project)
      throw new HttpError(404, {
        message: "Proje bulunamadı.",
        error: "Not Found",
      });
    ctx.json(200, { hasUpdate: hasUpdate(project, v, since) });
  });
}

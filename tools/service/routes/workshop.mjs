// The mixing workshop's requests: a project's studio data, its sequences, its voice
// recordings, the token for file downloads, and the Drive takes streamed with byte ranges.

import { randomBytes } from "node:crypto";
import { readdirSync } from "node:fs";
import { join } from "node:path";
import { HttpError, UNAUTHORIZED } from "../lib/http.mjs";
import { serveStatic } from "../lib/cdn.mjs";

const NOT_FOUND = { message: "Proje bulunamadı.", error: "Not Found" };
const DRIVE_ID = /^[A-Za-z0-9_-]{25,50}$/;

function projectOf(ctx) {
  const project = ctx.store.seed.studio?.projects?.[ctx.params.id];
  if (!project) throw new HttpError(404, NOT_FOUND);
  return project;
}

export default function workshopRoutes(api, service) {
  // Tokens handed out by /api/auth/app-token in this run; only they open the Drive stream.
  const appTokens = new Map();
  const driveDir = () => join(service.seedDir, "studio", "drive");

  // A video the seed keeps on the delivery host (`cdnPath`) is answered with its full URL
  // there, as the service stores it; the seed cannot know this run's port.
  const cdnBase = (ctx) =>
    (ctx.scheme === "https" ? service.urls.cdnHttps : null) ?? service.urls.cdn;
  const withVideoUrls = (ctx, data) => {
    if (!Array.isArray(data.videos)) return data;
    const videos = data.videos.map(({ cdnPath, ...video }) =>
      cdnPath === undefined
        ? video
        : { ...video, sourceUrl: cdnBase(ctx) ? `${cdnBase(ctx)}/${cdnPath}` : null },
    );
    return { ...data, videos };
  };

  api.get("/api/projects/:id/studio-data", (ctx) => {
    ctx.requireUser();
    ctx.json(200, withVideoUrls(ctx, projectOf(ctx).studioData ?? {}));
  });

  api.get("/api/projects/:id/studio-secondary-data", (ctx) => {
    ctx.requireUser();
    ctx.json(200, projectOf(ctx).secondaryData ?? {});
  });

  api.get("/api/projects/:id/voice-recordings", (ctx) => {
    ctx.requireUser();
    ctx.json(200, projectOf(ctx).voiceRecordings ?? []);
  });

  api.get("/api/auth/app-token", (ctx) => {
    const user = ctx.requireUser();
    const token = randomBytes(24).toString("hex");
    appTokens.set(token, user.id);
    ctx.json(200, { token });
  });

  // A Drive take by its id: the app token as bearer, byte ranges as on the delivery host.
  api.get("/api/drive/stream/:id", async (ctx) => {
    if (!appTokens.has(ctx.bearer() ?? ""))
      throw new HttpError(401, UNAUTHORIZED);
    const id = ctx.params.id;
    if (!DRIVE_ID.test(id))
      throw new HttpError(404, { message: "Dosya bulunamadı." });
    let name;
    try {
      name = readdirSync(driveDir()).find(
        (f) => f.slice(0, f.lastIndexOf(".")) === id,
      );
    } catch {
      name = undefined;
    }
    if (!name) throw new HttpError(404, { message: "Dosya bulunamadı." });
    await serveStatic(
      { ...ctx, url: new URL(`/${name}`, "http://drive"), query: {} },
      [driveDir()],
    );
  });
}

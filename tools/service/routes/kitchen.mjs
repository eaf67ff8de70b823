// The package kitchen's requests: the kitchen manifest and exclusion list the cook console
// fetches, pre-signed storage URLs (downloads and the package upload) served by the
// delivery host, the upload-URL and callback endpoints with a log of their bodies, the
// Google Drive token URL and a stand-in for the Drive files endpoint.
//
// Storage objects come from seed/kitchen/storage/: a folder whose name ends in ".zip" is
// zipped into one object under that key, any other file is an object as it is. Drive files
// are seed/kitchen/drive/<file id>.<extension>.

import { createHmac, randomBytes, timingSafeEqual } from "node:crypto";
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { extname, join, relative, sep } from "node:path";

import { HttpError } from "../lib/http.mjs";
import { buildZip, filesUnder } from "../lib/zip.mjs";
import { allProjects } from "./frame.mjs";
import { membershipOf } from "./teams.mjs";

const MAX_UPLOAD_BYTES = 512 * 1024 * 1024;
const URL_LIFETIME_S = 15 * 60;
const BAD_REQUEST = (message) => new HttpError(400, { message, error: "Bad Request" });
const UNAUTHORIZED = { message: "Geçersiz ya da eksik erişim belirteci.", error: "Unauthorized" };
const NO_KITCHEN_RIGHTS = {
  message: "Bu projenin paketlerini yalnızca proje ekibinin üyeleri ve yöneticiler hazırlayabilir.",
  error: "Forbidden",
};
const PROJECT_NOT_FOUND = { message: "Proje bulunamadı.", error: "Not Found" };
const ADMIN_ROLES = ["ADMIN", "SUPER_ADMIN", "OBSERVER"];

const isManual = (project) =>
  [project.repackRecipe, project.contentVersion?.repackRecipe].some(
    (recipe) => recipe?.packagingType === "MANUAL",
  );

// Who may build a project's packages, as the kitchen panels show them: the service's
// administrators, and for a project not packaged by hand the members of its team.
export function kitchenFault(seed, user, projectId) {
  const found = allProjects(seed).find(({ project }) => project.id === projectId);
  if (!found) return new HttpError(404, PROJECT_NOT_FOUND);
  if (ADMIN_ROLES.includes(user.role)) return null;
  const team = (seed.teams ?? []).find((t) => t.id === found.project.teamId);
  if (isManual(found.project) || !team || !membershipOf(team, user))
    return new HttpError(403, NO_KITCHEN_RIGHTS);
  return null;
}

// Key -> { data, contentType } from the seed's storage folder.
export function loadStorage(root) {
  const objects = new Map();
  if (!existsSync(root)) return objects;
  const walk = (dir) => {
    for (const name of readdirSync(dir).sort()) {
      const full = join(dir, name);
      const key = relative(root, full).split(sep).join("/");
      if (statSync(full).isDirectory()) {
        if (!name.endsWith(".zip")) {
          walk(full);
          continue;
        }
        const entries = filesUnder(full).map((file) => ({
          name: relative(full, file).split(sep).join("/"),
          data: readFileSync(file),
        }));
        objects.set(key, { data: buildZip(entries), contentType: "application/zip" });
      } else {
        const type = name.endsWith(".json") ? "application/json" : "application/octet-stream";
        objects.set(key, { data: readFileSync(full), contentType: type });
      }
    }
  };
  walk(root);
  return objects;
}

export function loadDriveFiles(dir) {
  const files = new Map();
  if (!existsSync(dir)) return files;
  for (const name of readdirSync(dir).sort()) {
    files.set(name.slice(0, name.length - extname(name).length), join(dir, name));
  }
  return files;
}

// The text a signature covers: method, path as sent (still percent-encoded), expiry and,
// for an upload, the content type the uploader must send.
const signedText = (method, path, expires, contentType) =>
  [method, path, String(expires), contentType].join("\n");

// Storage keys as URL paths: each segment percent-encoded.
const keyPath = (key) => "/storage/" + key.split("/").map(encodeURIComponent).join("/");

function storageError(ctx, status, code, message) {
  ctx.text(
    status,
    `<?xml version="1.0" encoding="UTF-8"?><Error><Code>${code}</Code><Message>${message}</Message></Error>`,
    "application/xml",
  );
}

function readRaw(req, limit) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on("data", (chunk) => {
      size += chunk.length;
      if (size > limit) {
        reject(new HttpError(413, { message: "Yükleme çok büyük.", error: "Payload Too Large" }));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on("end", () => resolve(Buffer.concat(chunks)));
    req.on("error", reject);
  });
}

// "{api}" in a seed manifest becomes this service's API base as the client reached it.
function fillApiBase(value, api) {
  if (typeof value === "string") return value.replaceAll("{api}", api);
  if (Array.isArray(value)) return value.map((v) => fillApiBase(v, api));
  if (value && typeof value === "object")
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, fillApiBase(v, api)]));
  return value;
}

export default function kitchenRoutes(api, service) {
  const seedDir = join(service.cdnRoots[1], "..");
  const secret = randomBytes(32);
  const kitchen = {
    seedStorage: loadStorage(join(seedDir, "kitchen", "storage")),
    uploads: new Map(),
    driveFiles: loadDriveFiles(join(seedDir, "kitchen", "drive")),
    accessTokens: new Set(),
    requests: [],
  };
  kitchen.object = (key) => kitchen.uploads.get(key) ?? kitchen.seedStorage.get(key);
  service.kitchen = kitchen;
  const reset = service.reset;
  service.reset = () => {
    reset();
    kitchen.uploads.clear();
    kitchen.accessTokens.clear();
    kitchen.requests.length = 0;
  };

  const seedKitchen = () => service.store.seed.kitchen ?? {};
  const record = (ctx, kind, body, raw = null) =>
    kitchen.requests.push({
      kind,
      method: ctx.req.method,
      path: ctx.url.pathname,
      contentType: ctx.req.headers["content-type"] ?? null,
      body,
      raw,
    });

  function requireBearer(ctx, expected) {
    const token = ctx.bearer();
    if (!token || token !== expected) throw new HttpError(401, UNAUTHORIZED);
  }
  // The kitchen tokens the seed's job descriptions hand out, each with its project.
  const kitchenTokens = () => {
    const out = new Map();
    const k = seedKitchen();
    if (k.tokens?.kitchen) out.set(k.tokens.kitchen, null);
    for (const m of [...(k.manifests ?? []), ...(k.mergeManifests ?? [])]) {
      const token = m.manifest?.authConfig?.colabFinishAuthToken;
      if (typeof token === "string" && token !== "") out.set(token, m.projectId);
    }
    return out;
  };
  // A known kitchen token; with a project, only the token handed out for that project.
  function requireKitchenToken(ctx, projectId = null) {
    const token = ctx.bearer() ?? "";
    const tokens = kitchenTokens();
    if (!tokens.has(token)) throw new HttpError(401, UNAUTHORIZED);
    const owner = tokens.get(token);
    if (projectId !== null && owner !== null && owner !== projectId)
      throw new HttpError(403, NO_KITCHEN_RIGHTS);
  }
  function requireKitchenUser(ctx) {
    const user = ctx.requireUser();
    const fault = kitchenFault(ctx.store.seed, user, Number(ctx.params.id));
    if (fault) throw fault;
  }

  // A JSON object body sent as application/json; the text as sent is kept for the log.
  async function jsonBody(ctx) {
    const type = String(ctx.req.headers["content-type"] ?? "")
      .split(";")[0]
      .trim();
    if (type !== "application/json") throw BAD_REQUEST("Content-Type application/json olmalı.");
    const raw = (await readRaw(ctx.req, 1024 * 1024)).toString("utf8");
    let body;
    try {
      body = JSON.parse(raw);
    } catch {
      throw BAD_REQUEST("Gövde JSON değil.");
    }
    if (!body || typeof body !== "object" || Array.isArray(body))
      throw BAD_REQUEST("Gövde bir JSON nesnesi olmalı.");
    return { body, raw };
  }

  // The delivery host the client should use: the one with the API request's scheme.
  const cdnBase = (ctx) =>
    (ctx.scheme === "https" ? service.urls.cdnHttps : null) ?? service.urls.cdn;

  function signedUrl(ctx, method, key, contentType = "") {
    const path = keyPath(key);
    const expires = Math.floor(Date.now() / 1000) + URL_LIFETIME_S;
    const sig = createHmac("sha256", secret)
      .update(signedText(method, path, expires, contentType))
      .digest("hex");
    return `${cdnBase(ctx)}${path}?X-Expires=${expires}&X-Signature=${sig}`;
  }

  // The signature of a storage request, checked over the path and query exactly as sent.
  function signatureFault(ctx, method, contentType) {
    const search = new URLSearchParams(ctx.url.search);
    const expires = search.get("X-Expires") ?? "";
    const sig = search.get("X-Signature") ?? "";
    const expected = `X-Expires=${expires}&X-Signature=${sig}`;
    if (ctx.url.search !== expected || !/^\d+$/.test(expires) || !/^[0-9a-f]{64}$/.test(sig))
      return "AccessDenied";
    if (Number(expires) < Date.now() / 1000) return "AccessDenied";
    const want = createHmac("sha256", secret)
      .update(signedText(method, ctx.url.pathname, expires, contentType))
      .digest();
    return timingSafeEqual(want, Buffer.from(sig, "hex")) ? null : "SignatureDoesNotMatch";
  }

  const storageKey = (ctx) => {
    try {
      return decodeURIComponent(ctx.url.pathname.slice("/storage/".length));
    } catch {
      return null;
    }
  };

  api.get("/api/projects/:id/hotfix/mutfak-manifest", (ctx) => {
    requireKitchenUser(ctx);
    const projectId = Number(ctx.params.id);
    const versionId = Number(ctx.query.targetVersionId);
    const found = (seedKitchen().manifests ?? []).find(
      (m) => m.projectId === projectId && m.targetVersionId === versionId,
    );
    if (!found)
      throw new HttpError(404, { message: "Mutfak manifestosu bulunamadı.", error: "Not Found" });
    ctx.json(200, fillApiBase(found.manifest, `${ctx.origin}/api`));
  });

  // The merge manifest the cook console asks for before a hotfix merge.
  api.post("/api/projects/:id/hotfix/merge-manifest", async (ctx) => {
    requireKitchenUser(ctx);
    const { body } = await jsonBody(ctx);
    const projectId = Number(ctx.params.id);
    const found = (seedKitchen().mergeManifests ?? []).find(
      (m) => m.projectId === projectId && m.targetVersionId === body.targetVersionId,
    );
    if (!found)
      throw new HttpError(404, {
        message: "Birleştirilecek hotfix bulunamadı.",
        error: "Not Found",
      });
    ctx.json(200, fillApiBase(found.manifest, `${ctx.origin}/api`));
  });

  api.get("/api/projects/:id/hotfix-exclusion-list", (ctx) => {
    requireKitchenUser(ctx);
    ctx.json(200, seedKitchen().exclusionLists?.[ctx.params.id] ?? []);
  });

  api.post("/api/storage/presign-downloads", async (ctx) => {
    requireKitchenToken(ctx);
    const { body, raw } = await jsonBody(ctx);
    if (!Array.isArray(body.keys) || !body.keys.every((k) => typeof k === "string"))
      throw BAD_REQUEST("keys bir metin listesi olmalı.");
    record(ctx, "presign", body, raw);
    const out = {};
    for (const key of body.keys) if (kitchen.object(key)) out[key] = signedUrl(ctx, "GET", key);
    ctx.json(200, out);
  });

  api.post("/api/projects/:id/hotfix/upload-url", async (ctx) => {
    requireKitchenToken(ctx, Number(ctx.params.id));
    const { body, raw } = await jsonBody(ctx);
    record(ctx, "upload-url", body, raw);
    for (const name of ["contentType", "customKey", "filename"])
      if (typeof body[name] !== "string" || body[name] === "")
        throw BAD_REQUEST(`${name} gerekli.`);
    if (body.contentType !== "application/zip")
      throw BAD_REQUEST("contentType application/zip olmalı.");
    if (!body.customKey.startsWith("packages/") || body.customKey.split("/").includes(".."))
      throw BAD_REQUEST("customKey packages/ altında olmalı.");
    ctx.json(200, {
      url: signedUrl(ctx, "PUT", body.customKey, "application/zip"),
      key: body.customKey,
    });
  });

  api.post("/api/kitchen/callback", async (ctx) => {
    requireKitchenToken(ctx);
    const { body, raw } = await jsonBody(ctx);
    record(ctx, "callback", body, raw);
    ctx.json(200, { ok: true });
  });

  api.post("/api/kitchen/merge-callback", async (ctx) => {
    requireKitchenToken(ctx);
    const { body, raw } = await jsonBody(ctx);
    record(ctx, "merge-callback", body, raw);
    ctx.json(200, { ok: true });
  });

  api.post("/api/kitchen/drive-token", async (ctx) => {
    requireBearer(ctx, seedKitchen().tokens?.driveRefresh);
    record(ctx, "drive-token", null, (await readRaw(ctx.req, 1024)).toString("utf8"));
    const accessToken = `ya29.${randomBytes(16).toString("hex")}`;
    kitchen.accessTokens.add(accessToken);
    ctx.json(200, { accessToken, expiresIn: 3599 });
  });

  // Google Drive v3 files.get with alt=media, for the takes the kitchen fetches.
  api.get("/drive/v3/files/:id", (ctx) => {
    if (!kitchen.accessTokens.has(ctx.bearer() ?? ""))
      return ctx.json(401, {
        error: { code: 401, message: "Request had invalid authentication credentials." },
      });
    const file = kitchen.driveFiles.get(ctx.params.id);
    if (ctx.query.alt !== "media") throw BAD_REQUEST("alt=media gerekli.");
    if (!file)
      return ctx.json(404, { error: { code: 404, message: `File not found: ${ctx.params.id}.` } });
    const data = readFileSync(file);
    ctx.res.writeHead(200, {
      "Content-Type": "application/octet-stream",
      "Content-Length": data.length,
    });
    ctx.res.end(data);
  });

  service.cdn.get("/storage/*", (ctx) => {
    const fault = signatureFault(ctx, "GET", "");
    if (fault) return storageError(ctx, 403, fault, "İmzalı adres geçersiz.");
    const object = kitchen.object(storageKey(ctx));
    if (!object) return storageError(ctx, 404, "NoSuchKey", "Nesne yok.");
    ctx.res.writeHead(200, {
      "Content-Type": object.contentType,
      "Content-Length": object.data.length,
    });
    ctx.res.end(ctx.req.method === "HEAD" ? undefined : object.data);
  });

  // A pre-signed PUT as object storage takes it: its length announced, no second
  // authorisation, and the content type it was signed for.
  service.cdn.put("/storage/*", async (ctx) => {
    const { headers } = ctx.req;
    if (headers.authorization !== undefined)
      return storageError(ctx, 400, "InvalidArgument", "Only one auth mechanism allowed.");
    if (headers["content-length"] === undefined || headers["transfer-encoding"] !== undefined)
      return storageError(ctx, 411, "MissingContentLength", "Content-Length gerekli.");
    const type = headers["content-type"] ?? "";
    const fault = signatureFault(ctx, "PUT", type);
    if (fault) return storageError(ctx, 403, fault, "İmzalı adres geçersiz.");
    const data = await readRaw(ctx.req, MAX_UPLOAD_BYTES);
    kitchen.uploads.set(storageKey(ctx), { data, contentType: type });
    kitchen.requests.push({
      kind: "upload",
      method: "PUT",
      path: ctx.url.pathname,
      contentType: type,
      body: { size: data.length },
    });
    ctx.res.writeHead(200, { "Content-Length": 0 });
    ctx.res.end();
  });

  // What the kitchen sent: the bodies of its requests (parsed, and `raw` as sent), in order, and the uploaded objects.
  api.get("/__fake/kitchen", (ctx) =>
    ctx.json(200, {
      requests: kitchen.requests,
      uploads: [...kitchen.uploads].map(([key, o]) => ({ key, size: o.data.length })),
    }),
  );
  api.delete("/__fake/kitchen/requests", (ctx) => {
    kitchen.requests.length = 0;
    ctx.json(200, { ok: true });
  });
  api.delete("/__fake/kitchen", (ctx) => {
    kitchen.requests.length = 0;
    kitchen.uploads.clear();
    ctx.json(200, { ok: true });
  });
}

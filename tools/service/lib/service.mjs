// Assembles the local service: the web API (http, and https when asked), the
// content delivery host (http and/or https), the shared state, the request log
// and the fault switches.

import http from "node:http";
import https from "node:https";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

import { serveStatic } from "./cdn.mjs";
import { registerControl, CONTROL_PREFIX } from "./control.mjs";
import { createFaults } from "./faults.mjs";
import {
  HttpError,
  UNAUTHORIZED,
  parseBody,
  parseCookies,
  queryObject,
  readBody,
  sendJson,
  sendText,
  serializeCookie,
  sleep,
} from "./http.mjs";
import { createRequestLog } from "./reqlog.mjs";
import { createRouter } from "./router.mjs";
import { createStore, SESSION_COOKIE } from "./store.mjs";
import { makeTestCertificate } from "./tls.mjs";
import { prepareUpdateFeed } from "./updates.mjs";
import { apiRoutes } from "../routes/index.mjs";

export const HOST = "127.0.0.1";
export const DEFAULT_SEED_DIR = fileURLToPath(new URL("../seed/", import.meta.url));

// Pages served from a local development origin may call the API from a plain
// browser; no other origin gets the CORS grant.
function allowedOrigin(origin) {
  if (!origin) return false;
  try {
    const { protocol, hostname } = new URL(origin);
    return (
      (protocol === "http:" || protocol === "https:") &&
      ["localhost", "127.0.0.1", "[::1]"].includes(hostname)
    );
  } catch {
    return false;
  }
}

function bearerToken(req) {
  const header = req.headers.authorization;
  if (typeof header !== "string") return null;
  const m = /^Bearer\s+(.+)$/i.exec(header.trim());
  return m ? m[1].trim() : null;
}

function makeContext(service, server, scheme, req, res) {
  const raw = req.url ?? "/";
  const q = raw.indexOf("?");
  const pathname = q < 0 ? raw : raw.slice(0, q);
  const search = q < 0 ? "" : raw.slice(q + 1);
  const searchParams = new URLSearchParams(search);
  let bodyPromise;
  const ctx = {
    req,
    res,
    server,
    scheme,
    service,
    store: service.store,
    url: { pathname, search, searchParams },
    query: queryObject(searchParams),
    params: {},
    origin: `${scheme}://${req.headers.host || `${HOST}:${req.socket.localPort}`}`,
    cookies: parseCookies(req.headers.cookie),
    body() {
      bodyPromise ??= readBody(req).then((buf) => parseBody(buf, req.headers["content-type"]));
      return bodyPromise;
    },
    json: (status, body, headers) => sendJson(res, status, body, headers),
    text: (status, text, type, headers) => sendText(res, status, text, type, headers),
    setCookie(name, value, options = {}) {
      const previous = res.getHeader("Set-Cookie") ?? [];
      res.setHeader(
        "Set-Cookie",
        [].concat(
          previous,
          serializeCookie(name, value, { secure: scheme === "https", ...options }),
        ),
      );
    },
    clearCookie(name) {
      ctx.setCookie(name, "", { maxAge: 0 });
    },
    bearer: () => bearerToken(req),
    // The signed-in user: by the session cookie, or by a handed-over token.
    sessionUser: () => service.store.session(ctx.cookies[SESSION_COOKIE])?.user ?? null,
    tokenUser: () => service.store.userByAccessToken(bearerToken(req)),
    currentUser: () => ctx.sessionUser() ?? ctx.tokenUser(),
    requireUser() {
      const user = ctx.currentUser();
      if (!user) throw new HttpError(401, UNAUTHORIZED);
      return user;
    },
  };
  return ctx;
}

async function applyFault(ctx, fault) {
  if (fault.delayMs) {
    await sleep(fault.delayMs);
    if (ctx.req.destroyed || ctx.res.destroyed) return true;
  }
  if (fault.drop) {
    ctx.req.socket.destroy();
    return true;
  }
  if (fault.unauthorized) {
    ctx.json(401, UNAUTHORIZED);
    return true;
  }
  if (fault.json !== undefined) {
    ctx.json(fault.status ?? 200, fault.json);
    return true;
  }
  if (fault.body !== undefined) {
    ctx.text(fault.status ?? 200, fault.body, fault.contentType ?? "text/html; charset=utf-8");
    return true;
  }
  if (fault.status !== undefined) {
    ctx.json(fault.status, {});
    return true;
  }
  return false; // a delay alone: the request then goes on as usual
}

function makeHandler(service, server, scheme) {
  return async (req, res) => {
    const ctx = makeContext(service, server, scheme, req, res);
    const { pathname } = ctx.url;
    const control =
      server === "api" &&
      (pathname === CONTROL_PREFIX || pathname.startsWith(CONTROL_PREFIX + "/"));
    const started = Date.now();
    if (!control) {
      res.on("close", () => {
        service.log.record({
          time: new Date(started).toISOString(),
          server,
          scheme,
          method: req.method,
          path: pathname,
          query: ctx.query,
          // The query as it came, to check how a client encodes it.
          search: ctx.url.search,
          headers: req.headers,
          status: res.writableFinished ? res.statusCode : null,
          dropped: !res.writableFinished,
          ms: Date.now() - started,
        });
      });
    }

    try {
      if (server === "api") {
        const origin = req.headers.origin;
        if (allowedOrigin(origin)) {
          res.setHeader("Access-Control-Allow-Origin", origin);
          res.setHeader("Access-Control-Allow-Credentials", "true");
          res.setHeader("Vary", "Origin");
          if (req.method === "OPTIONS" && req.headers["access-control-request-method"]) {
            res.writeHead(204, {
              "Access-Control-Allow-Methods": "GET, POST, PUT, PATCH, DELETE, OPTIONS",
              "Access-Control-Allow-Headers":
                req.headers["access-control-request-headers"] ||
                "Content-Type, Accept, Authorization",
              "Access-Control-Max-Age": "600",
            });
            return res.end();
          }
        }
      }

      if (!control) {
        const fault = service.faults.take(server, req.method, pathname);
        if (fault && (await applyFault(ctx, fault))) return;
      }

      const router = server === "api" ? service.api : service.cdn;
      const found = router.match(req.method, pathname);
      if (found?.handler) {
        ctx.params = found.params;
        await found.handler(ctx);
        return;
      }
      if (server === "cdn" && (req.method === "GET" || req.method === "HEAD")) {
        await serveStatic(ctx, service.cdnRoots);
        return;
      }
      if (found?.allowed) {
        ctx.json(
          405,
          { message: "Bu yöntem desteklenmiyor.", error: "Method Not Allowed" },
          { Allow: found.allowed.join(", ") },
        );
        return;
      }
      if (pathname.startsWith("/api/") || server === "api") {
        ctx.json(404, { message: "İstenen kaynak bulunamadı.", error: "Not Found" });
        return;
      }
      ctx.text(404, "Not Found");
    } catch (err) {
      if (res.headersSent) {
        res.destroy();
        return;
      }
      if (err instanceof HttpError) {
        ctx.json(err.status, err.body);
        return;
      }
      console.error(`[service] ${req.method} ${pathname}:`, err);
      ctx.json(500, { message: "Sunucu hatası oluştu.", error: "Internal Server Error" });
    }
  };
}

function listen(server, port) {
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, HOST, () => {
      server.off("error", reject);
      resolve(server.address().port);
    });
  });
}

/**
 * Starts the service. Ports: a number (0 = chosen by the OS) starts that
 * listener; undefined or null leaves it off. Only `port` is required.
 */
export async function startService({
  port,
  cdnPort,
  httpsPort,
  cdnHttpsPort,
  seedDir = DEFAULT_SEED_DIR,
  logFile,
  tlsDir,
  dataDir,
} = {}) {
  if (port === undefined || port === null) throw new Error("startService: port is required");
  // A broken seed fails before anything starts; `dataDir` keeps the sessions across restarts.
  const store = createStore(seedDir, { dataDir });
  const workDir = await mkdtemp(join(tmpdir(), "kavrin-service-"));
  const cdnDir = join(workDir, "cdn");
  await mkdir(cdnDir);

  const service = {
    store,
    seedDir,
    faults: createFaults(),
    log: createRequestLog(logFile),
    api: createRouter(),
    cdn: createRouter(),
    cdnRoots: [cdnDir, join(seedDir, "cdn")],
    urls: {},
  };
  service.reset = () => {
    service.store.reset();
    service.faults.clear();
    service.log.clear();
  };

  for (const register of apiRoutes) register(service.api, service);
  registerControl(service.api, service);

  const needTls = (httpsPort ?? null) !== null || (cdnHttpsPort ?? null) !== null;
  let tls = null;

  const servers = [];
  async function start(kind, scheme, wanted) {
    if (wanted === undefined || wanted === null) return null;
    const handler = makeHandler(service, kind, scheme);
    const server =
      scheme === "https"
        ? https.createServer({ cert: tls.cert, key: tls.key }, handler)
        : http.createServer(handler);
    // Idle keep-alive connections outlive the clients' own idle limit, so a client never
    // reuses a socket the server is just closing (ECONNRESET under load).
    server.keepAliveTimeout = 65_000;
    server.headersTimeout = 66_000;
    servers.push(server);
    const actual = await listen(server, wanted);
    return `${scheme}://${HOST}:${actual}`;
  }

  try {
    if (needTls) {
      const dir = tlsDir ?? join(workDir, "tls");
      await mkdir(dir, { recursive: true, mode: 0o700 });
      tls = await makeTestCertificate(dir);
    }
    service.urls.api = await start("api", "http", port);
    service.urls.apiHttps = await start("api", "https", httpsPort);
    service.urls.cdn = await start("cdn", "http", cdnPort);
    service.urls.cdnHttps = await start("cdn", "https", cdnHttpsPort);
    await prepareUpdateFeed({ cdnDir, cdn: service.cdn, urls: service.urls });
  } catch (err) {
    for (const server of servers) server.close();
    await rm(workDir, { recursive: true, force: true });
    throw err;
  }

  return {
    urls: service.urls,
    caFile: tls?.caFile ?? null,
    service,
    async close() {
      await Promise.all(
        servers.map(
          (server) =>
            new Promise((resolve) => {
              server.close(() => resolve());
              server.closeAllConnections();
            }),
        ),
      );
      await rm(workDir, { recursive: true, force: true });
    },
  };
}

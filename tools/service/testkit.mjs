// Helpers for the service's own tests (kept outside test/, which the runner
// treats as test files only).

import http from "node:http";
import https from "node:https";
import { after, before } from "node:test";

import { startService } from "./lib/service.mjs";

// One request with exactly the given path bytes; answers status, headers and body.
export function request(base, path, { method = "GET", headers = {}, body, ca } = {}) {
  const url = new URL(base);
  const payload =
    body === undefined ? undefined : typeof body === "string" ? body : JSON.stringify(body);
  const lib = url.protocol === "https:" ? https : http;
  return new Promise((resolve, reject) => {
    const req = lib.request(
      {
        host: url.hostname,
        port: url.port,
        path,
        method,
        ca,
        headers: {
          ...(payload !== undefined
            ? {
                "Content-Type": "application/json",
                "Content-Length": Buffer.byteLength(payload),
              }
            : {}),
          ...headers,
        },
      },
      (res) => {
        const chunks = [];
        res.on("data", (c) => chunks.push(c));
        res.on("error", reject);
        res.on("end", () => {
          const buffer = Buffer.concat(chunks);
          const text = buffer.toString("utf8");
          resolve({
            status: res.statusCode,
            headers: res.headers,
            body: buffer,
            text,
            json() {
              return JSON.parse(text);
            },
          });
        });
      },
    );
    req.on("error", reject);
    if (payload !== undefined) req.write(payload);
    req.end();
  });
}

// Set-Cookie lines of an answer, parsed into { name, value, attributes }.
export function setCookies(res) {
  return (res.headers["set-cookie"] ?? []).map((line) => {
    const [pair, ...attrs] = line.split(";").map((s) => s.trim());
    const eq = pair.indexOf("=");
    return {
      name: pair.slice(0, eq),
      value: decodeURIComponent(pair.slice(eq + 1)),
      attributes: attrs,
      line,
    };
  });
}

// A client that keeps the cookies it is given, like the program's cookie jar.
export function cookieClient(base, options = {}) {
  const jar = new Map();
  const client = async (path, init = {}) => {
    const cookie = [...jar].map(([k, v]) => `${k}=${encodeURIComponent(v)}`).join("; ");
    const res = await request(base, path, {
      ...options,
      ...init,
      headers: {
        Accept: "application/json",
        ...(cookie ? { Cookie: cookie } : {}),
        ...(init.headers ?? {}),
      },
    });
    for (const c of setCookies(res)) {
      if (c.attributes.includes("Max-Age=0")) jar.delete(c.name);
      else jar.set(c.name, c.value);
    }
    return res;
  };
  client.jar = jar;
  return client;
}

export async function signIn(client, email, password) {
  const { csrfToken } = (await client("/api/auth/csrf")).json();
  return client("/api/auth/callback/credentials", {
    method: "POST",
    body: {
      email,
      password,
      csrfToken,
      json: true,
      callbackUrl: "http://localhost:3000",
      redirect: false,
    },
  });
}

// The service on free ports for one test file: started before its tests, closed after them.
// Its fields are filled in once the file's tests begin.
export function withService(options = {}) {
  const held = {
    api: "",
    cdn: "",
    urls: null,
    service: null,
    close: async () => {},
  };
  before(async () => {
    const started = await startService({ port: 0, ...options });
    Object.assign(held, started, {
      api: started.urls.api,
      cdn: started.urls.cdn,
    });
  });
  after(() => held.close());
  return held;
}

// A cookie client of the given service signed in as one of the seed's users.
export async function signedIn(base, email, password = "kavrin123") {
  const client = cookieClient(base);
  await signIn(client, email, password);
  return client;
}

// The bearer token the seed gives one of its users (by user name).
export function accessTokenOf(svc, username) {
  return svc.service.store.seed.users.find((u) => u.username === username).accessToken;
}

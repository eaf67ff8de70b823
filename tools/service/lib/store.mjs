// Seed records and the in-memory state built on them (sessions, CSRF tokens,
// accounts registered while the service runs). Every *.json file of the seed
// folder is loaded under its base name, so a new screen's records only need a
// new seed file.

import { createHash, randomBytes } from "node:crypto";
import { mkdirSync, readdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { basename, dirname, join } from "node:path";

export const SESSION_COOKIE = "kavrin.session-token";
export const CSRF_COOKIE = "kavrin.csrf-token";
export const SESSION_MAX_AGE_S = 30 * 24 * 60 * 60;
const CSRF_MAX_AGE_MS = 60 * 60 * 1000;

export function loadSeed(seedDir) {
  const seed = {};
  for (const name of readdirSync(seedDir).sort()) {
    if (!name.endsWith(".json")) continue;
    const file = join(seedDir, name);
    try {
      seed[basename(name, ".json")] = JSON.parse(readFileSync(file, "utf8"));
    } catch (err) {
      throw new Error(`seed file ${file}: ${err.message}`);
    }
  }
  return seed;
}

const token = (bytes = 32) => randomBytes(bytes).toString("hex");

// Sessions kept in a data folder survive a restart of the service. The file holds only the
// digest of each session cookie (never the cookie itself), is 0600 and is replaced atomically.
const digest = (value) => createHash("sha256").update(value).digest("hex");

function sessionFile(dataDir) {
  return dataDir ? join(dataDir, "sessions.json") : null;
}

function loadSessions(file) {
  const sessions = new Map();
  if (!file) return sessions;
  let saved;
  try {
    saved = JSON.parse(readFileSync(file, "utf8"));
  } catch (err) {
    if (err.code === "ENOENT") return sessions;
    // A damaged file only signs everybody out.
    console.error(`service: ignoring ${file}: ${err.message}`);
    return sessions;
  }
  for (const [key, entry] of Object.entries(saved?.sessions ?? {})) {
    const expires = new Date(entry?.expires);
    if (/^[0-9a-f]{64}$/.test(key) && Number.isInteger(entry?.userId) && expires > new Date())
      sessions.set(key, { userId: entry.userId, expires });
  }
  return sessions;
}

function saveSessions(file, sessions) {
  if (!file) return;
  const out = {};
  for (const [key, { userId, expires }] of sessions)
    out[key] = { userId, expires: expires.toISOString() };
  mkdirSync(dirname(file), { recursive: true, mode: 0o700 });
  const temp = `${file}.${process.pid}.tmp`;
  writeFileSync(temp, JSON.stringify({ sessions: out }, null, 2), { mode: 0o600 });
  renameSync(temp, file);
}

export function createStore(seedDir, { dataDir } = {}) {
  const file = sessionFile(dataDir);
  let seed;
  let sessions;
  let csrfTokens;
  let nextUserId;

  // The first reset reads the saved sessions; a reset asked for later (tests) ends them all.
  function reset(initial = false) {
    seed = loadSeed(seedDir);
    for (const key of ["users", "teams", "contents"]) {
      if (!Array.isArray(seed[key])) seed[key] = [];
    }
    if (!seed.notifications || typeof seed.notifications !== "object") seed.notifications = {};
    sessions = initial ? loadSessions(file) : new Map();
    if (!initial) saveSessions(file, sessions);
    csrfTokens = new Map();
    nextUserId = Math.max(0, ...seed.users.map((u) => Number(u.id) || 0)) + 1;
  }
  reset(true);

  const folded = (text) => String(text ?? "").toLowerCase();

  const store = {
    reset,
    get seed() {
      return seed;
    },

    userById: (id) => seed.users.find((u) => u.id === id) ?? null,
    userByEmail: (email) => seed.users.find((u) => folded(u.email) === folded(email)) ?? null,
    userByUsername: (name) => seed.users.find((u) => folded(u.username) === folded(name)) ?? null,
    userByAccessToken: (value) =>
      (value &&
        seed.users.find((u) => typeof u.accessToken === "string" && u.accessToken === value)) ||
      null,

    addUser({ username, email, password }) {
      const user = {
        id: nextUserId++,
        username,
        name: username,
        email,
        password,
        role: "USER",
        profileImage: null,
        image: null,
        isBanned: false,
        banReason: null,
        banExpiresAt: null,
        createdAt: new Date().toISOString(),
        accessToken: `eyJhbGciOiJIUzI1NiJ9.${Buffer.from(JSON.stringify({ sub: username })).toString("base64url")}.${token(16)}`,
      };
      seed.users.push(user);
      return user;
    },

    issueCsrf() {
      const value = token();
      csrfTokens.set(value, Date.now() + CSRF_MAX_AGE_MS);
      return value;
    },
    csrfValid(value) {
      if (typeof value !== "string" || !value) return false;
      const expires = csrfTokens.get(value);
      if (expires === undefined) return false;
      if (expires < Date.now()) {
        csrfTokens.delete(value);
        return false;
      }
      return true;
    },

    openSession(userId) {
      const value = token();
      const expires = new Date(Date.now() + SESSION_MAX_AGE_S * 1000);
      sessions.set(digest(value), { userId, expires });
      saveSessions(file, sessions);
      return { value, expires };
    },
    session(value) {
      const key = typeof value === "string" && value ? digest(value) : null;
      const entry = key ? sessions.get(key) : undefined;
      if (!entry) return null;
      if (entry.expires.getTime() < Date.now()) {
        sessions.delete(key);
        saveSessions(file, sessions);
        return null;
      }
      const user = store.userById(entry.userId);
      return user ? { user, expires: entry.expires } : null;
    },
    closeSession(value) {
      if (typeof value === "string" && value && sessions.delete(digest(value)))
        saveSessions(file, sessions);
    },
  };
  return store;
}

// The user as the service shows it to its owner: never the password or the token.
export function publicUser(user) {
  return {
    id: user.id,
    name: user.name ?? user.username,
    username: user.username,
    email: user.email,
    image: user.image ?? null,
    profileImage: user.profileImage ?? null,
    role: user.role ?? "USER",
    isBanned: user.isBanned === true,
    banReason: user.banReason ?? null,
    banExpiresAt: user.banExpiresAt ?? null,
  };
}

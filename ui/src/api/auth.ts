import { apiClient, pageStorage, type ApiClient } from "./client.ts";
import { serviceSiteUrl } from "./config.ts";
import { page } from "./page.ts";
import { SIGNED_IN_MARKER, storedToken, TOKEN_KEY, type KeyValueStore } from "./token.ts";

export interface SessionUser {
  id?: string | number;
  username?: string;
  name?: string;
  email?: string;
  profileImage?: string | null;
  image?: string | null;
  isBanned?: boolean;
  banReason?: string | null;
  banExpiresAt?: string | null;
  [field: string]: unknown;
}

export interface Session {
  user?: SessionUser;
  expires?: string;
  [field: string]: unknown;
}

export interface CredentialsAnswer {
  error?: string;
  url?: string;
  [field: string]: unknown;
}

export interface AuthDeps {
  client: ApiClient;
  storage: KeyValueStore;
  reload: () => void;
  siteUrl: string;
}

export const INVALID_CREDENTIALS = "Geçersiz e-posta veya şifre.";

type SessionDeps = { client: Pick<ApiClient, "get">; storage: KeyValueStore };

async function verifyTokenWith({ client, storage }: SessionDeps): Promise<SessionUser | null> {
  if (storedToken(storage) === null) return null;
  try {
    return await client.get<SessionUser>("/auth/verify-token");
  } catch (e) {
    console.error("[API] verifyToken failed:", e);
    return null;
  }
}

// The one session answer of every screen: the cookie session, else the handed-over token's
// user, since the service may answer /auth/session with {} for a bearer.
export async function sessionWith(deps: SessionDeps): Promise<Session | null> {
  let answer: unknown;
  try {
    answer = await deps.client.get<unknown>("/auth/session");
  } catch (e) {
    console.error("[API] getSession failed completely:", e);
    return null;
  }
  if (answer && typeof answer === "object" && Object.keys(answer).length > 0) {
    return answer as Session;
  }
  const user = await verifyTokenWith(deps);
  return user ? { user } : null;
}

export function createAuth({ client, storage, reload, siteUrl }: AuthDeps) {
  async function csrfToken(): Promise<string> {
    const answer = await client.get<{ csrfToken?: string }>("/auth/csrf");
    return answer?.csrfToken ?? "";
  }

  async function login(email: string, password: string): Promise<CredentialsAnswer> {
    const token = await csrfToken();
    const answer = await client.post<CredentialsAnswer>("/auth/callback/credentials", {
      email,
      password,
      csrfToken: token,
      json: true,
      callbackUrl: siteUrl,
      redirect: false,
    });
    if (answer?.error || (typeof answer?.url === "string" && answer.url.includes("error="))) {
      throw new Error(INVALID_CREDENTIALS);
    }
    storage.setItem(TOKEN_KEY, SIGNED_IN_MARKER);
    return answer;
  }

  async function logout(): Promise<void> {
    try {
      const token = await csrfToken();
      await client.post("/auth/signout", { csrfToken: token, json: true, redirect: false });
      storage.removeItem(TOKEN_KEY);
      reload();
    } catch (e) {
      console.error("Logout failed:", e);
    }
  }

  const verifyToken = () => verifyTokenWith({ client, storage });
  const getSession = () => sessionWith({ client, storage });

  function register(username: string, email: string, password: string): Promise<unknown> {
    return client.post("/register", { username, email, password });
  }

  return { login, logout, verifyToken, getSession, register };
}

const auth = createAuth({
  client: apiClient,
  storage: pageStorage,
  reload: () => page.reload(),
  siteUrl: serviceSiteUrl,
});

export const { login, logout, verifyToken, getSession, register } = auth;

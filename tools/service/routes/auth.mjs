// Sign-in, session, token check, sign-out and registration.

import { HttpError, isTrue, UNAUTHORIZED } from "../lib/http.mjs";
import { CSRF_COOKIE, publicUser, SESSION_COOKIE, SESSION_MAX_AGE_S } from "../lib/store.mjs";

const CSRF_REFUSED = {
  error: "MissingCSRF",
  message: "Güvenlik doğrulaması başarısız oldu. Sayfayı yenileyip tekrar deneyin.",
};

const USERNAME_RULE = /^[\p{L}\p{N}._-]{3,32}$/u;
const EMAIL_RULE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

// Double submit, as the real service checks it: the body's token must be one this run issued
// and the very one of the CSRF cookie sent with the request.
function requireCsrf(ctx, body) {
  const token = body?.csrfToken;
  if (!ctx.store.csrfValid(token) || ctx.cookies[CSRF_COOKIE] !== token)
    throw new HttpError(403, CSRF_REFUSED);
}

// Where a sign-in form without `json` would be sent back to.
function sameOriginTarget(ctx, target, fallbackPath) {
  if (typeof target === "string") {
    try {
      const url = new URL(target, ctx.origin);
      if (url.origin === ctx.origin) return url.href;
    } catch {
      // fall back
    }
  }
  return new URL(fallbackPath, ctx.origin).href;
}

export default function authRoutes(api) {
  api.get("/api/auth/csrf", (ctx) => {
    const csrfToken = ctx.store.issueCsrf();
    ctx.setCookie(CSRF_COOKIE, csrfToken);
    ctx.json(200, { csrfToken });
  });

  api.post("/api/auth/callback/credentials", async (ctx) => {
    const body = await ctx.body();
    requireCsrf(ctx, body);
    const user = typeof body.email === "string" ? ctx.store.userByEmail(body.email.trim()) : null;
    const accepted = user && typeof body.password === "string" && body.password === user.password;
    const wantsJson = isTrue(body.json);

    if (!accepted) {
      // Rejected credentials come back as a 2xx whose URL carries "error=".
      const url = new URL(
        "/api/auth/error?error=CredentialsSignin&provider=credentials",
        ctx.origin,
      ).href;
      if (wantsJson) return ctx.json(200, { url });
      ctx.res.writeHead(302, { Location: url });
      return ctx.res.end();
    }

    const session = ctx.store.openSession(user.id);
    ctx.setCookie(SESSION_COOKIE, session.value, { maxAge: SESSION_MAX_AGE_S });
    const callbackUrl =
      typeof body.callbackUrl === "string" && body.callbackUrl ? body.callbackUrl : ctx.origin;
    if (wantsJson) return ctx.json(200, { url: callbackUrl });
    ctx.res.writeHead(302, { Location: sameOriginTarget(ctx, body.callbackUrl, "/") });
    ctx.res.end();
  });

  api.post("/api/auth/signout", async (ctx) => {
    const body = await ctx.body();
    requireCsrf(ctx, body);
    ctx.store.closeSession(ctx.cookies[SESSION_COOKIE]);
    ctx.clearCookie(SESSION_COOKIE);
    const url = new URL("/", ctx.origin).href;
    if (isTrue(body.json)) return ctx.json(200, { url });
    ctx.res.writeHead(302, { Location: url });
    ctx.res.end();
  });

  // The cookie session only; without one the answer is an empty object.
  api.get("/api/auth/session", (ctx) => {
    const session = ctx.store.session(ctx.cookies[SESSION_COOKIE]);
    if (!session) return ctx.json(200, {});
    ctx.json(200, { user: publicUser(session.user), expires: session.expires.toISOString() });
  });

  // A token handed over from the website, as "Authorization: Bearer …".
  api.get("/api/auth/verify-token", (ctx) => {
    const token = ctx.bearer();
    const user = ctx.store.userByAccessToken(token);
    if (!user) {
      return ctx.json(
        401,
        token
          ? { ...UNAUTHORIZED, message: "Oturum anahtarı geçersiz veya süresi dolmuş." }
          : UNAUTHORIZED,
      );
    }
    ctx.json(200, publicUser(user));
  });

  api.post("/api/register", async (ctx) => {
    const body = await ctx.body();
    const username = typeof body.username === "string" ? body.username.trim() : "";
    const email = typeof body.email === "string" ? body.email.trim() : "";
    const password = typeof body.password === "string" ? body.password : "";

    if (!username || !email || !password) {
      return ctx.json(400, { message: "Kullanıcı adı, e-posta ve şifre zorunludur." });
    }
    if (!USERNAME_RULE.test(username)) {
      return ctx.json(400, {
        message:
          "Kullanıcı adı 3-32 karakter olmalı; yalnızca harf, rakam, nokta, alt çizgi ve tire içerebilir.",
      });
    }
    if (!EMAIL_RULE.test(email))
      return ctx.json(400, { message: "Geçerli bir e-posta adresi girin." });
    if (password.length < 6) return ctx.json(400, { message: "Şifre en az 6 karakter olmalıdır." });
    if (ctx.store.userByEmail(email))
      return ctx.json(409, { message: "Bu e-posta adresi zaten kullanılıyor." });
    if (ctx.store.userByUsername(username))
      return ctx.json(409, { message: "Bu kullanıcı adı zaten alınmış." });

    const user = ctx.store.addUser({ username, email, password });
    ctx.json(201, {
      message: "Kayıt başarılı. Şimdi giriş yapabilirsiniz.",
      user: { id: user.id, username: user.username, email: user.email },
    });
  });
}

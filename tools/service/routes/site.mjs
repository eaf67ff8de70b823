// The website pages the program links to or a sign-in form lands on.

const page = (title, text) => `<!doctype html>
<html lang="tr"><head><meta charset="utf-8"><title>${title}</title></head>
<body><h1>${title}</h1><p>${text}</p></body></html>
`;

const HTML = "text/html; charset=utf-8";

export default function siteRoutes(api) {
  api.get("/", (ctx) =>
    ctx.text(200, page("Kavrin Hub", "Türkçe dublaj ve altyazı paketleri."), HTML),
  );

  api.get("/tr/forgot-password", (ctx) =>
    ctx.text(
      200,
      page("Şifremi Unuttum", "Şifre sıfırlama bağlantısı için e-posta adresinizi girin."),
      HTML,
    ),
  );

  api.get("/api/auth/error", (ctx) =>
    ctx.text(200, page("Giriş Hatası", "Geçersiz e-posta veya şifre."), HTML),
  );
}

// Where the service lives. The native build's configuration sets these for the interface it
// embeds (a release build: the service's HTTPS origins; a development build: the local
// service); the interface's build refuses to run without them, so nothing here guesses.
const trimSlash = (url: string) => url.replace(/\/+$/, "");

const env = import.meta.env as Record<string, string | undefined>;

function configured(name: string, value: string | undefined): string {
  if (!value) throw new Error(`${name} is not set by the build`);
  return value;
}

// Read by name, so the build fixes each value into the bundle.
// "production" for a release build, "development" for one that talks to the local service.
export const environment = configured(
  "VITE_KAVRIN_ENVIRONMENT",
  import.meta.env.VITE_KAVRIN_ENVIRONMENT,
);
// The service's website; its web API is the site followed by "/api".
export const serviceSiteUrl = trimSlash(
  configured("VITE_KAVRIN_SITE_URL", import.meta.env.VITE_KAVRIN_SITE_URL),
);
export const apiBaseUrl = `${serviceSiteUrl}/api`;
// The content delivery host, without a trailing slash.
export const cdnBaseUrl = trimSlash(
  configured("VITE_KAVRIN_CDN_URL", import.meta.env.VITE_KAVRIN_CDN_URL),
);
export const supportMailAddress = env.VITE_KAVRIN_SUPPORT_MAIL || "destek@kavrin.app";

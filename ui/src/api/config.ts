// Where the service lives. The build sets these from the native configuration; development
// and demo builds talk to the local service.
const trimSlash = (url: string) => url.replace(/\/+$/, "");

const env = import.meta.env as Record<string, string | undefined>;

// The service's website; its web API is the site followed by "/api".
export const serviceSiteUrl = trimSlash(env.VITE_KAVRIN_SITE_URL || "http://localhost:3000");
export const apiBaseUrl = `${serviceSiteUrl}/api`;
// The content delivery host, without a trailing slash.
export const cdnBaseUrl = trimSlash(env.VITE_KAVRIN_CDN_URL || "http://localhost:3001");
export const supportMailAddress = env.VITE_KAVRIN_SUPPORT_MAIL || "destek@kavrin.app";

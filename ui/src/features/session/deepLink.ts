// What a "kavrin://" link asks of the page: a session token handed over from the website,
// and/or a content whose download should open.
export interface DeepLink {
  token: string | null;
  slug: string | null;
}

const MIN_TOKEN_LENGTH = 21;

function valueAfter(link: string, key: string): string | null {
  const at = link.indexOf(key);
  if (at < 0) return null;
  const rest = link.slice(at + key.length);
  const amp = rest.indexOf("&");
  return amp < 0 ? rest : rest.slice(0, amp);
}

function decoded(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

export function parseDeepLink(link: unknown): DeepLink {
  const out: DeepLink = { token: null, slug: null };
  if (typeof link !== "string") return out;
  try {
    let token = valueAfter(link, "token=");
    if (token === null) {
      const last = link.split("/").pop() ?? "";
      if (last.startsWith("ey")) token = last;
    }
    if (token !== null && token.length >= MIN_TOKEN_LENGTH) {
      const cleaned = token.trim().replace(/^["']/, "").replace(/["']$/, "");
      if (cleaned) out.token = cleaned;
    }
    if (link.includes("download?slug=")) {
      const slug = valueAfter(link, "slug=");
      if (slug) out.slug = decoded(slug);
    }
  } catch {
    // A link we cannot read asks for nothing.
  }
  return out;
}

// YouTube's embed player as the workshop talks to it: the video id of a link, the frame's
// address and the window messages both ways.
export const YT_PLAYER_STATE = { UNSTARTED: -1, ENDED: 0, PLAYING: 1, PAUSED: 2 } as const;

export const YOUTUBE_EMBED_HOST = "https://www.youtube-nocookie.com";
const YOUTUBE_ORIGINS = new Set([
  "https://www.youtube.com",
  "https://youtube.com",
  "https://m.youtube.com",
  "https://www.youtube-nocookie.com",
  "https://youtube-nocookie.com",
]);

export const isYouTubeOrigin = (origin: string) => YOUTUBE_ORIGINS.has(origin);

const LAST_MARKER = /^.*(youtu\.be\/|v\/|u\/\w\/|embed\/|watch\?v=|&v=)([^#&?]*).*/;

export function youTubeIdFromUrl(url: string | null | undefined): string | null {
  if (!url) return null;
  const embed = url.indexOf("/embed/");
  if (embed !== -1) {
    const id = url.slice(embed + "/embed/".length).split(/[?&]/)[0];
    return id !== "" ? id : null;
  }
  const m = LAST_MARKER.exec(url);
  return m && m[2].length === 11 ? m[2] : null;
}

export function youTubeEmbedUrl(
  id: string,
  opts: { origin: string; controls: boolean; start: number },
): string {
  const q = [
    "rel=0",
    "modestbranding=1",
    `origin=${encodeURIComponent(opts.origin)}`,
    "enablejsapi=1",
    "widgetid=1",
    `controls=${opts.controls ? 1 : 0}`,
    "iv_load_policy=3",
    "disablekb=1",
    "fs=0",
    "playsinline=1",
  ].join("&");
  const start = Math.floor(opts.start);
  return `${YOUTUBE_EMBED_HOST}/embed/${encodeURIComponent(id)}?${q}${start > 0 ? `&start=${start}` : ""}`;
}

export const youTubeCommand = (func: string, args: unknown[] = []) =>
  JSON.stringify({ event: "command", func, args });

export type YouTubeMessage =
  | { event: "onReady" }
  | { event: "onStateChange"; info: number }
  | {
      event: "infoDelivery";
      info: { currentTime?: unknown; duration?: unknown; playerState?: unknown };
    };

// The player's message when it is one from YouTube's origins that the workshop reads.
export function parseYouTubeMessage(origin: string, data: unknown): YouTubeMessage | null {
  if (!isYouTubeOrigin(origin)) return null;
  let value: unknown = data;
  if (typeof data === "string") {
    try {
      value = JSON.parse(data);
    } catch {
      return null;
    }
  }
  if (typeof value !== "object" || value === null) return null;
  const v = value as { event?: unknown; info?: unknown };
  if (v.event === "onReady") return { event: "onReady" };
  if (v.event === "onStateChange" && typeof v.info === "number")
    return { event: "onStateChange", info: v.info };
  if (v.event === "infoDelivery" && typeof v.info === "object" && v.info !== null)
    return { event: "infoDelivery", info: v.info as Record<string, unknown> };
  return null;
}

// The content delivery host: static files from a list of folders (files made at
// start-up first, then the seed's), with byte ranges for media and the
// "?start=&end=" window that addresses one file inside a stored archive.

import { createReadStream } from "node:fs";
import { realpath, stat } from "node:fs/promises";
import { extname, join, sep } from "node:path";
import { sendText } from "./http.mjs";

const TYPES = {
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".jpeg": "image/jpeg",
  ".webp": "image/webp",
  ".gif": "image/gif",
  ".json": "application/json; charset=utf-8",
  ".txt": "text/plain; charset=utf-8",
  ".zip": "application/zip",
  ".webm": "video/webm",
  ".mp4": "video/mp4",
  ".mp3": "audio/mpeg",
  ".opus": "audio/ogg",
  ".ogg": "audio/ogg",
  ".wav": "audio/wav",
};

// A decoded relative path, or null when it could leave the folder.
export function safeRelativePath(pathname) {
  let decoded;
  try {
    decoded = decodeURIComponent(pathname);
  } catch {
    return null;
  }
  if (decoded.includes("\0") || decoded.includes("\\")) return null;
  const parts = decoded.split("/").filter((p) => p !== "");
  if (parts.length === 0 || parts.some((p) => p === "." || p === "..")) return null;
  return parts.join("/");
}

async function findFile(roots, relative) {
  for (const root of roots) {
    let base;
    try {
      base = await realpath(root);
    } catch {
      continue;
    }
    try {
      const real = await realpath(join(base, relative));
      if (!real.startsWith(base + sep)) continue; // a link that points outside
      const info = await stat(real);
      if (info.isFile()) return { file: real, size: info.size, mtime: info.mtime };
    } catch {
      // not in this folder
    }
  }
  return null;
}

// Inclusive [first, last] within [0, size), or null when the text does not fit.
function parseRange(header, size) {
  const m = /^bytes=(\d*)-(\d*)$/.exec(header.trim());
  if (!m || (m[1] === "" && m[2] === "")) return null;
  if (m[1] === "") {
    const suffix = Number(m[2]);
    if (suffix === 0) return null;
    return { first: Math.max(0, size - suffix), last: size - 1 };
  }
  const first = Number(m[1]);
  const last = m[2] === "" ? size - 1 : Math.min(Number(m[2]), size - 1);
  if (first > last || first >= size) return null;
  return { first, last };
}

function archiveWindow(query, size) {
  const { start, end } = query;
  if (start === undefined && end === undefined) return { ok: true, first: 0, last: size - 1 };
  if (!/^\d+$/.test(String(start ?? "")) || !/^\d+$/.test(String(end ?? ""))) return { ok: false };
  const first = Number(start);
  const last = Number(end); // inclusive, as a byte range is
  if (first > last || last >= size) return { ok: false };
  return { ok: true, first, last };
}

export async function serveStatic(ctx, roots) {
  const { req, res } = ctx;
  const relative = safeRelativePath(ctx.url.pathname);
  if (!relative) return sendText(res, 404, "Not Found");
  const found = await findFile(roots, relative);
  if (!found) return sendText(res, 404, "Not Found");

  const win = archiveWindow(ctx.query, found.size);
  if (!win.ok)
    return sendText(res, 416, "Range Not Satisfiable", undefined, {
      "Content-Range": `bytes */${found.size}`,
    });
  const sliced = ctx.query.start !== undefined;
  const windowSize = win.last - win.first + 1;

  let first = win.first;
  let last = win.last;
  let status = 200;
  const headers = {
    "Content-Type": sliced
      ? "application/octet-stream"
      : (TYPES[extname(relative).toLowerCase()] ?? "application/octet-stream"),
    "Accept-Ranges": "bytes",
    "Last-Modified": found.mtime.toUTCString(),
    "Cache-Control": "public, max-age=60",
  };
  if (req.headers.range) {
    const range = parseRange(req.headers.range, windowSize);
    if (!range) {
      res.writeHead(416, { "Content-Range": `bytes */${windowSize}` });
      return res.end();
    }
    first = win.first + range.first;
    last = win.first + range.last;
    status = 206;
    headers["Content-Range"] = `bytes ${range.first}-${range.last}/${windowSize}`;
  }
  headers["Content-Length"] = windowSize === 0 ? 0 : last - first + 1;
  res.writeHead(status, headers);
  if (req.method === "HEAD" || found.size === 0) return res.end();
  await new Promise((resolve) => {
    const stream = createReadStream(found.file, { start: first, end: last });
    stream.on("error", () => {
      res.destroy();
      resolve();
    });
    stream.on("end", resolve);
    res.on("close", resolve);
    stream.pipe(res);
  });
}

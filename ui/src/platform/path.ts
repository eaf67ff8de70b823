// Native paths for the interface: the platform's separator and the user's folders, so the
// page builds "C:\…" paths on Windows and "/home/…" paths on Linux alike.
import { client } from "./default.ts";

export type DirectoryKind =
  | "home"
  | "document"
  | "download"
  | "desktop"
  | "picture"
  | "audio"
  | "video"
  | "temp"
  | "appData"
  | "appLocalData"
  | "resource";

// The program's separator; outside the program the Windows one, the form the product uses.
export const sep = (): string => client.pathSep() ?? "\\";

// Joins parts with the separator, without doubling one at a seam.
export function joinPath(...parts: string[]): string {
  const s = sep();
  const isSep = (c: string) => c === s || c === "/" || (s === "\\" && c === "\\");
  let out = "";
  for (const part of parts) {
    if (part === "") continue;
    if (out === "") {
      out = part;
      continue;
    }
    let start = 0;
    while (start < part.length && isSep(part[start])) start++;
    out = (isSep(out[out.length - 1]) ? out : out + s) + part.slice(start);
  }
  return out;
}

export const resolveDirectory = (directory: DirectoryKind): Promise<string> =>
  client.invoke<string>("plugin:path|resolve_directory", { directory });
export const homeDir = () => resolveDirectory("home");
export const documentDir = () => resolveDirectory("document");
export const downloadDir = () => resolveDirectory("download");

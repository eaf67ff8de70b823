// The desktop's own dialogs: open and save a file, pick a folder, ask a question.
import { client } from "./default.ts";

export interface DialogFilter {
  name: string;
  extensions: string[]; // without the dot: ["exe"]
  executable?: boolean; // also every file with the run bit (programs without an extension)
}

export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string; // the start folder, or a file in it
  directory?: boolean;
  multiple?: boolean;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface MessageOptions {
  title?: string;
  kind?: "info" | "warning" | "error";
}

// The chosen path, the chosen paths (with `multiple`), or null when nothing was chosen.
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return client.invoke("plugin:dialog|open", { options });
}

export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return client.invoke("plugin:dialog|save", { options });
}

function messageArgs(text: string, options?: string | MessageOptions) {
  const o = typeof options === "string" ? { title: options } : (options ?? {});
  return { message: text, title: o.title, kind: o.kind };
}

// True for "Yes", false for "No" (or a closed dialog).
export function ask(text: string, options?: string | MessageOptions): Promise<boolean> {
  return client.invoke("plugin:dialog|ask", messageArgs(text, options));
}

export function confirm(text: string, options?: string | MessageOptions): Promise<boolean> {
  return client.invoke("plugin:dialog|confirm", messageArgs(text, options));
}

export function message(text: string, options?: string | MessageOptions): Promise<void> {
  return client.invoke("plugin:dialog|message", messageArgs(text, options));
}

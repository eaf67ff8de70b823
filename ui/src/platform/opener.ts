// The desktop's default handlers: a web, mail or telephone link, a local file, a file shown
// in its folder. Links in the page that open a new window go there by themselves.
import { client } from "./default.ts";

export const openUrl = (url: string): Promise<void> =>
  client.invoke("plugin:opener|open_url", { url });
export const openPath = (path: string): Promise<void> =>
  client.invoke("plugin:opener|open_path", { path });
export const revealItemInDir = (path: string): Promise<void> =>
  client.invoke("plugin:opener|reveal_item_in_dir", { path });

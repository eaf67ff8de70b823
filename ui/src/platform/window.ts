import type { BridgeClient } from "./client.ts";

// A window of the program, addressed by its label.
export class AppWindow {
  readonly label: string;
  readonly #client: BridgeClient;

  constructor(label: string, client: BridgeClient) {
    this.label = label;
    this.#client = client;
  }

  setFullscreen(fullscreen: boolean): Promise<void> {
    return this.#client.invoke("plugin:window|set_fullscreen", {
      label: this.label,
      value: fullscreen,
    });
  }

  setAlwaysOnTop(alwaysOnTop: boolean): Promise<void> {
    return this.#client.invoke("plugin:window|set_always_on_top", {
      label: this.label,
      value: alwaysOnTop,
    });
  }

  setFocus(): Promise<void> {
    return this.#client.invoke("plugin:window|set_focus", { label: this.label });
  }
}

export function windowsOf(client: BridgeClient) {
  async function getAllWindows(): Promise<AppWindow[]> {
    const labels = await client.invoke<string[]>("plugin:window|get_all_windows");
    return labels.map((label) => new AppWindow(label, client));
  }
  return {
    getCurrentWindow: () => new AppWindow(client.windowLabel(), client),
    getAllWindows,
    getWindowByLabel: async (label: string): Promise<AppWindow | null> =>
      (await getAllWindows()).find((w) => w.label === label) ?? null,
  };
}

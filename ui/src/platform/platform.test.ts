import { describe, expect, it, vi } from "vitest";
import {
  createClient,
  NotInProgramError,
  type BridgeMessage,
  type BridgeRequest,
  type Transport,
} from "./index.ts";
import { windowsOf } from "./window.ts";

// A host stand-in: records requests and lets the test answer them or send events.
class FakeHost implements Transport {
  readonly protocol = 1;
  readonly windowLabel = "main";
  readonly assetBase = "kavrin-asset://localhost/";
  readonly requests: BridgeRequest[] = [];
  #receivers: ((m: BridgeMessage) => void)[] = [];
  post(request: BridgeRequest) {
    this.requests.push(structuredClone(request));
  }
  subscribe(receiver: (m: BridgeMessage) => void) {
    this.#receivers.push(receiver);
    return () => {};
  }
  deliver(...batch: BridgeMessage[]) {
    for (const m of batch) for (const r of this.#receivers) r(m);
  }
  resolve(id: number, value: unknown) {
    this.deliver({ kind: "answer", id, ok: true, value });
  }
  reject(id: number, error: unknown) {
    this.deliver({ kind: "answer", id, ok: false, error });
  }
  last() {
    return this.requests[this.requests.length - 1];
  }
  // Answers every listen request as the host does.
  acceptListens() {
    for (const r of this.requests)
      if (r.cmd === "plugin:event|listen")
        this.resolve(r.id, (r.args as { handler: number }).handler);
  }
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("invoke", () => {
  it("matches answers to requests by id, whatever their order", async () => {
    const host = new FakeHost();
    const client = createClient(() => host);
    const a = client.invoke("greet", { name: "a" });
    const b = client.invoke("get_launch_url");
    expect(host.requests).toEqual([
      { id: 1, cmd: "greet", args: { name: "a" } },
      { id: 2, cmd: "get_launch_url", args: {} },
    ]);
    host.resolve(2, "kavrin://x");
    host.reject(1, "invalid args");
    host.resolve(1, "late second answer is ignored");
    await expect(b).resolves.toBe("kavrin://x");
    await expect(a).rejects.toBe("invalid args");
  });

  it("sends byte payloads as base64", async () => {
    const host = new FakeHost();
    const client = createClient(() => host);
    void client.invoke("greet", new Uint8Array([0, 1, 255]));
    expect(host.last()).toEqual({ id: 1, cmd: "greet", bytes: "AAH/" });
  });

  it("fails gracefully outside the program", async () => {
    const client = createClient(() => undefined);
    await expect(client.invoke("greet")).rejects.toBeInstanceOf(NotInProgramError);
    expect(client.inProgram()).toBe(false);
    const unlisten = await client.listen("deep-link", () => {});
    expect(() => unlisten()).not.toThrow();
    expect(client.convertFileSrc("/a b/ş.mp3")).toBe(
      "kavrin-asset://localhost/%2Fa%20b%2F%C5%9F.mp3",
    );
    expect(client.windowLabel()).toBe("main");
  });
});

describe("listen", () => {
  it("delivers events to their handlers in order until unlistened", async () => {
    const host = new FakeHost();
    const client = createClient(() => host);
    const seen: unknown[] = [];
    const p = client.listen<string>("deep-link", (e) => seen.push(e.payload));
    const other = vi.fn();
    const q = client.listen("packer-log", other);
    expect(host.requests.map((r) => r.args)).toEqual([
      { event: "deep-link", handler: 1 },
      { event: "packer-log", handler: 2 },
    ]);
    host.acceptListens();
    const unlisten = await p;
    await q;
    host.deliver(
      { kind: "event", event: "deep-link", payload: "kavrin://x", handlers: [1] },
      { kind: "event", event: "deep-link", payload: "kavrin://", handlers: [1] },
      { kind: "event", event: "deep-link", payload: "wrong handler", handlers: [2] },
    );
    expect(seen).toEqual(["kavrin://x", "kavrin://"]);
    expect(other).not.toHaveBeenCalled();

    unlisten();
    unlisten(); // twice is harmless
    await flush();
    const unlistens = host.requests.filter((r) => r.cmd === "plugin:event|unlisten");
    expect(unlistens.map((r) => r.args)).toEqual([{ event: "deep-link", eventId: 1 }]);
    host.deliver({ kind: "event", event: "deep-link", payload: "after", handlers: [1] });
    expect(seen).toHaveLength(2);
  });

  it("may be unlistened before the host confirmed the listener", async () => {
    const host = new FakeHost();
    const client = createClient(() => host);
    const handler = vi.fn();
    const p = client.listen("deep-link", handler);
    p.unlisten(); // before the promise resolves
    host.deliver({ kind: "event", event: "deep-link", payload: "x", handlers: [1] });
    expect(host.requests.some((r) => r.cmd === "plugin:event|unlisten")).toBe(false);
    host.acceptListens();
    const unlisten = await p;
    await flush();
    expect(host.last()).toMatchObject({
      cmd: "plugin:event|unlisten",
      args: { event: "deep-link", eventId: 1 },
    });
    unlisten();
    await flush();
    expect(host.requests.filter((r) => r.cmd === "plugin:event|unlisten")).toHaveLength(1);
    expect(handler).not.toHaveBeenCalled();
  });

  it("rejects when the host refuses the listener", async () => {
    const host = new FakeHost();
    const client = createClient(() => host);
    const p = client.listen("bad name", () => {});
    host.reject(1, "invalid event name");
    await expect(p).rejects.toBe("invalid event name");
  });
});

describe("window and application", () => {
  it("controls the window by label", async () => {
    const host = new FakeHost();
    const client = createClient(() => host);
    const windows = windowsOf(client);
    const current = windows.getCurrentWindow();
    expect(current.label).toBe("main");
    void current.setFullscreen(true);
    void current.setAlwaysOnTop(false);
    void current.setFocus();
    expect(host.requests.map(({ cmd, args }) => ({ cmd, args }))).toEqual([
      { cmd: "plugin:window|set_fullscreen", args: { label: "main", value: true } },
      { cmd: "plugin:window|set_always_on_top", args: { label: "main", value: false } },
      { cmd: "plugin:window|set_focus", args: { label: "main" } },
    ]);

    const found = windows.getWindowByLabel("main");
    host.resolve(4, ["main"]);
    expect((await found)?.label).toBe("main");
    const missing = windows.getWindowByLabel("popout");
    host.resolve(5, ["main"]);
    expect(await missing).toBeNull();
  });

  it("reads the version from the host and finds the host's global", async () => {
    const host = new FakeHost();
    window.__KAVRIN_BRIDGE__ = host;
    try {
      vi.resetModules();
      const api = await import("./index.ts");
      expect(api.isInProgram()).toBe(true);
      const version = api.getVersion();
      expect(host.last()).toMatchObject({ cmd: "plugin:app|version" });
      host.resolve(host.last().id, "0.1.0");
      await expect(version).resolves.toBe("0.1.0");
      expect(api.convertFileSrc("C:\\Oyun\\a.wav")).toBe(
        "kavrin-asset://localhost/C%3A%5COyun%5Ca.wav",
      );
    } finally {
      delete window.__KAVRIN_BRIDGE__;
    }
  });
});

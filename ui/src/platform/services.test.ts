import { describe, expect, it, vi } from "vitest";
import { createClient, type BridgeMessage, type BridgeRequest, type Transport } from "./index.ts";
import { base64ToBytes, bytesToBase64, createNativeFetch } from "./http.ts";
import { createUpdater, type DownloadEvent } from "./updater.ts";

type Handler = (args: Record<string, unknown>, host: ScriptedHost) => unknown;

// A host whose operations the test scripts; answers arrive asynchronously, as the host's do.
class ScriptedHost implements Transport {
  readonly protocol = 1;
  readonly windowLabel = "main";
  readonly assetBase = "kavrin-asset://localhost/";
  readonly requests: BridgeRequest[] = [];
  readonly ops = new Map<string, Handler>();
  #receivers: ((m: BridgeMessage) => void)[] = [];
  #listeners = new Map<number, string>();

  post(request: BridgeRequest) {
    this.requests.push(structuredClone(request));
    const args = (request.args ?? {}) as Record<string, unknown>;
    void Promise.resolve().then(async () => {
      if (request.cmd === "plugin:event|listen")
        this.#listeners.set(args.handler as number, args.event as string);
      if (request.cmd === "plugin:event|unlisten") this.#listeners.delete(args.eventId as number);
      const op = this.ops.get(request.cmd);
      try {
        const value = op
          ? await op(args, this)
          : request.cmd.startsWith("plugin:event|")
            ? (args.handler ?? null)
            : null;
        this.deliver({ kind: "answer", id: request.id, ok: true, value });
      } catch (error) {
        this.deliver({ kind: "answer", id: request.id, ok: false, error });
      }
    });
  }
  subscribe(receiver: (m: BridgeMessage) => void) {
    this.#receivers.push(receiver);
    return () => {};
  }
  deliver(m: BridgeMessage) {
    for (const r of this.#receivers) r(m);
  }
  emit(event: string, payload: unknown) {
    const handlers = [...this.#listeners].filter(([, e]) => e === event).map(([id]) => id);
    this.deliver({ kind: "event", event, payload, handlers });
  }
  listening(): number {
    return this.#listeners.size;
  }
  calls(cmd: string) {
    return this.requests.filter((r) => r.cmd === cmd);
  }
}

const text = (s: string) => new TextEncoder().encode(s);

// A native fetch answering one response in the given body chunks.
function serve(host: ScriptedHost, head: object, chunks: Uint8Array[]) {
  host.ops.set("plugin:http|fetch", () => 7);
  host.ops.set("plugin:http|fetch_send", () => ({ rid: 7, ...head }));
  let next = 0;
  host.ops.set("plugin:http|fetch_read_body", () =>
    next < chunks.length
      ? { data: bytesToBase64(chunks[next++]), done: false }
      : { data: "", done: true },
  );
}

describe("the page fetch inside the program", () => {
  it("answers a real Response with the server's status, headers, final URL and streamed body", async () => {
    const host = new ScriptedHost();
    const binary = new Uint8Array(70_000).map((_, i) => (i * 31) % 256);
    serve(
      host,
      {
        status: 201,
        statusText: "Created",
        url: "https://kavrin.app/api/final",
        headers: [
          ["Content-Type", "application/json"],
          ["X-Trace", "a"],
          ["X-Trace", "b"],
        ],
      },
      [text('{"a":'), binary.subarray(0, 40_000), binary.subarray(40_000)],
    );
    const fetch = createNativeFetch(
      createClient(() => host),
      vi.fn(),
    );
    const res = await fetch("https://kavrin.app/api/start", {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: "Bearer t" },
      body: JSON.stringify({ ş: 1 }),
    });
    expect(res).toBeInstanceOf(Response);
    expect([res.status, res.statusText, res.ok, res.url, res.redirected]).toEqual([
      201,
      "Created",
      true,
      "https://kavrin.app/api/final",
      true,
    ]);
    expect(res.headers.get("content-type")).toBe("application/json");
    expect(res.headers.get("x-trace")).toBe("a, b");
    const body = new Uint8Array(await res.arrayBuffer());
    expect(body.length).toBe(5 + 70_000);
    expect(body.subarray(5)).toEqual(binary);

    const config = host.calls("plugin:http|fetch")[0].args as {
      clientConfig: Record<string, unknown>;
    };
    expect(config.clientConfig).toMatchObject({
      method: "POST",
      url: "https://kavrin.app/api/start",
      maxRedirections: 20,
    });
    const sent = (config.clientConfig.headers as [string, string][]).map(([n, v]) => [
      n.toLowerCase(),
      v,
    ]);
    expect(sent).toEqual(
      expect.arrayContaining([
        ["content-type", "application/json"],
        ["authorization", "Bearer t"],
      ]),
    );
    expect(new TextDecoder().decode(base64ToBytes(config.clientConfig.data as string))).toBe(
      '{"ş":1}',
    );
  });

  it("fails with the native refusal as a network error", async () => {
    const host = new ScriptedHost();
    const refusal = "url not allowed on the configured scope: https://evil.example/";
    host.ops.set("plugin:http|fetch", () => {
      throw refusal;
    });
    const fetch = createNativeFetch(
      createClient(() => host),
      vi.fn(),
    );
    const failure = await fetch("https://evil.example/").catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(TypeError);
    expect((failure as Error).message).toBe(refusal);
  });

  it("cancels natively when the page aborts while the body is streaming", async () => {
    const host = new ScriptedHost();
    serve(host, { status: 200, statusText: "OK", url: "https://kavrin.app/a", headers: [] }, []);
    let release: (v: unknown) => void = () => {};
    host.ops.set(
      "plugin:http|fetch_read_body",
      () => new Promise((_, reject) => (release = reject)),
    );
    host.ops.set("plugin:http|fetch_cancel", () => {
      release("Request cancelled");
      return null;
    });
    const controller = new AbortController();
    const fetch = createNativeFetch(
      createClient(() => host),
      vi.fn(),
    );
    const res = await fetch("https://kavrin.app/a", { signal: controller.signal });
    const reading = res.text();
    await new Promise((r) => setTimeout(r, 0));
    controller.abort();
    await expect(reading).rejects.toMatchObject({ name: "AbortError" });
    expect(host.calls("plugin:http|fetch_cancel")).toHaveLength(1);
  });

  it("gives a body-less status no body and lets the native body go", async () => {
    const host = new ScriptedHost();
    serve(
      host,
      { status: 204, statusText: "No Content", url: "https://kavrin.app/x", headers: [] },
      [],
    );
    const fetch = createNativeFetch(
      createClient(() => host),
      vi.fn(),
    );
    const res = await fetch("https://kavrin.app/x", { redirect: "manual" });
    expect(res.body).toBeNull();
    await new Promise((r) => setTimeout(r, 0));
    expect(host.calls("plugin:http|fetch_cancel_body")).toHaveLength(1);
    expect(
      (host.calls("plugin:http|fetch")[0].args as { clientConfig: object }).clientConfig,
    ).toMatchObject({
      maxRedirections: 0,
      data: null,
    });
  });

  it("is the browser's own fetch outside the program", async () => {
    const fallback = vi.fn(async () => new Response("browser"));
    const fetch = createNativeFetch(
      createClient(() => undefined),
      fallback,
    );
    const init = { method: "GET" };
    expect(await (await fetch("http://localhost:3000/api/x", init)).text()).toBe("browser");
    expect(fallback).toHaveBeenCalledWith("http://localhost:3000/api/x", init);
  });
});

// A host that offers each body once at a loopback URL, and the web view's fetch of it: the
// chunks, then the end, a broken stream or a wait that only an abort ends.
function serveByUrl(
  host: ScriptedHost,
  head: object,
  chunks: Uint8Array[],
  then: "end" | "hang" | "break" = "end",
) {
  const bodyUrl = "http://127.0.0.1:4100/secret/7";
  host.ops.set("plugin:http|fetch", () => 7);
  host.ops.set("plugin:http|fetch_send", () => ({ rid: 7, body: bodyUrl, ...head }));
  const webView = vi.fn(async (url: RequestInfo | URL, init?: RequestInit) => {
    if (String(url) !== bodyUrl) throw new TypeError("not the body URL");
    const signal = init?.signal;
    let next = 0;
    const body = new ReadableStream<Uint8Array>({
      pull(controller) {
        if (next < chunks.length) controller.enqueue(chunks[next++]);
        else if (then === "break") controller.error(new TypeError("Load failed"));
        else if (then === "end") controller.close();
        else
          return new Promise<void>((resolve) =>
            signal?.addEventListener("abort", () => {
              controller.error(new DOMException("aborted", "AbortError"));
              resolve();
            }),
          );
      },
    });
    return new Response(body);
  });
  return { webView, bodyUrl };
}

describe("the page fetch whose body streams from the program's loopback URL", () => {
  const head = { status: 200, statusText: "OK", url: "https://kavrin.app/big", headers: [] };

  it("reads the body from that URL once, with no credentials, and never through the bridge", async () => {
    const host = new ScriptedHost();
    const binary = new Uint8Array(70_000).map((_, i) => (i * 7) % 251);
    const { webView, bodyUrl } = serveByUrl(host, head, [
      binary.subarray(0, 100_000),
      binary.subarray(100_000),
    ]);
    const fetch = createNativeFetch(
      createClient(() => host),
      webView,
    );
    const res = await fetch("https://kavrin.app/big");
    expect([res.status, res.url]).toEqual([200, "https://kavrin.app/big"]);
    expect(new Uint8Array(await res.arrayBuffer())).toEqual(binary);
    expect(webView).toHaveBeenCalledTimes(1);
    expect(webView.mock.calls[0][0]).toBe(bodyUrl);
    expect(webView.mock.calls[0][1]).toMatchObject({ credentials: "omit", cache: "no-store" });
    expect(host.calls("plugin:http|fetch_read_body")).toHaveLength(0);
  });

  it("cancels natively and ends the read when the page aborts mid-body", async () => {
    const host = new ScriptedHost();
    const { webView } = serveByUrl(host, head, [text("first")], "hang");
    const controller = new AbortController();
    const fetch = createNativeFetch(
      createClient(() => host),
      webView,
    );
    const res = await fetch("https://kavrin.app/big", { signal: controller.signal });
    const reader = res.body!.getReader();
    expect(new TextDecoder().decode((await reader.read()).value)).toBe("first");
    const rest = reader.read();
    controller.abort();
    await expect(rest).rejects.toMatchObject({ name: "AbortError" });
    expect(host.calls("plugin:http|fetch_cancel")).toHaveLength(1);
  });

  it("fails a broken body with the native reason, or lets the native body go", async () => {
    for (const [native, expected, dropped] of [
      [() => Promise.reject("Timeout was reached"), "Timeout was reached", 0],
      [() => ({ data: "", done: true }), "Load failed", 0],
      [() => ({ data: "eA==", done: false }), "Load failed", 1],
    ] as const) {
      const host = new ScriptedHost();
      const { webView } = serveByUrl(host, head, [text("x")], "break");
      host.ops.set("plugin:http|fetch_read_body", native);
      const fetch = createNativeFetch(
        createClient(() => host),
        webView,
      );
      const reader = (await fetch("https://kavrin.app/big")).body!.getReader();
      // The reader's own failure (happy-dom's text() puts its own error in front).
      const failure = await (async () => {
        for (;;) if ((await reader.read()).done) return null;
      })().catch((e: unknown) => e);
      expect(failure).toBeInstanceOf(TypeError);
      expect((failure as Error).message).toBe(expected);
      await new Promise((r) => setTimeout(r, 0));
      expect(host.calls("plugin:http|fetch_cancel_body")).toHaveLength(dropped);
    }
  });

  it("reads the body through the bridge when its URL cannot be reached", async () => {
    const unreachable = vi.fn(async () => {
      throw new TypeError("Could not connect to 127.0.0.1: Connection refused");
    });
    const reads = {
      stream: async (res: Response) => {
        const reader = res.body!.getReader();
        let out = "";
        for (;;) {
          const { done, value } = await reader.read();
          if (done) return out;
          out += new TextDecoder().decode(value);
        }
      },
      whole: (res: Response) => res.text(),
      json: async (res: Response) => JSON.stringify(await res.json()),
    };
    for (const [name, read] of Object.entries(reads)) {
      const host = new ScriptedHost();
      serve(host, head, [text('{"a":'), text('"bridged"}')]);
      host.ops.set("plugin:http|fetch_send", () => ({
        rid: 7,
        body: "http://127.0.0.1:4100/secret/7",
        ...head,
      }));
      const fetch = createNativeFetch(
        createClient(() => host),
        unreachable,
      );
      expect(await read(await fetch("https://kavrin.app/big")), name).toBe('{"a":"bridged"}');
      expect(host.calls("plugin:http|fetch_read_body"), name).toHaveLength(3);
      expect(host.calls("plugin:http|fetch_cancel_body"), name).toHaveLength(0);
    }
  });

  it("fails a bridged body with the native reason once, and an abort as the abort", async () => {
    const host = new ScriptedHost();
    host.ops.set("plugin:http|fetch", () => 7);
    host.ops.set("plugin:http|fetch_send", () => ({
      rid: 7,
      body: "http://127.0.0.1:4100/secret/7",
      ...head,
    }));
    host.ops.set("plugin:http|fetch_read_body", () => Promise.reject("Timeout was reached"));
    const unreachable = async (_url: RequestInfo | URL, init?: RequestInit) => {
      if (init?.signal?.aborted) throw init.signal.reason;
      throw new TypeError("Load failed");
    };
    const fetch = createNativeFetch(
      createClient(() => host),
      unreachable,
    );
    await expect((await fetch("https://kavrin.app/big")).arrayBuffer()).rejects.toThrow(
      "Timeout was reached",
    );
    expect(host.calls("plugin:http|fetch_read_body")).toHaveLength(1);

    const controller = new AbortController();
    const res = await fetch("https://kavrin.app/big", { signal: controller.signal });
    controller.abort();
    await expect(res.text()).rejects.toMatchObject({ name: "AbortError" });
  });

  it("lets an unread body go when the page cancels it before reading", async () => {
    const host = new ScriptedHost();
    const { webView } = serveByUrl(host, head, [text("never")]);
    const fetch = createNativeFetch(
      createClient(() => host),
      webView,
    );
    const res = await fetch("https://kavrin.app/big");
    await res.body!.cancel();
    await new Promise((r) => setTimeout(r, 0));
    expect(host.calls("plugin:http|fetch_cancel_body")).toHaveLength(1);
    expect(webView).not.toHaveBeenCalled();
  });
});

// The web view's own answer of a body URL for whole reads: its bytes, or a failure of its
// read; asking it for its stream fails the test, as that would make the web view read the
// whole body through a stream.
function serveWhole(host: ScriptedHost, head: object, bytes: Uint8Array, failure?: unknown) {
  const bodyUrl = "http://127.0.0.1:4100/secret/7";
  host.ops.set("plugin:http|fetch", () => 7);
  host.ops.set("plugin:http|fetch_send", () => ({ rid: 7, body: bodyUrl, ...head }));
  const read = <T>(value: () => T) =>
    failure === undefined ? Promise.resolve(value()) : Promise.reject(failure);
  const answer = {
    ok: true,
    status: 200,
    get body(): never {
      throw new Error("the whole read asked for the stream");
    },
    arrayBuffer: () => read(() => bytes.slice().buffer),
    bytes: () => read(() => bytes.slice()),
    text: () => read(() => new TextDecoder().decode(bytes)),
    blob: () => read(() => new Blob([bytes.slice()], { type: "application/octet-stream" })),
  };
  return vi.fn(async (url: RequestInfo | URL, init?: RequestInit) => {
    if (String(url) !== bodyUrl) throw new TypeError("not the body URL");
    if (init?.signal?.aborted) throw init.signal.reason;
    return answer as unknown as Response;
  });
}

describe("whole reads of a body that streams from the program's loopback URL", () => {
  const head = {
    status: 200,
    statusText: "OK",
    url: "https://kavrin.app/data.json",
    headers: [["Content-Type", "Application/JSON; charset=utf-8"]],
  };
  const body = text('{"ad": "Sessiz Liman", "boyut": 3}');

  it("are the web view's own reads, once, typed as the answer", async () => {
    const reads: [string, (res: Response) => Promise<unknown>, unknown][] = [
      ["arrayBuffer", async (res) => new Uint8Array(await res.arrayBuffer()), body],
      ["text", (res) => res.text(), '{"ad": "Sessiz Liman", "boyut": 3}'],
      ["json", (res) => res.json(), { ad: "Sessiz Liman", boyut: 3 }],
      [
        "blob",
        async (res) => {
          const blob = await res.blob();
          return [blob.type, new Uint8Array(await blob.arrayBuffer())];
        },
        ["application/json; charset=utf-8", body],
      ],
    ];
    for (const [name, read, expected] of reads) {
      const host = new ScriptedHost();
      const webView = serveWhole(host, head, body);
      const res = await createNativeFetch(
        createClient(() => host),
        webView,
      )("https://kavrin.app/data.json");
      expect(res.bodyUsed, name).toBe(false);
      expect(await read(res), name).toEqual(expected);
      expect(res.bodyUsed, name).toBe(true);
      expect(webView, name).toHaveBeenCalledTimes(1);
      expect(webView.mock.calls[0][1], name).toMatchObject({ credentials: "omit" });
      // The body is gone: another read, a clone and the stream all say so.
      await expect(res.text(), name).rejects.toBeInstanceOf(TypeError);
      expect(() => res.clone(), name).toThrow(TypeError);
      await expect(res.body!.getReader().read(), name).rejects.toBeInstanceOf(TypeError);
      expect(webView, name).toHaveBeenCalledTimes(1);
      expect(host.calls("plugin:http|fetch_read_body"), name).toHaveLength(0);
    }
  });

  it("fail with the native reason, a malformed body as itself, an abort as the abort", async () => {
    const host = new ScriptedHost();
    serveWhole(host, head, body);
    const broken = serveWhole(host, head, body, new TypeError("Load failed"));
    host.ops.set("plugin:http|fetch_read_body", () => Promise.reject("Timeout was reached"));
    const fetch = createNativeFetch(
      createClient(() => host),
      broken,
    );
    await expect((await fetch("https://kavrin.app/data.json")).arrayBuffer()).rejects.toThrow(
      new TypeError("Timeout was reached"),
    );

    const malformed = serveWhole(host, head, text("{nope"));
    const reads = host.calls("plugin:http|fetch_read_body").length;
    const parsed = createNativeFetch(
      createClient(() => host),
      malformed,
    )("https://kavrin.app/data.json").then((res) => res.json());
    await expect(parsed).rejects.toBeInstanceOf(SyntaxError);
    expect(host.calls("plugin:http|fetch_read_body")).toHaveLength(reads);

    const controller = new AbortController();
    const hanging = vi.fn(
      (_url: RequestInfo | URL, init?: RequestInit) =>
        new Promise<Response>((_, reject) =>
          init?.signal?.addEventListener("abort", () => reject(init.signal!.reason)),
        ),
    );
    const res = await createNativeFetch(
      createClient(() => host),
      hanging,
    )("https://kavrin.app/data.json", { signal: controller.signal });
    const whole = res.arrayBuffer();
    controller.abort();
    await expect(whole).rejects.toMatchObject({ name: "AbortError" });
    expect(host.calls("plugin:http|fetch_cancel")).toHaveLength(1);
  });

  it("read the stream instead once the page has touched it", async () => {
    const host = new ScriptedHost();
    const { webView } = serveByUrl(host, head, [body.subarray(0, 5), body.subarray(5)]);
    const fetch = createNativeFetch(
      createClient(() => host),
      webView,
    );
    const cancelled = await fetch("https://kavrin.app/data.json");
    await cancelled.body!.cancel();
    await cancelled.arrayBuffer().catch(() => {});
    expect(webView).not.toHaveBeenCalled();

    const res = await fetch("https://kavrin.app/data.json");
    const reader = res.body!.getReader();
    expect((await reader.read()).value).toEqual(body.subarray(0, 5));
    reader.releaseLock();
    await res.text().catch(() => {});
    expect(webView).toHaveBeenCalledTimes(1);
  });
});

describe("the updater", () => {
  it("finds an update, relays its download events in order and stops listening after", async () => {
    const host = new ScriptedHost();
    host.ops.set("plugin:updater|check", () => ({
      rid: 3,
      version: "0.2.0",
      currentVersion: "0.1.0",
      date: null,
      body: "notes",
    }));
    host.ops.set("plugin:updater|download_and_install", (args, h) => {
      const channel = args.onEvent as string;
      h.emit(channel, { event: "Started", data: { contentLength: 10 } });
      h.emit(channel, { event: "Progress", data: { chunkLength: 4 } });
      h.emit(channel, { event: "Progress", data: { chunkLength: 6 } });
      h.emit(channel, { event: "Finished" });
      return null;
    });
    const updater = createUpdater(createClient(() => host));
    const update = await updater.check();
    expect(update).toMatchObject({ version: "0.2.0", currentVersion: "0.1.0", body: "notes" });
    const seen: DownloadEvent[] = [];
    await update!.downloadAndInstall((e) => seen.push(e));
    expect(seen.map((e) => e.event)).toEqual(["Started", "Progress", "Progress", "Finished"]);
    expect(host.calls("plugin:updater|download_and_install")[0].args).toMatchObject({ rid: 3 });
    await new Promise((r) => setTimeout(r, 0));
    expect(host.listening()).toBe(0);

    await updater.relaunch();
    expect(host.calls("plugin:process|restart")).toHaveLength(1);
  });

  it("passes a failed install on with the native text", async () => {
    const host = new ScriptedHost();
    host.ops.set("plugin:updater|check", () => ({
      rid: 1,
      version: "0.2.0",
      currentVersion: "0.1.0",
    }));
    const refusal =
      "Güncellemenin imzası indirilen dosyayla eşleşmiyor; dosya bozuk ya da değiştirilmiş " +
      "olabilir. Güncelleme kurulmadı, tekrar deneyebilirsiniz.";
    host.ops.set("plugin:updater|download_and_install", () => {
      throw refusal;
    });
    const update = await createUpdater(createClient(() => host)).check();
    await expect(update!.downloadAndInstall()).rejects.toThrow(refusal);
  });

  it("never offers an update outside the program", async () => {
    const updater = createUpdater(createClient(() => undefined));
    expect(await updater.check()).toBeNull();
    await expect(updater.relaunch()).resolves.toBeUndefined();
  });
});

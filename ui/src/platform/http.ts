// The page's HTTP fetch. Inside the program the request is performed natively (the fetch
// scope, the persistent cookie jar, redirects checked hop by hop) and the answer is a real
// `Response` whose url, status and headers are the server's and whose body streams in as the
// page reads it: from the program's loopback body URL where the host offers one (the web
// view's own speed), else in base64 pieces through the bridge. In a plain browser it is the
// browser's own fetch.
import type { BridgeClient } from "./client.ts";
import { client as defaultClient } from "./default.ts";

interface FetchHead {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
  // Where the body streams from, once; absent when the host reads bodies through the bridge.
  body?: string;
}

interface BodyChunk {
  data: string;
  done: boolean;
}

const MAX_REDIRECTIONS = 20;
// Statuses whose response has no body by definition.
const NULL_BODY_STATUS = new Set([101, 103, 204, 205, 304]);

type Base64Codec = {
  fromBase64?: (text: string) => Uint8Array;
};

export function bytesToBase64(bytes: Uint8Array): string {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000)
    text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

export function base64ToBytes(text: string): Uint8Array {
  const native = (Uint8Array as unknown as Base64Codec).fromBase64;
  if (native) return native(text);
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

const BODY_USED = "the response body is already used";

// The body URL's side of a response, for its whole reads.
interface WholeReads {
  // Neither the stream nor a whole read has asked for the body yet.
  untouched(): boolean;
  // Takes the body URL and reads the web view's own response of it.
  read<T>(how: (res: Response) => Promise<T>): Promise<T>;
}

// A whole read of an untouched body is the web view's own whole read of the body URL: read
// through a stream (ours, or the fetched response's own `body`) a big body takes a third
// longer. Once the stream has been touched (read, locked, cloned, cancelled), the Response's
// own reads apply.
function readWholeFromWebView(response: Response, whole: WholeReads) {
  const proto = Response.prototype as unknown as Record<string, unknown>;
  let used = false;
  const usedBefore = Object.getOwnPropertyDescriptor(Response.prototype, "bodyUsed")?.get;
  Object.defineProperty(response, "bodyUsed", {
    get: () => used || Boolean(usedBefore?.call(response)),
  });
  const delegate = <T>(name: string, run: () => Promise<T>) => {
    const own = proto[name] as ((this: Response) => Promise<T>) | undefined;
    if (typeof own !== "function") return;
    Object.defineProperty(response, name, {
      configurable: true,
      writable: true,
      value: function (this: Response) {
        if (used) return Promise.reject(new TypeError(BODY_USED));
        if (this !== response || !whole.untouched()) return own.call(this);
        used = true;
        return run();
      },
    });
  };
  const clone = Response.prototype.clone;
  Object.defineProperty(response, "clone", {
    configurable: true,
    writable: true,
    value: function (this: Response) {
      if (used && this === response) throw new TypeError(BODY_USED);
      return clone.call(this);
    },
  });
  delegate("arrayBuffer", () => whole.read((res) => res.arrayBuffer()));
  delegate("bytes", () =>
    whole.read((res) => (res as Response & { bytes(): Promise<Uint8Array> }).bytes()),
  );
  delegate("text", () => whole.read((res) => res.text()));
  // Parsed here, so a malformed body fails as itself and not as a broken transfer.
  delegate("json", () => whole.read((res) => res.text()).then((t) => JSON.parse(t) as unknown));
  // The blob's type is the answer's, not the body URL's.
  delegate("blob", async () => {
    const typed = await (proto.blob as (this: Response) => Promise<Blob>).call(
      new Response(null, { headers: response.headers }),
    );
    return new Blob([await whole.read((res) => res.blob())], { type: typed.type });
  });
}

function abortReason(signal: AbortSignal | null | undefined): unknown {
  return signal?.reason ?? new DOMException("The operation was aborted.", "AbortError");
}

// Native failures arrive as texts; the page sees them as fetch's own network errors.
function networkError(e: unknown): Error {
  if (e instanceof Error) return e;
  return new TypeError(typeof e === "string" ? e : String(e));
}

// The body in base64 pieces through the bridge, as the page reads it; `errors` keeps the
// native reason a read failed with.
function readThroughBridge(
  client: BridgeClient,
  rid: number,
  signal: AbortSignal | null | undefined,
  stop: () => void,
  dropBody: () => void,
  errors?: { last?: unknown },
): ReadableStream<Uint8Array> {
  return new ReadableStream<Uint8Array>({
    async pull(controller) {
      try {
        const chunk = await client.invoke<BodyChunk>("plugin:http|fetch_read_body", { rid });
        if (chunk.done) {
          stop();
          controller.close();
        } else {
          controller.enqueue(base64ToBytes(chunk.data));
        }
      } catch (e) {
        stop();
        const reason = signal?.aborted ? abortReason(signal) : networkError(e);
        if (errors) errors.last = reason;
        controller.error(reason);
      }
    },
    cancel() {
      stop();
      dropBody();
    },
  });
}

export function createNativeFetch(
  client: BridgeClient,
  fallback: typeof globalThis.fetch,
): typeof globalThis.fetch {
  return async (input, init) => {
    if (!client.inProgram()) return fallback(input, init);
    const request = new Request(input, init);
    const signal = init?.signal ?? (input instanceof Request ? input.signal : null);
    if (signal?.aborted) throw abortReason(signal);

    const method = request.method;
    const body =
      method === "GET" || method === "HEAD" ? null : new Uint8Array(await request.arrayBuffer());
    const headers: [string, string][] = [];
    request.headers.forEach((value, name) => headers.push([name, value]));

    let rid: number;
    try {
      rid = await client.invoke<number>("plugin:http|fetch", {
        clientConfig: {
          method,
          url: request.url,
          headers,
          data: body && body.length > 0 ? bytesToBase64(body) : null,
          maxRedirections: request.redirect === "follow" ? MAX_REDIRECTIONS : 0,
        },
      });
    } catch (e) {
      throw networkError(e);
    }

    const cancel = () => void client.invoke("plugin:http|fetch_cancel", { rid }).catch(() => {});
    if (signal?.aborted) {
      cancel();
      throw abortReason(signal);
    }
    signal?.addEventListener("abort", cancel, { once: true });
    const stopListening = () => signal?.removeEventListener("abort", cancel);

    let head: FetchHead;
    try {
      head = await client.invoke<FetchHead>("plugin:http|fetch_send", { rid });
    } catch (e) {
      stopListening();
      throw signal?.aborted ? abortReason(signal) : networkError(e);
    }
    const dropBody = () =>
      void client.invoke("plugin:http|fetch_cancel_body", { rid }).catch(() => {});
    if (request.redirect === "error" && head.status >= 300 && head.status < 400) {
      stopListening();
      dropBody();
      throw new TypeError(`redirect not allowed: ${request.url}`);
    }

    let stream: ReadableStream<Uint8Array> | null = null;
    let wholeReads: WholeReads | null = null;
    if (NULL_BODY_STATUS.has(head.status) || method === "HEAD") {
      stopListening();
      dropBody();
    } else if (head.body) {
      const bodyUrl = head.body;
      const inner = new AbortController();
      const abortInner = () => inner.abort(abortReason(signal));
      signal?.addEventListener("abort", abortInner, { once: true });
      const stop = () => {
        stopListening();
        signal?.removeEventListener("abort", abortInner);
      };
      // Set once the body comes through the bridge instead, with the reason it failed.
      let bridged: { last?: unknown } | null = null;
      // The web view only knows that the stream broke; the native side knows why.
      const failure = async (e: unknown): Promise<unknown> => {
        if (signal?.aborted) return abortReason(signal);
        if (bridged) return bridged.last ?? networkError(e);
        try {
          const chunk = await client.invoke<BodyChunk>("plugin:http|fetch_read_body", { rid });
          if (!chunk.done) dropBody();
        } catch (text) {
          return networkError(text);
        }
        return networkError(e);
      };
      // The body URL serves once: the first of the stream and a whole read takes it.
      let taken = false;
      const open = () => {
        taken = true;
        return fallback(bodyUrl, {
          signal: inner.signal,
          cache: "no-store",
          credentials: "omit",
        }).then(
          (res) => {
            // Not `res.body`: once asked for, the web view reads the whole body through it.
            if (!res.ok) throw new TypeError("the response body is gone");
            return res;
          },
          (e: unknown) => {
            // The body URL could not be reached at all (its server full or gone): nothing
            // has claimed the body natively, so the bridge reads it instead.
            if (signal?.aborted || inner.signal.aborted) throw e;
            bridged = {};
            return new Response(readThroughBridge(client, rid, signal, stop, dropBody, bridged));
          },
        );
      };
      let reader: ReadableStreamDefaultReader<Uint8Array> | null = null;
      let controller!: ReadableStreamDefaultController<Uint8Array>;
      // Made once, one promise per piece: a big body runs thousands of pieces through them.
      const take = ({ done, value }: ReadableStreamReadResult<Uint8Array>) => {
        if (done) {
          stop();
          controller.close();
        } else {
          controller.enqueue(value);
        }
      };
      const fail = async (e: unknown) => {
        stop();
        controller.error(await failure(e));
      };
      const fromBodyUrl = new ReadableStream<Uint8Array>(
        {
          start(c) {
            controller = c;
          },
          pull() {
            if (reader) return reader.read().then(take, fail);
            if (taken) {
              controller.error(new TypeError(BODY_USED));
              return;
            }
            return open()
              .then((res) => {
                if (!res.body) throw new TypeError("the response body is gone");
                reader = res.body.getReader();
                return reader.read();
              })
              .then(take, fail);
          },
          cancel() {
            taken = true;
            stop();
            inner.abort();
            dropBody();
          },
        },
        // Nothing is asked of the body URL before the page reads.
        { highWaterMark: 0 },
      );
      stream = fromBodyUrl;
      wholeReads = {
        untouched: () => !taken && !fromBodyUrl.locked,
        read: (how) =>
          open()
            .then(how)
            .then(
              (value) => {
                stop();
                return value;
              },
              async (e: unknown) => {
                stop();
                throw await failure(e);
              },
            ),
      };
    } else {
      stream = readThroughBridge(client, rid, signal, stopListening, dropBody);
    }

    const response = new Response(stream, {
      status: head.status,
      statusText: head.statusText,
      headers: head.headers,
    });
    // A constructed Response has no url of its own: it is the final URL after redirects.
    Object.defineProperty(response, "url", { value: head.url });
    Object.defineProperty(response, "redirected", { value: head.url !== request.url });
    if (wholeReads) readWholeFromWebView(response, wholeReads);
    return response;
  };
}

export const fetch: typeof window.fetch = createNativeFetch(defaultClient, (input, init) =>
  window.fetch(input, init),
);

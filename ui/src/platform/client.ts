import {
  DEFAULT_ASSET_BASE,
  DEFAULT_WINDOW_LABEL,
  type BridgeMessage,
  type Transport,
} from "./transport.ts";

// Raised by every call made outside the program (a plain browser, a test without a fake).
export class NotInProgramError extends Error {
  constructor(cmd: string) {
    super(`${cmd}: not running inside the Kavrin program`);
    this.name = "NotInProgramError";
  }
}

export interface Event<T> {
  event: string;
  id: number;
  payload: T;
}
export type EventCallback<T> = (event: Event<T>) => void;
export type UnlistenFn = () => void;

// Resolves once the host delivers the event to us; `unlisten` works at once, also before.
export type ListenPromise = Promise<UnlistenFn> & { unlisten: UnlistenFn };

export type InvokeArgs = Record<string, unknown> | ArrayBuffer | Uint8Array;

export interface BridgeClient {
  invoke<T>(cmd: string, args?: InvokeArgs): Promise<T>;
  listen<T>(event: string, handler: EventCallback<T>): ListenPromise;
  convertFileSrc(path: string): string;
  windowLabel(): string;
  pathSep(): string | undefined;
  inProgram(): boolean;
}

function toBase64(bytes: Uint8Array): string {
  let text = "";
  for (const b of bytes) text += String.fromCharCode(b);
  return btoa(text);
}

export function createClient(getTransport: () => Transport | undefined): BridgeClient {
  let transport: Transport | undefined;
  const pending = new Map<
    number,
    { resolve: (v: unknown) => void; reject: (e: unknown) => void }
  >();
  const handlers = new Map<number, { event: string; fn: EventCallback<unknown> }>();
  let nextRequest = 1;
  let nextHandler = 1;

  function receive(message: BridgeMessage) {
    if (message.kind === "answer") {
      const call = pending.get(message.id);
      if (!call) return;
      pending.delete(message.id);
      if (message.ok) call.resolve(message.value);
      else call.reject(message.error);
    } else if (message.kind === "event") {
      for (const id of message.handlers) {
        const h = handlers.get(id);
        if (h && h.event === message.event)
          h.fn({ event: message.event, id, payload: message.payload });
      }
    }
  }

  function connected(): Transport | undefined {
    if (!transport) {
      transport = getTransport();
      transport?.subscribe(receive);
    }
    return transport;
  }

  function invoke<T>(cmd: string, args: InvokeArgs = {}): Promise<T> {
    const t = connected();
    if (!t) return Promise.reject(new NotInProgramError(cmd));
    return new Promise<T>((resolve, reject) => {
      const id = nextRequest++;
      pending.set(id, { resolve: resolve as (v: unknown) => void, reject });
      try {
        if (args instanceof ArrayBuffer || args instanceof Uint8Array) {
          const bytes = args instanceof Uint8Array ? args : new Uint8Array(args);
          t.post({ id, cmd, bytes: toBase64(bytes) });
        } else {
          t.post({ id, cmd, args });
        }
      } catch (e) {
        pending.delete(id);
        reject(e);
      }
    });
  }

  function listen<T>(event: string, handler: EventCallback<T>): ListenPromise {
    const id = nextHandler++;
    handlers.set(id, { event, fn: handler as EventCallback<unknown> });
    let active = true;
    // true once the host holds the registration, false when there is no host to hold it.
    const registered = invoke<number>("plugin:event|listen", { event, handler: id }).then(
      () => true,
      (e: unknown) => {
        handlers.delete(id);
        if (e instanceof NotInProgramError) return false;
        throw e;
      },
    );
    const unlisten: UnlistenFn = () => {
      if (!active) return;
      active = false;
      handlers.delete(id);
      registered.then(
        (held) => {
          if (held) invoke("plugin:event|unlisten", { event, eventId: id }).catch(() => {});
        },
        () => {},
      );
    };
    const promise = registered.then(() => unlisten) as ListenPromise;
    promise.unlisten = unlisten;
    return promise;
  }

  return {
    invoke,
    listen,
    convertFileSrc: (path) =>
      (connected()?.assetBase ?? DEFAULT_ASSET_BASE) + encodeURIComponent(path),
    windowLabel: () => connected()?.windowLabel ?? DEFAULT_WINDOW_LABEL,
    pathSep: () => connected()?.pathSep,
    inProgram: () => connected() !== undefined,
  };
}

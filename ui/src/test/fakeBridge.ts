import type { BridgeMessage, BridgeRequest, Transport } from "../platform/index.ts";

type Command = (args: unknown) => unknown;

// A stand-in for the program's host: answers commands from a table (asynchronously, as the
// host does), holds event registrations and emits events to them.
export class FakeBridge implements Transport {
  readonly protocol = 1;
  readonly windowLabel = "main";
  readonly assetBase = "kavrin-asset://localhost/";
  readonly requests: BridgeRequest[] = [];
  commands: Record<string, Command> = {};
  #receivers: ((m: BridgeMessage) => void)[] = [];
  #handlers = new Map<number, string>();

  post(request: BridgeRequest) {
    this.requests.push(structuredClone(request));
    const args = (request.args ?? {}) as Record<string, unknown>;
    void Promise.resolve().then(async () => {
      if (request.cmd === "plugin:event|listen") {
        this.#handlers.set(args.handler as number, args.event as string);
        return this.#answer(request.id, true, args.handler);
      }
      if (request.cmd === "plugin:event|unlisten") {
        this.#handlers.delete(args.eventId as number);
        return this.#answer(request.id, true, null);
      }
      const command = this.commands[request.cmd];
      if (!command) return this.#answer(request.id, false, `Command ${request.cmd} not found`);
      try {
        this.#answer(request.id, true, await command(args));
      } catch (e) {
        this.#answer(request.id, false, e instanceof Error ? e.message : e);
      }
    });
  }

  subscribe(receiver: (m: BridgeMessage) => void) {
    this.#receivers.push(receiver);
    return () => {
      this.#receivers = this.#receivers.filter((r) => r !== receiver);
    };
  }

  emit(event: string, payload: unknown) {
    const handlers = [...this.#handlers].filter(([, e]) => e === event).map(([id]) => id);
    this.#deliver({ kind: "event", event, payload, handlers });
  }

  listeners(event: string): number {
    return [...this.#handlers.values()].filter((e) => e === event).length;
  }

  calls(cmd: string): BridgeRequest[] {
    return this.requests.filter((r) => r.cmd === cmd);
  }

  #answer(id: number, ok: boolean, value: unknown) {
    this.#deliver(
      ok
        ? { kind: "answer", id, ok: true, value }
        : { kind: "answer", id, ok: false, error: value },
    );
  }

  #deliver(message: BridgeMessage) {
    for (const r of [...this.#receivers]) r(message);
  }
}

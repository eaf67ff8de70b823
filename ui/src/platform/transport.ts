// The page side of the script bridge. The host injects `window.__KAVRIN_BRIDGE__` into our
// top frame before any script runs; the wire protocol is described once, in
// src/platform/bridge_protocol.hpp of the native side.

export interface BridgeRequest {
  id: number;
  cmd: string;
  args?: unknown;
  bytes?: string; // a raw byte payload, base64
}

export type BridgeMessage =
  | { kind: "answer"; id: number; ok: true; value: unknown }
  | { kind: "answer"; id: number; ok: false; error: unknown }
  | { kind: "event"; event: string; payload: unknown; handlers: number[] };

export interface Transport {
  readonly protocol: number;
  readonly windowLabel: string;
  readonly assetBase: string;
  // The same local files through the host's own scheme, its path led by the run's secret.
  readonly assetSchemeBase?: string;
  // The native path separator ("/" or "\\"); older hosts and fakes may leave it out.
  readonly pathSep?: string;
  post(request: BridgeRequest): void;
  subscribe(receiver: (message: BridgeMessage) => void): () => void;
}

declare global {
  interface Window {
    __KAVRIN_BRIDGE__?: Transport;
  }
}

// The host's transport, or undefined in a plain browser or a test.
export function hostTransport(): Transport | undefined {
  return typeof window === "undefined" ? undefined : window.__KAVRIN_BRIDGE__;
}

export const DEFAULT_WINDOW_LABEL = "main";
export const DEFAULT_ASSET_BASE = "kavrin-asset://localhost/";

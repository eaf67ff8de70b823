// Starting the sound output. Without an audio device the context stays "suspended" and its
// resume() never settles, so the wait is bounded: the user is told after a short while, and
// playback still starts by itself once a device appears and the context runs. A context that
// is only slow to start (a loaded machine) is kept: a press while it starts waits on it, since
// a new one would only start from the beginning again beside it. Once it has not run for a
// long while, the next press closes it and makes a new one, which finds a device that
// appeared meanwhile where the old one may stay suspended for good.
//
// The output contexts only play: decoding happens on offline contexts of its own (see
// `decodingContext`), so no decode holds an output, and an output is made in a press.

export const AUDIO_START_WAIT_MS = 3000;
export const AUDIO_START_FAILED = "Ses çıkışı başlatılamadı";
// How long a context may try to start before a press gives up on it.
export const AUDIO_REPLACE_AFTER_MS = 10000;

export interface OutputContext {
  readonly state: string;
  resume(): Promise<void>;
  close(): Promise<void>;
  addEventListener(type: "statechange", listener: () => void): void;
  removeEventListener(type: "statechange", listener: () => void): void;
}

export interface OutputTimers {
  setTimeout: (fn: () => void, ms: number) => unknown;
  clearTimeout: (h: unknown) => void;
  now: () => number;
}

const pageTimers: OutputTimers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  now: () => Date.now(),
};

export interface PendingStart {
  cancel(): void;
}

// Runs `start` as soon as the context runs: at once when it already does (null is returned
// then), else on its "running" state change. `onLate` is called once when the context is
// still not running after `waitMs`; the wait goes on until `cancel`.
export function whenRunning(
  ctx: OutputContext,
  start: () => void,
  onLate: () => void,
  waitMs = AUDIO_START_WAIT_MS,
  timers: OutputTimers = pageTimers,
): PendingStart | null {
  if (ctx.state === "running") {
    start();
    return null;
  }
  let over = false;
  const finish = () => {
    if (over) return;
    over = true;
    timers.clearTimeout(timer);
    ctx.removeEventListener("statechange", check);
  };
  const check = () => {
    if (over || ctx.state !== "running") return;
    finish();
    start();
  };
  const timer = timers.setTimeout(() => {
    if (!over && ctx.state !== "running") onLate();
  }, waitMs);
  ctx.addEventListener("statechange", check);
  ctx.resume().then(check, (e: unknown) => console.warn("[audio] resume failed:", e));
  return { cancel: finish };
}

// One page-wide context of a player kind, and since when it has been trying to start (null
// while it runs or was never started).
export interface OutputSlot<C extends OutputContext> {
  context: C | null;
  startingSince: number | null;
}

export function outputSlot<C extends OutputContext>(): OutputSlot<C> {
  return { context: null, startingSince: null };
}

// The slot's context, made when there is none or it was closed.
export function slotContext<C extends OutputContext>(slot: OutputSlot<C>, create: () => C): C {
  if (!slot.context || slot.context.state === "closed") {
    slot.context = create();
    slot.startingSince = null;
  }
  return slot.context;
}

// The context to start playback on, at `now`: the slot's own, unless it has tried to start
// for longer than `replaceAfterMs` without running; that one is closed (it must not keep the
// output) and a new one is made, in the user's press.
export function contextToStart<C extends OutputContext>(
  slot: OutputSlot<C>,
  create: () => C,
  now: number,
  replaceAfterMs = AUDIO_REPLACE_AFTER_MS,
): C {
  const old = slot.context;
  if (
    old &&
    old.state !== "running" &&
    old.state !== "closed" &&
    slot.startingSince !== null &&
    now - slot.startingSince >= replaceAfterMs
  ) {
    slot.context = null;
    old.close().catch((e: unknown) => console.warn("[audio] close failed:", e));
  }
  return slotContext(slot, create);
}

export interface SlotStartOptions {
  waitMs?: number;
  replaceAfterMs?: number;
  timers?: OutputTimers;
}

// `whenRunning` on the slot's context to start on; the slot remembers since when it starts.
export function startOnSlot<C extends OutputContext>(
  slot: OutputSlot<C>,
  create: () => C,
  start: (ctx: C) => void,
  onLate: () => void,
  { waitMs = AUDIO_START_WAIT_MS, replaceAfterMs, timers = pageTimers }: SlotStartOptions = {},
): PendingStart | null {
  const ctx = contextToStart(slot, create, timers.now(), replaceAfterMs);
  if (ctx.state !== "running" && slot.startingSince === null) slot.startingSince = timers.now();
  return whenRunning(
    ctx,
    () => {
      if (slot.context === ctx) slot.startingSince = null;
      start(ctx);
    },
    onLate,
    waitMs,
    timers,
  );
}

// Decoding needs no sound output: every decode gets an offline context of its own, so a
// decode that never ends holds neither an output nor the decodes after it. A WAV is decoded
// at its own rate (no resampling), anything else at the usual output rate.
export const DECODE_SAMPLE_RATE = 48000;
const MIN_DECODE_RATE = 8000;
const MAX_DECODE_RATE = 192000;

export type DecodingContext = Pick<BaseAudioContext, "decodeAudioData">;

export function decodingContext(sampleRate: number | null = null): DecodingContext {
  const rate =
    sampleRate && Number.isFinite(sampleRate)
      ? Math.min(MAX_DECODE_RATE, Math.max(MIN_DECODE_RATE, Math.round(sampleRate)))
      : DECODE_SAMPLE_RATE;
  return new OfflineAudioContext(1, 1, rate);
}

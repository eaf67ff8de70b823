// Starting the sound output. Without an audio device the context stays "suspended" and its
// resume() never settles, so the wait is bounded: the user is told after a short while, and
// playback still starts by itself once a device appears and the context runs. A context that
// did not start is not asked again: the next press of play makes a new one, which finds a
// device that appeared meanwhile where the old one may stay suspended for good.

export const AUDIO_START_WAIT_MS = 3000;
export const AUDIO_START_FAILED = "Ses çıkışı başlatılamadı";

export interface OutputContext {
  readonly state: string;
  resume(): Promise<void>;
  addEventListener(type: "statechange", listener: () => void): void;
  removeEventListener(type: "statechange", listener: () => void): void;
}

export interface OutputTimers {
  setTimeout: (fn: () => void, ms: number) => unknown;
  clearTimeout: (h: unknown) => void;
}

const pageTimers: OutputTimers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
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

// One page-wide context of a player kind, and whether its last start came too late.
export interface OutputSlot<C extends OutputContext> {
  context: C | null;
  late: boolean;
}

export function outputSlot<C extends OutputContext>(): OutputSlot<C> {
  return { context: null, late: false };
}

// The slot's context, made when there is none or it was closed (decoding, clocks).
export function slotContext<C extends OutputContext>(slot: OutputSlot<C>, create: () => C): C {
  if (!slot.context || slot.context.state === "closed") {
    slot.context = create();
    slot.late = false;
  }
  return slot.context;
}

// The context to start playback on: made anew, in the user's press, when the last start on
// it came too late and it still does not run. The old one is not closed, since a decode may
// still run on it.
export function contextToStart<C extends OutputContext>(slot: OutputSlot<C>, create: () => C): C {
  const old = slot.context;
  if (old && slot.late && old.state !== "running") slot.context = null;
  return slotContext(slot, create);
}

// `whenRunning` on the slot's context to start on; the slot remembers a late start.
export function startOnSlot<C extends OutputContext>(
  slot: OutputSlot<C>,
  create: () => C,
  start: (ctx: C) => void,
  onLate: () => void,
  waitMs = AUDIO_START_WAIT_MS,
  timers: OutputTimers = pageTimers,
): PendingStart | null {
  const ctx = contextToStart(slot, create);
  return whenRunning(
    ctx,
    () => {
      if (slot.context === ctx) slot.late = false;
      start(ctx);
    },
    () => {
      if (slot.context === ctx) slot.late = true;
      onLate();
    },
    waitMs,
    timers,
  );
}

// Starting the sound output. Without an audio device the context stays "suspended" and its
// resume() never settles, so the wait is bounded: the user is told after a short while, and
// playback still starts by itself once a device appears and the context runs.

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

// The hero's one moving number, its position, driven outside React: a spring stepped once a
// frame while it moves, nothing scheduled once it has settled. Whoever draws from the position
// listens and writes to its own elements; React hears only of what changes the page's content.

export interface SpringOptions {
  stiffness: number;
  damping: number;
  mass: number;
}

export interface SpringState {
  position: number;
  // In positions per second.
  velocity: number;
  done: boolean;
}

// Below these (positions, positions per second) a spring has come to rest on its target.
const REST_DELTA = 0.005;
const REST_SPEED = 0.01;

// A damped spring from `from`, moving at `velocity`, towards `to`: where it is `ms` later.
export function springAt(
  from: number,
  to: number,
  velocity: number,
  { stiffness, damping, mass }: SpringOptions,
): (ms: number) => SpringState {
  const delta = to - from;
  const ratio = damping / (2 * Math.sqrt(stiffness * mass));
  const natural = Math.sqrt(stiffness / mass); // rad/s
  const decay = ratio * natural;
  // distance(t) = to − position(t) and its derivative, with t in seconds.
  let distance: (t: number) => [number, number];
  if (ratio < 1) {
    const w = natural * Math.sqrt(1 - ratio * ratio);
    const a = (decay * delta - velocity) / w;
    distance = (t) => {
      const e = Math.exp(-decay * t);
      const sin = Math.sin(w * t);
      const cos = Math.cos(w * t);
      return [
        e * (delta * cos + a * sin),
        e * ((a * w - decay * delta) * cos - (delta * w + decay * a) * sin),
      ];
    };
  } else if (ratio === 1) {
    const b = decay * delta - velocity;
    distance = (t) => {
      const e = Math.exp(-decay * t);
      return [e * (delta + b * t), e * (b - decay * (delta + b * t))];
    };
  } else {
    const root = natural * Math.sqrt(ratio * ratio - 1);
    const slow = decay - root;
    const fast = decay + root;
    // delta = s + f, velocity = slow·s + fast·f
    const f = (velocity - slow * delta) / (fast - slow);
    const s = delta - f;
    distance = (t) => {
      const es = Math.exp(-slow * t);
      const ef = Math.exp(-fast * t);
      return [s * es + f * ef, -slow * s * es - fast * f * ef];
    };
  }
  return (ms) => {
    const [left, change] = distance(Math.max(0, ms) / 1000);
    const speed = -change;
    const done = Math.abs(left) <= REST_DELTA && Math.abs(speed) <= REST_SPEED;
    return done
      ? { position: to, velocity: 0, done }
      : { position: to - left, velocity: speed, done };
  };
}

// The page's frames, or a test's.
export interface Frames {
  request(step: (now: number) => void): number;
  cancel(id: number): void;
  now(): number;
}

export const pageFrames: Frames = {
  request: (step) => requestAnimationFrame(step),
  cancel: (id) => cancelAnimationFrame(id),
  now: () => performance.now(),
};

export interface HeroDriver {
  position(): number;
  // Springs from where the hero is drawn, at the speed it has there.
  springTo(target: number): void;
  // Puts the hero at `position` in the next frame (a drag); stops the spring.
  set(position: number): void;
  stop(): void;
  // `draw` is called with the position at once and then in every frame the position changes.
  listen(draw: (position: number) => void): () => void;
  dispose(): void;
}

// A speed older than this is no speed: the pointer has rested.
const SET_SPEED_MS = 30;

export function createHeroDriver(spring: SpringOptions, frames: Frames = pageFrames): HeroDriver {
  const drawers = new Set<(position: number) => void>();
  let position = 0;
  let velocity = 0;
  let lastSet = -Infinity;
  let moving: { curve: (ms: number) => SpringState; start: number | null } | null = null;
  let dirty = false;
  let frame: number | null = null;

  const tick = (now: number) => {
    frame = null;
    if (moving) {
      // The spring's first frame is its start, as drawn.
      moving.start ??= now;
      const state = moving.curve(now - moving.start);
      dirty ||= state.position !== position;
      position = state.position;
      velocity = state.velocity;
      if (state.done) moving = null;
    }
    if (dirty) {
      dirty = false;
      for (const draw of drawers) draw(position);
    }
    if (moving) frame = frames.request(tick);
  };
  const schedule = () => {
    frame ??= frames.request(tick);
  };

  const stop = () => {
    moving = null;
    velocity = 0;
  };

  return {
    position: () => position,
    springTo(target) {
      moving = { curve: springAt(position, target, velocity, spring), start: null };
      schedule();
    },
    set(next) {
      const now = frames.now();
      const since = now - lastSet;
      velocity = since > 0 && since <= SET_SPEED_MS ? ((next - position) * 1000) / since : 0;
      lastSet = now;
      moving = null;
      dirty ||= next !== position;
      position = next;
      schedule();
    },
    stop,
    listen(draw) {
      drawers.add(draw);
      draw(position);
      return () => {
        drawers.delete(draw);
      };
    },
    dispose() {
      stop();
      if (frame !== null) frames.cancel(frame);
      frame = null;
      drawers.clear();
    },
  };
}

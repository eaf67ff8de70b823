import { spring } from "motion";
import { describe, expect, it } from "vitest";
import { HERO_SPRING } from "./carousel.ts";
import { createHeroDriver, springAt, type Frames } from "./heroDriver.ts";

// Frames that come only when the test runs them, at the times it names.
function manualFrames() {
  let clock = 0;
  let waiting = new Map<number, (now: number) => void>();
  let next = 1;
  const frames: Frames = {
    request(step) {
      waiting.set(next, step);
      return next++;
    },
    cancel: (id) => void waiting.delete(id),
    now: () => clock,
  };
  const run = (ms = 1000 / 60) => {
    clock += ms;
    const due = waiting;
    waiting = new Map();
    for (const step of due.values()) step(clock);
  };
  return { frames, run, pending: () => waiting.size, advance: (ms: number) => (clock += ms) };
}

describe("the hero's spring moves as the animation library's spring with the same physics", () => {
  it.each([
    // from, to, velocity (positions per second)
    [0, 1, 0],
    [3, 2, 0],
    [0.4, 1, 2.5], // pushed on by a press in the middle of a step
    [1.7, 1, -4],
    [0, 3, 0], // half way round, the farthest a step goes
  ])("%d → %d at %d/s", (from, to, velocity) => {
    const ours = springAt(from, to, velocity, HERO_SPRING);
    const theirs = spring({ ...HERO_SPRING, keyframes: [from, to], velocity });
    for (let ms = 0; ms <= 2000; ms += 16) {
      expect(ours(ms).position).toBeCloseTo(theirs.next(ms).value, 3);
    }
  });

  it.each([
    ["overdamped", { stiffness: 100, damping: 40, mass: 1 }],
    ["critically damped", { stiffness: 100, damping: 20, mass: 1 }],
  ])("%s too", (_, physics) => {
    const ours = springAt(0, 1, 3, physics);
    const theirs = spring({ ...physics, keyframes: [0, 1], velocity: 3 });
    for (let ms = 0; ms <= 3000; ms += 50)
      expect(ours(ms).position).toBeCloseTo(theirs.next(ms).value, 3);
  });

  it("comes to rest exactly on its target", () => {
    const at = springAt(0, 1, 0, HERO_SPRING);
    expect(at(0).done).toBe(false);
    expect(at(5000)).toEqual({ position: 1, velocity: 0, done: true });
  });
});

describe("the hero's driver", () => {
  it("draws each frame while the spring moves and asks for no frame once it has settled", () => {
    const f = manualFrames();
    const driver = createHeroDriver(HERO_SPRING, f.frames);
    const drawn: number[] = [];
    driver.listen((p) => drawn.push(p));
    expect(drawn).toEqual([0]); // at once, for the first render
    expect(f.pending()).toBe(0);

    driver.springTo(1);
    let frames = 0;
    while (f.pending() > 0 && frames < 600) {
      f.run();
      frames++;
    }
    expect(frames).toBeGreaterThan(10);
    expect(frames).toBeLessThan(120);
    expect(drawn.at(-1)).toBe(1);
    expect(driver.position()).toBe(1);
    // At rest, nothing is scheduled and nothing is drawn again.
    const count = drawn.length;
    f.run();
    expect(drawn.length).toBe(count);
  });

  it("a second target in the middle of a move starts from where the hero is drawn, at its speed", () => {
    const f = manualFrames();
    const driver = createHeroDriver(HERO_SPRING, f.frames);
    const drawn: number[] = [];
    driver.listen((p) => drawn.push(p));
    driver.springTo(1);
    for (let i = 0; i < 12; i++) f.run();
    const [before, last] = drawn.slice(-2);
    driver.springTo(2);
    f.run(); // the new spring's first frame is its start
    f.run();
    const step = drawn.at(-1)! - last;
    // Still moving forward, about as fast as before: no stop, no jump.
    expect(step).toBeGreaterThan(0);
    expect(step).toBeLessThan(2 * (last - before));
    while (f.pending() > 0) f.run();
    expect(driver.position()).toBe(2);
  });

  it("a drag puts the hero where it is dragged and its release springs on at the drag's speed", () => {
    const f = manualFrames();
    const driver = createHeroDriver(HERO_SPRING, f.frames);
    const drawn: number[] = [];
    driver.listen((p) => drawn.push(p));
    driver.springTo(1);
    f.run();
    f.run();
    driver.stop();
    driver.set(0.2);
    f.advance(10);
    driver.set(0.3);
    f.run();
    expect(drawn.at(-1)).toBe(0.3);
    expect(f.pending()).toBe(0); // a drag is drawn, not animated

    driver.springTo(1);
    f.run();
    f.run();
    // 0.1 in 10 ms is 10 positions per second: the first step of the release goes on at speed.
    expect(drawn.at(-1)! - 0.3).toBeGreaterThan(0.05);
  });

  it("once disposed it draws nothing and leaves no frame waiting", () => {
    const f = manualFrames();
    const driver = createHeroDriver(HERO_SPRING, f.frames);
    const drawn: number[] = [];
    driver.listen((p) => drawn.push(p));
    driver.springTo(1);
    driver.dispose();
    expect(f.pending()).toBe(0);
    f.run();
    expect(drawn).toEqual([0]);
  });
});

import { describe, expect, it } from "vitest";
import {
  HERO_CARD_WIDTH,
  HERO_STEP,
  cardOffset,
  heroDrawnOffset,
  heroCard,
  heroDragDelta,
  heroPictureOpacities,
  heroReleasePosition,
  heroStackPlace,
  slideAt,
  spotlightItem,
  spotlightSwipeStep,
  targetPosition,
  wrapHalf,
} from "./carousel.ts";

describe("offsets wrap into −n/2 … n/2", () => {
  it.each([
    // index, position, n, offset
    [0, 0, 6, 0],
    [1, 0, 6, 1],
    [5, 0, 6, -1], // the last card sits left of the first
    [0, 5, 6, 1],
    [0, 5.6, 6, 0.4],
    [3, 0, 6, 3],
    [0, -1, 6, 1], // negative positions (dragged back past the start)
    [4, -1, 6, -1],
    [2, -7.5, 6, -2.5],
    [0, 12, 6, 0], // two whole turns forward
    [1, -13, 6, 2],
    [0, 0.5, 1, 0.5], // the boundary belongs to the right: (−n/2, n/2]
    [0, 0.75, 1, 0.25],
    [2, 0, 5, 2],
    [3, 0, 5, -2],
  ])("card %d at position %d of %d → %d", (index, position, n, offset) => {
    expect(cardOffset(index, position, n)).toBeCloseTo(offset, 10);
  });

  it("an empty carousel has no offsets", () => {
    expect(wrapHalf(3, 0)).toBe(0);
  });
});

describe("going to a slide takes the shorter way", () => {
  it.each([
    [0, 1, 6, 1],
    [5, 0, 6, 6], // one step forward, not five back
    [0, 5, 6, -1],
    [12, 2, 6, 14],
    [-1, 0, 6, 0],
    [-7, 4, 6, -8],
    [5.6, 0, 6, 6],
    [2, 2, 6, 2],
  ])("from %d to slide %d of %d → position %d", (p, k, n, target) => {
    expect(targetPosition(p, k, n)).toBeCloseTo(target, 10);
  });

  it.each([
    [5.6, 6, 0],
    [5.4, 6, 5],
    [-0.6, 6, 5],
    [-6.2, 6, 0],
    [13.5, 6, 2],
  ])("position %d of %d shows slide %d", (p, n, k) => {
    expect(slideAt(p, n)).toBe(k);
  });
});

describe("hero drag", () => {
  it("720 px to the left is one slide forward", () => {
    expect(heroDragDelta(-720)).toBeCloseTo(1, 10);
    expect(heroDragDelta(360)).toBeCloseTo(-0.5, 10);
  });

  // Pointer speed in px/s; the carousel's speed is −pointer / HERO_STEP slides per second.
  const flick = (slidesPerSecond: number) => -slidesPerSecond * HERO_STEP;
  it.each([
    ["slow release, nearest", 2.3, flick(0.1), 2],
    ["slow release, nearest up", 2.6, flick(-0.3), 3],
    ["exactly at the threshold is still slow", 2.2, flick(0.4), 2],
    ["quick flick forward rounds up", 2.2, flick(0.5), 3],
    ["quick flick back rounds down", 2.8, flick(-0.5), 2],
    ["flick forward on a whole position stays", 3, flick(2), 3],
    ["flick back past zero", -0.3, flick(-1), -1],
    ["after 5.6 slowly: the next turn's first slide", 5.6, 0, 6],
  ])("%s", (_, position, velocity, target) => {
    expect(heroReleasePosition(position, velocity)).toBe(target);
  });

  it("a released drag at 5.6 makes slide 0 active", () => {
    expect(slideAt(heroReleasePosition(5.6, 0), 6)).toBe(0);
  });
});

describe("spotlight swipe", () => {
  it.each([
    [-51, 1],
    [-50, 0],
    [0, 0],
    [50, 0],
    [51, -1],
  ])("released %d px → step %d", (dy, step) => {
    expect(spotlightSwipeStep(dy)).toBe(step);
  });
});

describe("card geometry", () => {
  it.each([
    [0, 0, 1, 1, 0, 1000, 1],
    [1, HERO_STEP, 0.85, 0.6, 100, 800, 0],
    [-1, -HERO_STEP, 0.85, 0.6, 100, 800, 0],
    [-0.5, -HERO_STEP / 2, 0.925, 0.8, 50, 900, 0],
    [0.15, 0.15 * HERO_STEP, 0.9775, 0.94, 15, 970, 0.5],
    [1.5, 1.5 * HERO_STEP, 0.85, 0, 100, 700, 0],
    [3, 2 * HERO_STEP, 0.85, 0, 100, 400, 0], // held beyond ±2
  ])("offset %d", (o, x, scale, opacity, grey, z, text) => {
    expect(heroCard.x(o)).toBeCloseTo(x, 6);
    expect(heroCard.scale(o)).toBeCloseTo(scale, 6);
    expect(heroCard.opacity(o)).toBeCloseTo(opacity, 6);
    expect(heroCard.grayscale(o)).toBeCloseTo(grey, 6);
    expect(heroCard.zIndex(o)).toBe(z);
    expect(heroCard.textOpacity(o)).toBeCloseTo(text, 6);
  });

  it("a card is drawn at its own offset wherever it can be seen, and held where it cannot", () => {
    for (let o = -3; o <= 3; o += 0.03125) {
      const drawn = heroDrawnOffset(o);
      if (drawn !== o) expect(heroCard.opacity(o)).toBe(0);
      else expect(Math.abs(o)).toBeLessThanOrEqual(1.5);
      // What a held card would show is what it shows: nothing.
      expect(heroCard.opacity(drawn)).toBe(heroCard.opacity(o));
    }
    expect(heroDrawnOffset(-2.6)).toBe(-1.5);
    expect(heroDrawnOffset(2.6)).toBe(1.5);
  });

  // The card's box at an offset, for cards of the widest size (narrower ones overlap less).
  const box = (o: number) => {
    const half = (heroCard.scale(o) * HERO_CARD_WIDTH) / 2;
    return { left: heroCard.x(o) - half, right: heroCard.x(o) + half };
  };

  it("wherever two cards overlap and one can be seen, the stack orders them as their z-indices do", () => {
    for (const n of [1, 2, 3, 4, 5, 6]) {
      // Whole, half and odd positions, forward and backward past the start.
      for (let p = -7; p <= 7; p += 0.0625) {
        for (let a = 0; a < n; a++)
          for (let b = a + 1; b < n; b++) {
            const [oa, ob] = [cardOffset(a, p, n), cardOffset(b, p, n)];
            const [ba, bb] = [box(oa), box(ob)];
            const overlap = ba.left < bb.right && bb.left < ba.right;
            const seen = heroCard.opacity(oa) > 0 || heroCard.opacity(ob) > 0;
            if (!overlap || !seen) continue;
            // The later card above on a tie.
            const aAbove = heroCard.zIndex(oa) > heroCard.zIndex(ob);
            expect(
              heroStackPlace(a, p, n) > heroStackPlace(b, p, n),
              `${a}/${b} at ${p} of ${n}`,
            ).toBe(aAbove);
          }
      }
    }
  });

  it("a step changes the stack only about halfway, for at most four cards", () => {
    for (const n of [3, 5, 6]) {
      for (const [from, to] of [
        [0, 1],
        [4, 3],
      ]) {
        const places = (p: number) => Array.from({ length: n }, (_, i) => heroStackPlace(i, p, n));
        let last = places(from);
        const changed = new Set<number>();
        for (let k = 1; k <= 64; k++) {
          const p = from + ((to - from) * k) / 64;
          const now = places(p);
          now.forEach((z, i) => {
            if (z === last[i]) return;
            changed.add(i);
            expect(k / 64, `card ${i} of ${n} at ${p}`).toBeGreaterThanOrEqual(0.5);
            expect(k / 64, `card ${i} of ${n} at ${p}`).toBeLessThanOrEqual(0.55);
          });
          last = now;
        }
        expect(changed.size).toBeGreaterThan(0);
        expect(changed.size).toBeLessThanOrEqual(4);
      }
    }
  });

  it("spotlight items", () => {
    expect(spotlightItem.y(-1)).toBe(-220);
    expect(spotlightItem.y(2)).toBe(220);
    expect(spotlightItem.scale(1)).toBeCloseTo(0.8);
    expect(spotlightItem.opacity(-1)).toBeCloseTo(0.4);
    expect(spotlightItem.opacity(1.5)).toBe(0);
    expect(spotlightItem.zIndex(-2)).toBe(80);
  });
});

describe("hero picture layers", () => {
  // One colour channel of the picture, of its grey copy and of what lies behind the card.
  const picture = 0.9;
  const grey = 0.35;
  const behind = 0.2;
  const over = (top: number, alpha: number, under: number) => alpha * top + (1 - alpha) * under;

  it.each([
    // card opacity, grey-scale amount
    [1, 0],
    [1, 1],
    [0.6, 1], // a side card at rest
    [0.94, 0.15],
    [0.8, 0.5],
    [0.3, 0.9],
    [0, 0.7],
  ])("opacity %d, grey %d: two plain layers show the faded, filtered card", (a, g) => {
    const { colour, grey: top } = heroPictureOpacities(a, g);
    const layered = over(grey, top, over(picture, colour, behind));
    const card = over((1 - g) * picture + g * grey, a, behind);
    expect(layered).toBeCloseTo(card, 10);
    expect(colour).toBeGreaterThanOrEqual(0);
    expect(colour).toBeLessThanOrEqual(1);
  });
});

// Geometry of the two carousels. Both move one continuous position whose whole values are the
// slides; every card derives its place from its offset to that position.

export const HERO_CARD_WIDTH = 1000;
export const HERO_CARD_GAP = -100;
export const HERO_STEP = HERO_CARD_WIDTH + HERO_CARD_GAP;
export const HERO_SIDE_SCALE = 0.85;
export const SPOTLIGHT_ITEM_HEIGHT = 200;
export const SPOTLIGHT_GAP = 20;
export const SPOTLIGHT_STEP = SPOTLIGHT_ITEM_HEIGHT + SPOTLIGHT_GAP;
export const SPOTLIGHT_SIDE_SCALE = 0.8;

export const HERO_AUTOPLAY_MS = 5000;
// The hero's autoplay clock: `start` runs `step` once after `ms` and answers how to cancel it.
// The page's own timers, or a test's.
export interface HeroTimer {
  start(step: () => void, ms: number): () => void;
}
export const pageTimer: HeroTimer = {
  start(step, ms) {
    const id = setTimeout(step, ms);
    return () => clearTimeout(id);
  },
};
export const HERO_SPRING = { type: "spring", stiffness: 260, damping: 30, mass: 1 } as const;
export const SPOTLIGHT_SPRING = { type: "spring", stiffness: 200, damping: 30 } as const;
// A hero drag of this many pixels moves one slide.
export const HERO_DRAG_PX_PER_SLIDE = 0.8 * HERO_STEP;
export const HERO_FLICK_SPEED = 0.4;
export const SPOTLIGHT_SWIPE_PX = 50;

// x modulo n in [0, n).
export const modulo = (x: number, n: number): number => ((x % n) + n) % n;

// x brought into −n/2 … n/2 by whole turns.
export function wrapHalf(x: number, n: number): number {
  if (n <= 0) return 0;
  const r = modulo(x, n);
  return r > n / 2 ? r - n : r;
}

// A card's offset from the centre: its index minus the position, the shorter way round.
export const cardOffset = (index: number, position: number, n: number): number =>
  wrapHalf(index - position, n);

// The position to animate to when going to slide k from position p.
export function targetPosition(p: number, k: number, n: number): number {
  if (n <= 0) return p;
  const q = modulo(p, n);
  return p + wrapHalf(k - q, n);
}

// The slide a position shows.
export const slideAt = (position: number, n: number): number =>
  n > 0 ? modulo(Math.round(position), n) : 0;

// How far a horizontal drag moves the hero: to the left is forward.
export const heroDragDelta = (pointerDx: number): number => -pointerDx / HERO_DRAG_PX_PER_SLIDE;

// The whole position a released hero drag settles on; pointerVelocity in px/s.
export function heroReleasePosition(position: number, pointerVelocity: number): number {
  const v = -pointerVelocity / HERO_STEP;
  if (v > HERO_FLICK_SPEED) return Math.ceil(position);
  if (v < -HERO_FLICK_SPEED) return Math.floor(position);
  return Math.round(position);
}

// The spotlight's answer to a released vertical drag: one step, or none.
export function spotlightSwipeStep(offsetY: number): -1 | 0 | 1 {
  if (offsetY < -SPOTLIGHT_SWIPE_PX) return 1;
  if (offsetY > SPOTLIGHT_SWIPE_PX) return -1;
  return 0;
}

// Piecewise-linear interpolation, held at both ends (as the card animations are).
export function interpolate(x: number, input: number[], output: number[]): number {
  if (x <= input[0]) return output[0];
  const last = input.length - 1;
  if (x >= input[last]) return output[last];
  let i = 1;
  while (x > input[i]) i++;
  const t = (x - input[i - 1]) / (input[i] - input[i - 1]);
  return output[i - 1] + t * (output[i] - output[i - 1]);
}

// Everything a hero card takes from its offset.
export const heroCard = {
  x: (o: number) =>
    interpolate(
      o,
      [-2, -1, 0, 1, 2],
      [-2, -1, 0, 1, 2].map((k) => k * HERO_STEP),
    ),
  scale: (o: number) => interpolate(o, [-1, 0, 1], [HERO_SIDE_SCALE, 1, HERO_SIDE_SCALE]),
  opacity: (o: number) => interpolate(o, [-1.5, -1, 0, 1, 1.5], [0, 0.6, 1, 0.6, 0]),
  grayscale: (o: number) => Math.min(1, Math.abs(o)) * 100,
  zIndex: (o: number) => Math.round(1000 - Math.abs(o) * 200),
  textOpacity: (o: number) => interpolate(o, [-0.3, 0, 0.3], [0, 1, 0]),
};

// The offset a hero card is drawn at: beyond ±1.5 it is transparent, so there it stops following
// the position and a move writes nothing to it.
export const HERO_UNSEEN_OFFSET = 1.5;
export const heroDrawnOffset = (o: number): number =>
  Math.max(-HERO_UNSEEN_OFFSET, Math.min(HERO_UNSEEN_OFFSET, o));

// A hero card's place in the stack: the card nearest the centre above the two beside it, those
// above the unseen ones, the later card above within a band. Wherever two cards overlap and one
// of them can be seen, this orders them as their zIndex does; unlike a rank of all n zIndex
// values it does not change each time two unseen or far-apart cards swap, and every change of
// z-index makes the whole hero be painted again. A step changes it once, halfway.
export function heroStackPlace(index: number, position: number, n: number): number {
  const distance = Math.abs(cardOffset(index, position, n));
  const band = distance < 0.5 ? 2 : distance < HERO_UNSEEN_OFFSET ? 1 : 0;
  return band * n + index + 1;
}

export const spotlightItem = {
  y: (o: number) => interpolate(o, [-1, 0, 1], [-SPOTLIGHT_STEP, 0, SPOTLIGHT_STEP]),
  scale: (o: number) => interpolate(o, [-1, 0, 1], [SPOTLIGHT_SIDE_SCALE, 1, SPOTLIGHT_SIDE_SCALE]),
  opacity: (o: number) => interpolate(o, [-1.5, -1, 0, 1, 1.5], [0, 0.4, 1, 0.4, 0]),
  zIndex: (o: number) => Math.round(100 - Math.abs(o) * 10),
};

// A hero card fades as one piece but is drawn as separate layers, so that moving it never draws
// its contents again. Its picture and the grey copy laid over it cannot share the card's
// opacity: over a backdrop B, the card at opacity a with a grey-scale filter g shows
// a·((1−g)·picture + g·grey) + (1−a)·B, which two plain layers give with the copy at a·g over
// the picture at a·(1−g)/(1−a·g).
export function heroPictureOpacities(
  opacity: number,
  grey: number,
): { colour: number; grey: number } {
  const top = opacity * grey;
  return { colour: top >= 1 ? 0 : (opacity * (1 - grey)) / (1 - top), grey: top };
}

// Everything a hero card's layers show at the drawn offset o.
export function heroCardLook(o: number) {
  const opacity = heroCard.opacity(o);
  const picture = heroPictureOpacities(opacity, heroCard.grayscale(o) / 100);
  return {
    transform: `translateX(${heroCard.x(o)}px) scale(${heroCard.scale(o)})`,
    frame: opacity,
    colour: picture.colour,
    grey: picture.grey,
    text: opacity * heroCard.textOpacity(o),
    visible: opacity > 0,
  };
}

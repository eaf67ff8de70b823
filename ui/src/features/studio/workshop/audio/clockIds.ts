// Ids from the clock: two made in one millisecond still differ, by the session's counter.
let counter = 0;

export function clockId(prefix: string, now: () => number = Date.now): string {
  counter += 1;
  return `${prefix}${now()}-${counter}`;
}

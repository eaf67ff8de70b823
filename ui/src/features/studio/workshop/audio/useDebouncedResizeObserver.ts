import { useEffect, useRef } from "react";
import { debounce } from "throttle-debounce";

// Calls `callback` once per quiet period of `delay` ms after the element's size changed
// (and once after it is first observed).
export function useDebouncedResizeObserver<T extends HTMLElement>(
  callback: (entry: { width: number; height: number }) => void,
  delay = 50,
) {
  const ref = useRef<T | null>(null);
  const latest = useRef(callback);
  latest.current = callback;
  useEffect(() => {
    const el = ref.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const run = debounce(delay, (width: number, height: number) =>
      latest.current({ width, height }),
    );
    const observer = new ResizeObserver((entries) => {
      const box = entries[entries.length - 1].contentRect;
      run(box.width, box.height);
    });
    observer.observe(el);
    return () => {
      observer.disconnect();
      run.cancel();
    };
  }, [delay]);
  return ref;
}

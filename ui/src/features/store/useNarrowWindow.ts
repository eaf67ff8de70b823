import { useEffect, useState } from "react";

// Whether the window is narrower than `width`, followed on every resize.
export function useNarrowWindow(width: number): boolean {
  const [narrow, setNarrow] = useState(() =>
    typeof window === "undefined" ? false : window.innerWidth < width,
  );
  useEffect(() => {
    const update = () => setNarrow(window.innerWidth < width);
    update();
    window.addEventListener("resize", update);
    return () => window.removeEventListener("resize", update);
  }, [width]);
  return narrow;
}

// Keys typed into a field belong to the field, not to the carousels.
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName);
}

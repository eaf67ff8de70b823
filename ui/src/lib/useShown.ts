import { useEffect, useState, type RefObject } from "react";

// Whether the user can see the page: false while the window is minimised or hidden.
export function usePageShown(): boolean {
  const [shown, setShown] = useState(() => pageShown());
  useEffect(() => {
    const update = () => setShown(pageShown());
    update();
    document.addEventListener("visibilitychange", update);
    return () => document.removeEventListener("visibilitychange", update);
  }, []);
  return shown;
}

function pageShown() {
  return typeof document === "undefined" || document.visibilityState !== "hidden";
}

// Whether the element is inside the viewport. Where the browser cannot tell, it counts as in view.
export function useInView(ref: RefObject<Element | null>): boolean {
  const [inView, setInView] = useState(() => typeof IntersectionObserver !== "function");
  useEffect(() => {
    const element = ref.current;
    if (!element || typeof IntersectionObserver !== "function") return;
    const observer = new IntersectionObserver((entries) => {
      const last = entries[entries.length - 1];
      if (last) setInView(last.isIntersecting);
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref]);
  return inView;
}

// Whether the element is on screen: inside the viewport of a page the user can see. A playing
// video keeps the web view compositing at its frame rate even scrolled out of sight, so what
// moves on its own asks this first.
export function useShown(ref: RefObject<Element | null>): boolean {
  const inView = useInView(ref);
  const page = usePageShown();
  return inView && page;
}

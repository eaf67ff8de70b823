import { useEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";

export const POP_OUT_FEATURES = "width=800,height=600,resizable=yes,scrollbars=yes";
const CLOSED_CHECK_MS = 250;

// The page's style rules, copied once into a pop-out's document.
function copyStyles(from: Document, to: Document) {
  for (const sheet of Array.from(from.styleSheets)) {
    let rules: string;
    try {
      rules = Array.from(sheet.cssRules)
        .map((rule) => rule.cssText)
        .join(" ");
    } catch (e) {
      console.warn("[PopOut] A style sheet could not be read:", e);
      continue;
    }
    const style = to.createElement("style");
    style.textContent = rules;
    to.head.appendChild(style);
  }
}

// A named browser window holding one container the caller draws into. `onClose` runs when
// the user closes the window, and at once when it cannot be opened at all.
export function usePopOutWindow(name: string, onClose: () => void) {
  const [container, setContainer] = useState<HTMLElement | null>(null);
  const [popup, setPopup] = useState<Window | null>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useEffect(() => {
    const opened = window.open("", name, POP_OUT_FEATURES);
    if (!opened) {
      closeRef.current();
      return;
    }
    const doc = opened.document;
    doc.title = name;
    doc.body.style.margin = "0";
    doc.body.style.background = "#18181b";
    doc.body.replaceChildren();
    copyStyles(document, doc);
    const root = doc.createElement("div");
    root.style.height = "100vh";
    doc.body.appendChild(root);
    setContainer(root);
    setPopup(opened);

    let done = false;
    const timer = window.setInterval(() => {
      if (!opened.closed || done) return;
      done = true;
      window.clearInterval(timer);
      closeRef.current();
    }, CLOSED_CHECK_MS);
    return () => {
      done = true;
      window.clearInterval(timer);
      setContainer(null);
      setPopup(null);
      if (!opened.closed) opened.close();
    };
  }, [name]);

  return {
    portal: (children: ReactNode) => (container ? createPortal(children, container) : null),
    isReady: container !== null,
    window: popup,
  };
}

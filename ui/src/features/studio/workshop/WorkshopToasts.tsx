// The frame's toasts while the workshop is shown: side by side in the free part of the
// workshop's title bar (see workshopBar.ts), so that two at once neither cover each other nor
// reach down over the panels' controls. They let every click through. Only drawn here: the
// frame's toaster stays mounted and keeps their times (a toast shown again under its id while
// it goes must not be removed by a toaster that has gone). This row stays mounted as well,
// drawing nothing outside the workshop: the toast store forgets the first of its listeners,
// not its own, when one goes, and would leave the frame's toaster deaf.
import { useEffect, useState } from "react";
import { ToastBar, useToasterStore, type DefaultToastOptions } from "react-hot-toast";
import { TOAST_GAP, WORKSHOP_BAR_HEIGHT, toastRegion, toastSlots } from "./workshopBar.ts";

function useViewportWidth(): number {
  const [width, setWidth] = useState(() => window.innerWidth);
  useEffect(() => {
    const update = () => setWidth(window.innerWidth);
    window.addEventListener("resize", update);
    return () => window.removeEventListener("resize", update);
  }, []);
  return width;
}

export function WorkshopToasts({
  toastOptions,
  shown: inWorkshop,
}: {
  toastOptions?: DefaultToastOptions;
  shown: boolean;
}) {
  const { toasts } = useToasterStore(toastOptions);
  const region = toastRegion(useViewportWidth());
  if (!inWorkshop) return null;
  // Newest last, so the row reads in the order the toasts came.
  const visible = toasts.filter((t) => t.visible).sort((a, b) => a.createdAt - b.createdAt);
  const { shown, width } = toastSlots(region.width, visible.length);
  return (
    <div
      data-testid="workshop-toasts"
      style={{
        position: "fixed",
        zIndex: 9999,
        top: 0,
        left: region.left,
        width: region.width,
        height: WORKSHOP_BAR_HEIGHT,
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        gap: TOAST_GAP,
        pointerEvents: "none",
      }}
    >
      {visible.slice(visible.length - shown).map((t) => (
        <ToastBar
          key={t.id}
          // The toast's own style comes last in the bar: the row's sizes go into it.
          // A bar is drawn only once its toast has a height; the row does not need one.
          toast={{
            ...t,
            height: t.height || 1,
            style: {
              ...t.style,
              maxWidth: width,
              maxHeight: WORKSHOP_BAR_HEIGHT - 12,
              overflow: "hidden",
              fontSize: "13px",
              lineHeight: "1.3",
              padding: "4px 8px",
              flex: "0 1 auto",
            },
          }}
          position="top-center"
        />
      ))}
    </div>
  );
}

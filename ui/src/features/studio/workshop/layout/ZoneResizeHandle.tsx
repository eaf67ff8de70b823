import clsx from "clsx";
import { useEffect, useRef } from "react";
import { dragSize, type ZoneId } from "./layoutOps.ts";
import { useWorkshopLayoutStore } from "./layoutStore.ts";

// The bar beside a side zone or above the bottom zone; dragging it sets the zone's size.
// `shownSize` is the size the zone is drawn at, which a narrow window may hold below the
// stored one: a drag starts from what the user sees.
export function ZoneResizeHandle({
  zone,
  shownSize,
}: {
  zone: Exclude<ZoneId, "center">;
  shownSize: number;
}) {
  const resizeZone = useWorkshopLayoutStore((s) => s.resizeZone);
  const drag = useRef<{ start: number; size: number } | null>(null);
  const vertical = zone === "bottom";

  useEffect(() => {
    const move = (e: MouseEvent) => {
      const d = drag.current;
      if (!d) return;
      const size = dragSize(zone, d.size, (vertical ? e.clientY : e.clientX) - d.start);
      if (size !== null) resizeZone(zone, size);
    };
    const up = () => (drag.current = null);
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
    return () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
    };
  }, [zone, vertical, resizeZone]);

  return (
    <div
      role="separator"
      aria-orientation={vertical ? "horizontal" : "vertical"}
      data-resize={zone}
      onMouseDown={(e) => {
        e.preventDefault();
        drag.current = {
          start: vertical ? e.clientY : e.clientX,
          size: shownSize,
        };
      }}
      className={clsx(
        "shrink-0 bg-white/10 hover:bg-purple-500/60",
        vertical ? "h-1 w-full cursor-row-resize" : "h-full w-1 cursor-col-resize",
      )}
    />
  );
}

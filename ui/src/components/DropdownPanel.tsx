import { AnimatePresence, motion } from "motion/react";
import type { ReactNode } from "react";
import clsx from "clsx";

// The header's drop-down panels: one look and one short fade for all of them.
export function DropdownPanel({
  open,
  className,
  align = "right",
  children,
}: {
  open: boolean;
  className: string;
  // Which edge of the button the panel lines up with: "left" where the button sits at the
  // left of a narrow container (the drawer), so the panel opens into the window.
  align?: "left" | "right";
  children: ReactNode;
}) {
  return (
    <AnimatePresence>
      {open && (
        <motion.div
          initial={{ opacity: 0, y: 8 }}
          animate={{ opacity: 1, y: 0 }}
          exit={{ opacity: 0, y: 8 }}
          transition={{ duration: 0.15 }}
          className={clsx(
            align === "left" ? "left-0" : "right-0",
            "absolute z-50 mt-3 overflow-hidden rounded-2xl border border-white/10 bg-kavrin-medium/95 shadow-2xl backdrop-blur-xl",
            className,
          )}
        >
          {children}
        </motion.div>
      )}
    </AnimatePresence>
  );
}

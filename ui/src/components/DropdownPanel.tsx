import { AnimatePresence, motion } from "motion/react";
import type { ReactNode } from "react";
import clsx from "clsx";

// The header's drop-down panels: one look and one short fade for all of them.
export function DropdownPanel({
  open,
  className,
  children,
}: {
  open: boolean;
  className: string;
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
            "absolute right-0 z-50 mt-3 overflow-hidden rounded-2xl border border-white/10 bg-kavrin-medium/95 shadow-2xl backdrop-blur-xl",
            className,
          )}
        >
          {children}
        </motion.div>
      )}
    </AnimatePresence>
  );
}

import { AnimatePresence, motion } from "motion/react";
import { useState, type ReactNode } from "react";

// A small handle at the top centre that reveals its bar while the pointer is over it.
export function HoverRevealBar({ children }: { children: ReactNode }) {
  const [shown, setShown] = useState(false);
  return (
    <div
      className="fixed top-0 left-1/2 z-40 flex -translate-x-1/2 flex-col items-center"
      onMouseEnter={() => setShown(true)}
      onMouseLeave={() => setShown(false)}
    >
      <div
        data-testid="hover-handle"
        className="flex h-6 w-32 items-center justify-center rounded-b-xl border border-t-0 border-white/10 bg-kavrin-medium/90 backdrop-blur"
      >
        <span className="h-1 w-10 rounded-full bg-white/30" />
      </div>
      <AnimatePresence>
        {shown && (
          <motion.div
            initial={{ y: -16, opacity: 0 }}
            animate={{ y: 0, opacity: 1 }}
            exit={{ y: -16, opacity: 0 }}
            transition={{ type: "spring", stiffness: 400, damping: 30 }}
            className="mt-1"
          >
            {children}
          </motion.div>
        )}
      </AnimatePresence>
    </div>
  );
}

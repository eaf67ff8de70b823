import clsx from "clsx";
import { AnimatePresence, motion } from "motion/react";
import { Filter, Pin, PinOff, X } from "lucide-react";
import { useState, type ReactNode } from "react";
import { Overlay } from "../../components/Overlay.tsx";

interface FilterSidebarProps {
  onPinChange?: (pinned: boolean) => void;
  isMobile: boolean;
  isOpen: boolean;
  onClose: () => void;
  children: ReactNode;
}

function PanelContent({ children, header }: { children: ReactNode; header?: ReactNode }) {
  return (
    <div className="flex h-full w-full flex-col">
      <div className="flex items-center gap-3 border-b border-white/5 px-5 py-4">
        <Filter className="h-4 w-4 text-kavrin-purple-bright" />
        <span className="flex-1 text-sm font-bold tracking-wide text-white">Filtrele</span>
        {header}
      </div>
      <div className="flex-1 space-y-8 overflow-y-auto px-5 py-5">{children}</div>
      <div className="border-t border-white/5 px-5 py-3 text-[11px] text-kavrin-text-dark">
        Kütüphane v2.0
      </div>
    </div>
  );
}

export function FilterSidebar({
  onPinChange,
  isMobile,
  isOpen,
  onClose,
  children,
}: FilterSidebarProps) {
  const [hoverOpen, setHoverOpen] = useState(false);
  const [pinned, setPinned] = useState(false);

  if (isMobile) {
    return (
      <AnimatePresence>
        {isOpen && (
          <>
            <Overlay
              layer="drawer"
              fade
              key="backdrop"
              data-testid="filter-backdrop"
              onClick={onClose}
              className="bg-black/60 backdrop-blur-sm"
            />
            <motion.aside
              key="drawer"
              initial={{ x: "-100%" }}
              animate={{ x: 0 }}
              exit={{ x: "-100%" }}
              transition={{ type: "spring", stiffness: 300, damping: 35 }}
              className="fixed inset-y-0 left-0 z-50 w-[85vw] max-w-[320px] border-r border-white/10 bg-kavrin-medium"
            >
              <PanelContent
                header={
                  <button
                    type="button"
                    aria-label="Kapat"
                    onClick={onClose}
                    className="rounded-full p-1.5 text-kavrin-text-dark hover:bg-white/10 hover:text-white"
                  >
                    <X className="h-4 w-4" />
                  </button>
                }
              >
                {children}
              </PanelContent>
            </motion.aside>
          </>
        )}
      </AnimatePresence>
    );
  }

  const open = pinned || hoverOpen;
  const togglePin = () => {
    const next = !pinned;
    setPinned(next);
    if (next) setHoverOpen(true);
    onPinChange?.(next);
  };

  return (
    <motion.aside
      data-testid="filter-sidebar"
      data-open={open}
      initial={false}
      animate={{ width: open ? 380 : 40 }}
      transition={{ type: "spring", stiffness: 300, damping: 35 }}
      onMouseEnter={() => setHoverOpen(true)}
      onMouseLeave={() => setHoverOpen(false)}
      className="sticky top-28 h-[max(600px,calc(100vh-160px))] shrink-0 overflow-hidden rounded-2xl border border-white/10 bg-kavrin-medium/80 backdrop-blur-xl"
    >
      {open ? (
        <motion.div
          initial={{ opacity: 0 }}
          animate={{ opacity: 1 }}
          transition={{ duration: 0.3 }}
          className="h-full w-[380px]"
        >
          <PanelContent
            header={
              <button
                type="button"
                title={pinned ? "Sabitlemeyi Kaldır" : "Paneli Sabitle"}
                aria-pressed={pinned}
                onClick={togglePin}
                className={clsx(
                  "rounded-full p-1.5 transition-colors",
                  pinned
                    ? "bg-kavrin-purple-bright/25 text-white"
                    : "text-kavrin-text-dark hover:bg-white/10 hover:text-white",
                )}
              >
                {pinned ? <PinOff className="h-4 w-4" /> : <Pin className="h-4 w-4" />}
              </button>
            }
          >
            {children}
          </PanelContent>
        </motion.div>
      ) : (
        <button
          type="button"
          onClick={() => setHoverOpen(true)}
          className="flex h-full w-10 flex-col items-center gap-4 pt-5 text-kavrin-text-dark hover:text-white"
        >
          <Filter className="h-4 w-4" />
          <span className="text-xs font-bold tracking-[0.3em] uppercase [writing-mode:vertical-rl]">
            Filtrele
          </span>
        </button>
      )}
    </motion.aside>
  );
}

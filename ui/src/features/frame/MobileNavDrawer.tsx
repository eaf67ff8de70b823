import clsx from "clsx";
import { AnimatePresence, motion } from "motion/react";
import { Library, LogIn, MessageSquare, Store, X } from "lucide-react";
import { Logo } from "./HeaderParts.tsx";
import type { AppTab } from "../../lib/navigation.ts";
import { useNavigation } from "../../lib/NavigationContext.tsx";
import { TeamsDropdown } from "./TeamsDropdown.tsx";
import { Overlay } from "../../components/Overlay.tsx";

interface MobileNavDrawerProps {
  open: boolean;
  onClose: () => void;
  tab: string;
  isLoggedIn: boolean;
}

const ENTRIES = [
  { tab: "store" as const, label: "Mağaza", icon: Store },
  { tab: "library" as const, label: "Kütüphane", icon: Library },
];

export function MobileNavDrawer(props: MobileNavDrawerProps) {
  const { open, onClose, tab, isLoggedIn } = props;
  const navigation = useNavigation();

  function go(next: AppTab) {
    navigation.onTabChange(next);
    onClose();
  }

  return (
    <AnimatePresence>
      {open && (
        <Overlay layer="drawer" className="lg:hidden">
          <motion.div
            data-testid="drawer-backdrop"
            className="absolute inset-0 bg-black/60 backdrop-blur-sm"
            initial={{ opacity: 0 }}
            animate={{ opacity: 1 }}
            exit={{ opacity: 0 }}
            onClick={onClose}
          />
          <motion.aside
            className="absolute inset-y-0 left-0 flex w-72 flex-col border-r border-white/10 bg-kavrin-medium p-5"
            initial={{ x: "-100%" }}
            animate={{ x: 0 }}
            exit={{ x: "-100%" }}
            transition={{ type: "spring", stiffness: 300, damping: 30 }}
          >
            <div className="mb-8 flex items-center justify-between">
              <Logo onClick={() => go("store")} />
              <button
                type="button"
                aria-label="Kapat"
                onClick={onClose}
                className="rounded-full p-2 text-kavrin-text-dark hover:bg-white/10 hover:text-white"
              >
                <X className="h-5 w-5" />
              </button>
            </div>
            {isLoggedIn && (
              <TeamsDropdown
                className="mb-6"
                align="left"
                onNavigateToStudio={(slug) => {
                  navigation.onNavigateToStudio(slug);
                  onClose();
                }}
                onNavigateToTeam={(slug) => {
                  navigation.onNavigateToTeam(slug);
                  onClose();
                }}
              />
            )}
            <nav className="flex flex-col gap-1">
              {ENTRIES.map(({ tab: entry, label, icon: Icon }) => (
                <button
                  key={entry}
                  type="button"
                  onClick={() => go(entry)}
                  className={clsx(
                    "flex items-center gap-3 rounded-xl px-4 py-3 text-sm font-semibold transition-colors",
                    tab === entry
                      ? "bg-kavrin-purple-bright/20 text-white"
                      : "text-kavrin-text-dark hover:bg-white/5 hover:text-white",
                  )}
                >
                  <Icon className="h-4 w-4" />
                  {label}
                </button>
              ))}
            </nav>
            <div className="mt-auto">
              {isLoggedIn ? (
                <button
                  type="button"
                  className="flex w-full items-center gap-3 rounded-xl px-4 py-3 text-sm font-semibold text-kavrin-text-dark hover:bg-white/5 hover:text-white"
                >
                  <MessageSquare className="h-4 w-4" /> Mesajlar
                </button>
              ) : (
                <button
                  type="button"
                  onClick={() => go("login")}
                  className="flex w-full items-center justify-center gap-2 rounded-xl bg-kavrin-purple-bright px-4 py-3 text-sm font-bold text-white"
                >
                  <LogIn className="h-4 w-4" />
                  Giriş Yap
                </button>
              )}
            </div>
          </motion.aside>
        </Overlay>
      )}
    </AnimatePresence>
  );
}

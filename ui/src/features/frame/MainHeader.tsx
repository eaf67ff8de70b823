import clsx from "clsx";
import { motion } from "motion/react";
import { Menu, Search } from "lucide-react";
import { useState } from "react";
import { EnvelopeButton, Logo } from "./HeaderParts.tsx";
import { MobileNavDrawer } from "./MobileNavDrawer.tsx";
import type { AppTab } from "../../lib/navigation.ts";
import { useNavigation } from "../../lib/NavigationContext.tsx";
import { NotificationsDropdown } from "./NotificationsDropdown.tsx";
import { TeamsDropdown } from "./TeamsDropdown.tsx";
import { UserMenu } from "./UserMenu.tsx";

export interface HeaderProps {
  tab: string;
  isLoggedIn: boolean;
  onOpenSearch: () => void;
}

const NAV: { tab: AppTab; label: string }[] = [
  { tab: "store", label: "MAĞAZA" },
  { tab: "library", label: "KÜTÜPHANE" },
];

export function MainHeader(props: HeaderProps) {
  const { tab, isLoggedIn, onOpenSearch } = props;
  const navigation = useNavigation();
  const onTabChange = navigation.onTabChange;
  const [drawerOpen, setDrawerOpen] = useState(false);

  return (
    <>
      <motion.header
        initial={{ y: -80 }}
        animate={{ y: 0 }}
        exit={{ y: -80 }}
        transition={{ type: "spring", stiffness: 200, damping: 25 }}
        className="fixed inset-x-0 top-0 z-40 h-16 border-b border-white/5 bg-kavrin-dark/80 backdrop-blur-xl"
      >
        <div className="relative flex h-full items-center justify-between px-4 lg:px-8">
          {/* Narrow windows: menu and search left, logo centred. */}
          <div className="flex items-center gap-1 lg:hidden">
            <button
              type="button"
              aria-label="Menü"
              onClick={() => setDrawerOpen(true)}
              className="rounded-full p-2.5 text-kavrin-text-light hover:bg-white/10"
            >
              <Menu className="h-5 w-5" />
            </button>
            <button
              type="button"
              aria-label="Ara"
              onClick={onOpenSearch}
              className="rounded-full p-2.5 text-kavrin-text-light hover:bg-white/10"
            >
              <Search className="h-5 w-5" />
            </button>
          </div>
          <div className="absolute left-1/2 -translate-x-1/2 lg:hidden">
            <Logo onClick={() => onTabChange("store")} />
          </div>

          {/* Wide windows: logo left, tabs and search in the middle. */}
          <div className="hidden items-center gap-10 lg:flex">
            <Logo onClick={() => onTabChange("store")} />
            <nav className="flex items-center gap-8">
              {NAV.map((item) => (
                <button
                  key={item.tab}
                  type="button"
                  onClick={() => onTabChange(item.tab)}
                  className={clsx(
                    "relative py-5 text-xs font-black tracking-[0.2em] transition-colors",
                    tab === item.tab ? "text-white" : "text-kavrin-text-dark hover:text-white",
                  )}
                >
                  {item.label}
                  {tab === item.tab && (
                    <motion.span
                      layoutId="header-active-line"
                      className="absolute inset-x-0 bottom-3 h-0.5 rounded-full bg-kavrin-purple-bright"
                    />
                  )}
                </button>
              ))}
            </nav>
            <button
              type="button"
              onClick={onOpenSearch}
              className="flex w-64 items-center gap-3 rounded-full border border-white/10 bg-white/5 px-4 py-2 text-left text-sm text-kavrin-text-dark transition-colors hover:border-white/20 hover:bg-white/10"
            >
              <Search className="h-4 w-4" />
              Ara...
            </button>
          </div>

          <div className="flex items-center gap-1 sm:gap-2">
            {isLoggedIn ? (
              <>
                <TeamsDropdown
                  className="mr-1 hidden lg:block"
                  onNavigateToStudio={navigation.onNavigateToStudio}
                  onNavigateToTeam={navigation.onNavigateToTeam}
                />
                <EnvelopeButton className="hidden sm:flex" />
                <NotificationsDropdown />
                <UserMenu onNavigate={onTabChange} />
              </>
            ) : (
              <>
                <button
                  type="button"
                  onClick={() => onTabChange("login")}
                  className="rounded-full px-4 py-2 text-sm font-bold text-kavrin-text-light transition-colors hover:text-white"
                >
                  Giriş Yap
                </button>
                <button
                  type="button"
                  onClick={() => onTabChange("register")}
                  className="rounded-full bg-kavrin-purple-bright px-4 py-2 text-sm font-bold text-white shadow-lg shadow-kavrin-purple-bright/25 transition hover:brightness-110"
                >
                  Kayıt Ol
                </button>
              </>
            )}
          </div>
        </div>
      </motion.header>
      <MobileNavDrawer
        open={drawerOpen}
        onClose={() => setDrawerOpen(false)}
        tab={tab}
        isLoggedIn={isLoggedIn}
      />
    </>
  );
}

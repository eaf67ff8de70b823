import clsx from "clsx";
import { motion } from "motion/react";
import { Search } from "lucide-react";
import { EnvelopeButton, Logo } from "./HeaderParts.tsx";
import { HoverRevealBar } from "./HoverRevealBar.tsx";
import type { HeaderProps } from "./MainHeader.tsx";
import type { AppTab } from "../../lib/navigation.ts";
import { useNavigation } from "../../lib/NavigationContext.tsx";
import { NotificationsDropdown } from "./NotificationsDropdown.tsx";
import { TeamsDropdown } from "./TeamsDropdown.tsx";
import { UserMenu } from "./UserMenu.tsx";

const TABS: { tab: AppTab; label: string }[] = [
  { tab: "store", label: "MAĞAZA" },
  { tab: "library", label: "KÜTÜPHANE" },
];

// The studio keeps the whole window; its header hides in a handle at the top.
export function StudioFloatingHeader(props: HeaderProps) {
  const { tab, isLoggedIn, onOpenSearch } = props;
  const navigation = useNavigation();
  const onTabChange = navigation.onTabChange;
  return (
    <motion.div initial={{ opacity: 0 }} animate={{ opacity: 1 }} exit={{ opacity: 0 }}>
      <HoverRevealBar>
        <div className="flex items-center gap-3 rounded-2xl border border-white/10 bg-kavrin-medium/95 px-4 py-2 shadow-2xl backdrop-blur-xl">
          <Logo compact onClick={() => onTabChange("store")} />
          {TABS.map((item) => (
            <button
              key={item.tab}
              type="button"
              onClick={() => onTabChange(item.tab)}
              className={clsx(
                "rounded-lg px-3 py-1.5 text-[11px] font-black tracking-[0.2em] transition-colors",
                tab === item.tab
                  ? "bg-kavrin-purple-bright/20 text-white"
                  : "text-kavrin-text-dark hover:text-white",
              )}
            >
              {item.label}
            </button>
          ))}
          <button
            type="button"
            aria-label="Ara"
            onClick={onOpenSearch}
            className="rounded-full p-2 text-kavrin-text-light hover:bg-white/10"
          >
            <Search className="h-4 w-4" />
          </button>
          {isLoggedIn && (
            <>
              <TeamsDropdown
                onNavigateToStudio={navigation.onNavigateToStudio}
                onNavigateToTeam={navigation.onNavigateToTeam}
              />
              <EnvelopeButton />
              <NotificationsDropdown />
              <UserMenu onNavigate={onTabChange} />
            </>
          )}
        </div>
      </HoverRevealBar>
    </motion.div>
  );
}

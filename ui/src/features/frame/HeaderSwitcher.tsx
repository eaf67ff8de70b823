import { AnimatePresence } from "motion/react";
import { useState } from "react";
import { GlobalSearchModal } from "./search/GlobalSearchModal.tsx";
import { MainHeader } from "./MainHeader.tsx";
import type { AppTab } from "../../lib/navigation.ts";
import { StudioFloatingHeader } from "./StudioFloatingHeader.tsx";

interface HeaderSwitcherProps {
  tab: string;
  onTabChange: (tab: AppTab) => void;
  isLoggedIn: boolean;
  onNavigateToDetail: (slug: string) => void;
  onNavigateToTeam: (slug: string) => void;
  onNavigateToProfile: (username: string) => void;
  onNavigateToStudio: (slug: string) => void;
}

export function HeaderSwitcher(props: HeaderSwitcherProps) {
  const [searchOpen, setSearchOpen] = useState(false);
  const headerProps = {
    tab: props.tab,
    onTabChange: props.onTabChange,
    isLoggedIn: props.isLoggedIn,
    onOpenSearch: () => setSearchOpen(true),
    onNavigateToStudio: props.onNavigateToStudio,
    onNavigateToTeam: props.onNavigateToTeam,
  };
  return (
    <>
      {/* The leaving header finishes its exit before the other one comes in. */}
      <AnimatePresence mode="wait">
        {props.tab === "studio" ? (
          <StudioFloatingHeader key="studio" {...headerProps} />
        ) : (
          <MainHeader key="main" {...headerProps} />
        )}
      </AnimatePresence>
      <GlobalSearchModal
        isOpen={searchOpen}
        onClose={() => setSearchOpen(false)}
        onNavigateToDetail={props.onNavigateToDetail}
        onNavigateToTeam={props.onNavigateToTeam}
        onNavigateToProfile={props.onNavigateToProfile}
      />
    </>
  );
}

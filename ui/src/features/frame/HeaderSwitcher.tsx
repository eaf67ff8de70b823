import { AnimatePresence } from "motion/react";
import { useState } from "react";
import { GlobalSearchModal } from "./search/GlobalSearchModal.tsx";
import { MainHeader } from "./MainHeader.tsx";
import { StudioFloatingHeader } from "./StudioFloatingHeader.tsx";

interface HeaderSwitcherProps {
  tab: string;
  isLoggedIn: boolean;
}

export function HeaderSwitcher(props: HeaderSwitcherProps) {
  const [searchOpen, setSearchOpen] = useState(false);
  const headerProps = {
    tab: props.tab,
    isLoggedIn: props.isLoggedIn,
    onOpenSearch: () => setSearchOpen(true),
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
      <GlobalSearchModal isOpen={searchOpen} onClose={() => setSearchOpen(false)} />
    </>
  );
}

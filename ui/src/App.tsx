import { useCallback, useEffect, useMemo, useReducer } from "react";
import { page } from "./api/page.ts";
import { Spinner } from "./components/Spinner.tsx";
import { BanScreen } from "./features/ban/BanScreen.tsx";
import { ContentDetailPage } from "./features/detail/ContentDetailPage.tsx";
import { DownloadModal, InstallConsoleHost } from "./features/download/index.ts";
import { AppShell } from "./features/frame/AppShell.tsx";
import { AppToasts } from "./AppToasts.tsx";
import { NavigationProvider } from "./lib/NavigationContext.tsx";
import {
  initialNavigation,
  navigate,
  screenFor,
  type AppTab,
  type NavigationCallbacks,
} from "./lib/navigation.ts";
import { LibraryPlaceholder, SettingsPlaceholder } from "./features/frame/Placeholders.tsx";
import { LoginPage } from "./features/login/LoginPage.tsx";
import { RegisterPage } from "./features/register/RegisterPage.tsx";
import { StorePage } from "./features/store/StorePage.tsx";
import { ContentCard } from "./features/store/ContentCard.tsx";
import type { CatalogContent } from "./api/contents.ts";
import { TeamPage } from "./features/team/TeamPage.tsx";
import { ProfilePage } from "./features/profile/ProfilePage.tsx";
import { TeamStudioLoader } from "./features/studio/TeamStudioLoader.tsx";
import { SessionTransferPrompt } from "./features/session/SessionTransferPrompt.tsx";
import { useSessionLoad, type SessionDeps } from "./features/session/useSessionLoad.ts";
import { UpdaterBanner } from "./features/updater/UpdaterBanner.tsx";
import type { Updater } from "./features/updater/updater.ts";

interface AppProps {
  updater?: Updater;
  sessionDeps?: SessionDeps;
}

// A desktop program, not a web page: the browser's own context menu stays away.
function useNoContextMenu() {
  useEffect(() => {
    const suppress = (event: Event) => event.preventDefault();
    document.addEventListener("contextmenu", suppress);
    return () => document.removeEventListener("contextmenu", suppress);
  }, []);
}

export default function App({ updater, sessionDeps }: AppProps) {
  useNoContextMenu();
  const [nav, dispatch] = useReducer(navigate, initialNavigation);

  const openDownload = useCallback(
    (slug: string) => dispatch({ type: "detail", slug, autoOpenDownload: true }),
    [],
  );
  const session = useSessionLoad(openDownload, sessionDeps);
  const autoOpenDone = useCallback(() => dispatch({ type: "autoOpenDone" }), []);
  const backFromDetail = useCallback(() => dispatch({ type: "backFromDetail" }), []);

  const callbacks: NavigationCallbacks = useMemo(
    () => ({
      onTabChange: (tab: AppTab) => dispatch({ type: "tab", tab }),
      onNavigateToDetail: (slug: string) => dispatch({ type: "detail", slug }),
      onNavigateToTeam: (slug: string) => dispatch({ type: "team", slug }),
      onNavigateToProfile: (username: string) => dispatch({ type: "profile", username }),
      onNavigateToStudio: (slug: string) => dispatch({ type: "studio", slug }),
    }),
    [],
  );

  if (session.loading) {
    return (
      <div className="flex h-screen items-center justify-center bg-kavrin-dark">
        <Spinner className="h-10 w-10" />
      </div>
    );
  }

  if (session.isLoggedIn && session.user?.isBanned === true) {
    return (
      <BanScreen banReason={session.user.banReason} banExpiresAt={session.user.banExpiresAt} />
    );
  }

  const screen = screenFor(nav);
  const toStore = () => dispatch({ type: "tab", tab: "store" });
  let content;
  switch (screen.screen) {
    case "store":
      content = <StorePage onNavigate={callbacks.onNavigateToDetail} />;
      break;
    case "detail":
      // Keyed by slug: another content starts from a clean page, never from the last one's state.
      content = (
        <ContentDetailPage
          key={screen.slug}
          slug={screen.slug}
          autoOpenDownload={nav.autoOpenDownload}
          onAutoOpenComplete={autoOpenDone}
          onBack={backFromDetail}
          onNavigateToTeam={callbacks.onNavigateToTeam}
          onNavigate={callbacks.onTabChange}
          isLoggedIn={session.isLoggedIn}
          downloadModal={(props) => <DownloadModal {...props} />}
        />
      );
      break;
    case "team":
      content = (
        <TeamPage
          slug={screen.slug}
          onBack={() => dispatch({ type: "backFromTeam" })}
          onNavigateToContent={callbacks.onNavigateToDetail}
          onNavigateToStudio={callbacks.onNavigateToStudio}
          onNavigateToProfile={callbacks.onNavigateToProfile}
          contentCard={(c, onClick) => (
            <ContentCard content={c as CatalogContent} viewMode="medium" onContentClick={onClick} />
          )}
        />
      );
      break;
    case "library":
      content = <LibraryPlaceholder onBack={toStore} />;
      break;
    case "profile":
      content = (
        <ProfilePage username={screen.username} onNavigateToTeam={callbacks.onNavigateToTeam} />
      );
      break;
    case "settings":
      content = <SettingsPlaceholder onBack={toStore} />;
      break;
    case "studio":
      content = (
        <TeamStudioLoader
          teamSlug={screen.teamSlug}
          onBack={() => dispatch({ type: "backFromStudio" })}
        />
      );
      break;
    case "login":
      content = (
        <LoginPage
          onLoginSuccess={() => {
            session.setIsLoggedIn(true);
            dispatch({ type: "tab", tab: "store" });
            page.reload();
          }}
          onSwitchToRegister={() => dispatch({ type: "tab", tab: "register" })}
        />
      );
      break;
    case "register":
      content = (
        <RegisterPage
          onRegisterSuccess={() => dispatch({ type: "tab", tab: "login" })}
          onSwitchToLogin={() => dispatch({ type: "tab", tab: "login" })}
        />
      );
      break;
  }

  return (
    <>
      <NavigationProvider value={callbacks}>
        <AppShell tab={nav.tab} isLoggedIn={session.isLoggedIn}>
          {content}
        </AppShell>
      </NavigationProvider>
      <UpdaterBanner updater={updater} />
      <AppToasts />
      {/* The install console lives here, so leaving a page mid-install keeps it. */}
      <InstallConsoleHost app />
      {session.showTransferPrompt && (
        <SessionTransferPrompt onAccept={session.acceptToken} onDecline={session.declineToken} />
      )}
    </>
  );
}

// The page has no router: the root keeps the tab and what was chosen, and hands screens
// these operations.
export type AppTab =
  | "store"
  | "detail"
  | "team"
  | "library"
  | "profile"
  | "settings"
  | "studio"
  | "login"
  | "register";

export interface NavigationCallbacks {
  onTabChange: (tab: AppTab) => void;
  onNavigateToDetail: (slug: string) => void;
  onNavigateToTeam: (slug: string) => void;
  onNavigateToProfile: (username: string) => void;
  onNavigateToStudio: (slug: string) => void;
}

export interface NavigationState {
  // A tab value from anywhere; one the frame does not know shows the store.
  tab: AppTab | (string & {});
  contentSlug: string | null;
  teamSlug: string | null;
  profileUsername: string | null;
  autoOpenDownload: boolean;
}

export const initialNavigation: NavigationState = {
  tab: "store",
  contentSlug: null,
  teamSlug: null,
  profileUsername: null,
  autoOpenDownload: false,
};

export type NavigationAction =
  | { type: "tab"; tab: string }
  | { type: "detail"; slug: string; autoOpenDownload?: boolean }
  | { type: "team"; slug: string }
  | { type: "profile"; username: string }
  | { type: "studio"; slug: string }
  | { type: "backFromDetail" }
  | { type: "backFromTeam" }
  | { type: "backFromStudio" }
  | { type: "autoOpenDone" };

export function navigate(state: NavigationState, action: NavigationAction): NavigationState {
  switch (action.type) {
    case "tab":
      return { ...state, tab: action.tab };
    case "detail":
      return {
        ...state,
        tab: "detail",
        contentSlug: action.slug,
        autoOpenDownload: action.autoOpenDownload ?? state.autoOpenDownload,
      };
    case "team":
      return { ...state, tab: "team", teamSlug: action.slug };
    case "profile":
      return { ...state, tab: "profile", profileUsername: action.username };
    case "studio":
      return { ...state, tab: "studio", teamSlug: action.slug };
    case "backFromDetail":
      return { ...state, tab: "store", contentSlug: null };
    case "backFromTeam":
      return { ...state, tab: "detail", teamSlug: null };
    case "backFromStudio":
      return { ...state, tab: "team" };
    case "autoOpenDone":
      return { ...state, autoOpenDownload: false };
  }
}

export type Screen =
  | { screen: "store" }
  | { screen: "detail"; slug: string }
  | { screen: "team"; slug: string }
  | { screen: "library" }
  | { screen: "profile"; username: string | null }
  | { screen: "settings" }
  | { screen: "studio"; teamSlug: string }
  | { screen: "login" }
  | { screen: "register" };

// What the current tab shows; a tab whose choice is missing falls back to the store.
export function screenFor(state: NavigationState): Screen {
  switch (state.tab) {
    case "detail":
      return state.contentSlug
        ? { screen: "detail", slug: state.contentSlug }
        : { screen: "store" };
    case "team":
      return state.teamSlug ? { screen: "team", slug: state.teamSlug } : { screen: "store" };
    case "studio":
      return state.teamSlug ? { screen: "studio", teamSlug: state.teamSlug } : { screen: "store" };
    case "library":
    case "settings":
    case "login":
    case "register":
      return { screen: state.tab as "library" | "settings" | "login" | "register" };
    case "profile":
      return { screen: "profile", username: state.profileUsername };
    default:
      return { screen: "store" };
  }
}

import { useCallback, useEffect, useRef, useState } from "react";
import { getSession as serviceGetSession, type Session, type SessionUser } from "../../api/auth.ts";
import { pageStorage } from "../../api/client.ts";
import { page } from "../../api/page.ts";
import { TOKEN_KEY, type KeyValueStore } from "../../api/token.ts";
import { invoke as bridgeInvoke, listen as bridgeListen } from "../../platform/index.ts";
import { parseDeepLink } from "./deepLink.ts";

export interface SessionDeps {
  getSession: () => Promise<Session | null>;
  invoke: typeof bridgeInvoke;
  listen: typeof bridgeListen;
  storage: KeyValueStore;
  reload: () => void;
}

const pageDeps: SessionDeps = {
  getSession: serviceGetSession,
  invoke: bridgeInvoke,
  listen: bridgeListen,
  storage: pageStorage,
  reload: () => page.reload(),
};

// The session part of the root: the session load at start, links from the program (the
// launch link and later hand-overs) and the prompt for a handed-over token.
export function useSessionLoad(
  onDownloadLink: (slug: string) => void,
  deps: SessionDeps = pageDeps,
) {
  const [isLoggedIn, setIsLoggedIn] = useState(false);
  const [user, setUser] = useState<SessionUser | null>(null);
  const [loading, setLoading] = useState(true);
  const [pendingToken, setPendingToken] = useState<string | null>(null);

  const loggedInRef = useRef(false);
  const markLoggedIn = useCallback((value: boolean) => {
    loggedInRef.current = value;
    setIsLoggedIn(value);
  }, []);
  const downloadRef = useRef(onDownloadLink);
  useEffect(() => {
    downloadRef.current = onDownloadLink;
  }, [onDownloadLink]);
  const depsRef = useRef(deps);

  useEffect(() => {
    const { getSession, invoke, listen } = depsRef.current;
    let alive = true;
    let loaded = false;
    // A token is only weighed once the session load has ended, so a handed-over token never
    // joins a cookie session of another account.
    let waitingToken: string | null = null;

    const offerToken = (token: string) => {
      if (!loggedInRef.current) setPendingToken(token);
    };

    const handle = (link: unknown) => {
      if (!alive) return;
      const { token, slug } = parseDeepLink(link);
      if (token) {
        if (loaded) offerToken(token);
        else waitingToken = token;
      }
      if (slug) downloadRef.current(slug);
    };

    const subscription = listen("deep-link", (event) => handle(event.payload));
    subscription.catch(() => {});
    invoke("get_launch_url").then(
      (link) => {
        if (link !== null && link !== undefined) handle(link);
      },
      () => {},
    );

    getSession()
      .then((session) => {
        if (!alive) return;
        if (session?.user) {
          setUser(session.user);
          markLoggedIn(true);
        }
      })
      .catch(() => {})
      .finally(() => {
        if (!alive) return;
        loaded = true;
        setLoading(false);
        if (waitingToken) offerToken(waitingToken);
        waitingToken = null;
      });

    return () => {
      alive = false;
      subscription.unlisten();
    };
  }, [markLoggedIn]);

  const acceptToken = useCallback(() => {
    const { storage, reload } = depsRef.current;
    if (pendingToken) storage.setItem(TOKEN_KEY, pendingToken);
    markLoggedIn(true);
    setPendingToken(null);
    reload();
  }, [pendingToken, markLoggedIn]);

  const declineToken = useCallback(() => setPendingToken(null), []);

  return {
    isLoggedIn,
    setIsLoggedIn: markLoggedIn,
    user,
    loading,
    pendingToken,
    showTransferPrompt: pendingToken !== null,
    acceptToken,
    declineToken,
  };
}

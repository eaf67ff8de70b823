// The one value the page keeps about its session, in local storage under `kavrin_token`:
// absent, the marker of an e-mail sign-in (the session itself is the cookie), or an access
// token handed over from the website.
export const TOKEN_KEY = "kavrin_token";
export const SIGNED_IN_MARKER = "iigqgpk_gmdnwo";

export type KeyValueStore = Pick<Storage, "getItem" | "setItem" | "removeItem">;

export function storedToken(storage: KeyValueStore): string | null {
  const value = storage.getItem(TOKEN_KEY);
  return value ? value : null;
}

// The handed-over token, when that is what is stored (never the marker).
export function handedOverToken(storage: KeyValueStore): string | null {
  const value = storedToken(storage);
  return value && value !== SIGNED_IN_MARKER ? value : null;
}

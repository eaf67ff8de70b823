import { useEffect, useState } from "react";
import type { ProfileRecord } from "../../api/users.ts";

export type ProfileLoad =
  | { state: "loading" }
  | { state: "loaded"; profile: ProfileRecord }
  | { state: "error"; message: string | null };

export const PROFILE_LOAD_FAILED = "Profil yüklenirken bir hata oluştu.";

// One load per user name; an answer for a name the page has left is dropped.
export function useProfile(
  username: string | null | undefined,
  fetchProfile: (username: string | null | undefined) => Promise<ProfileRecord | null>,
): ProfileLoad {
  const [load, setLoad] = useState<ProfileLoad>({ state: "loading" });
  useEffect(() => {
    let current = true;
    setLoad({ state: "loading" });
    fetchProfile(username).then(
      (profile) => {
        if (!current) return;
        setLoad(profile ? { state: "loaded", profile } : { state: "error", message: null });
      },
      (error: unknown) => {
        if (!current) return;
        console.error("Profile fetch error:", error);
        const message =
          error instanceof Error && error.message ? error.message : PROFILE_LOAD_FAILED;
        setLoad({ state: "error", message });
      },
    );
    return () => {
      current = false;
    };
  }, [username, fetchProfile]);
  return load;
}

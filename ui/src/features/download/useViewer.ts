// Who is looking, read anew with each opening: administrator or not, and the teams they are in.
import { useEffect, useState } from "react";
import { apiPath } from "../../api/client.ts";
import { listOf } from "../../api/contents.ts";
import type { DownloadDeps } from "./deps.ts";
import type { UserTeam } from "./ProposalForm.tsx";

const ADMIN_ROLES = ["ADMIN", "SUPER_ADMIN", "OBSERVER"];

interface ProfileAnswer {
  teamMemberships?: { team?: UserTeam }[];
}

export function useViewer(deps: DownloadDeps, isOpen: boolean, slug: string) {
  const [isAdmin, setIsAdmin] = useState(false);
  const [userTeams, setUserTeams] = useState<UserTeam[]>([]);
  const [isLoading, setIsLoading] = useState(true);
  const [openings, setOpenings] = useState(0);

  useEffect(() => {
    if (!isOpen) return;
    setOpenings((n) => n + 1);
    let current = true;
    setIsLoading(true);
    (async () => {
      try {
        const session = await deps.session();
        // Each reply decides anew: a reply without a role is no administrator.
        const role = session?.user?.role;
        if (current) setIsAdmin(typeof role === "string" && ADMIN_ROLES.includes(role));
        const username = session?.user?.username;
        if (typeof username === "string" && username) {
          const profile = await deps.get<ProfileAnswer>(apiPath`/profile/${username}`);
          const teams = listOf(profile?.teamMemberships)
            .map((m) => m.team)
            .filter((t): t is UserTeam => Boolean(t));
          if (current) setUserTeams(teams);
        } else if (current) {
          setUserTeams([]);
        }
      } catch (e) {
        console.error("Failed to fetch user teams:", e);
      } finally {
        if (current) setIsLoading(false);
      }
    })();
    return () => {
      current = false;
    };
  }, [isOpen, slug, deps]);

  return { isAdmin, userTeams, isLoading, openings };
}

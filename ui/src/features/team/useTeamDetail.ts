import { useEffect, useState } from "react";
import type { TeamRecord } from "../../api/teams.ts";

export type TeamLoad =
  { state: "loading" } | { state: "loaded"; team: TeamRecord } | { state: "empty" };

// One load per slug; an answer for a slug the page has left is dropped.
export function useTeamDetail(
  slug: string,
  fetchTeam: (slug: string) => Promise<TeamRecord | null>,
): TeamLoad {
  const [load, setLoad] = useState<TeamLoad & { slug?: string }>({ state: "loading" });
  useEffect(() => {
    let current = true;
    setLoad({ state: "loading" });
    fetchTeam(slug).then(
      (team) => {
        if (current) setLoad(team ? { state: "loaded", team } : { state: "empty" });
      },
      (error) => {
        if (!current) return;
        console.error("Failed to fetch team details:", error);
        setLoad({ state: "empty" });
      },
    );
    return () => {
      current = false;
    };
  }, [slug, fetchTeam]);
  return load;
}

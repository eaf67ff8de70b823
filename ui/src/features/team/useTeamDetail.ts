import { useEffect, useState } from "react";
import type { TeamRecord } from "../../api/teams.ts";

export type TeamLoad =
  | { state: "loading" }
  | { state: "loaded"; team: TeamRecord }
  | { state: "empty" }
  | { state: "failed"; retry: () => void };

// One load per slug; an answer for a slug the page has left is dropped.
export function useTeamDetail(
  slug: string,
  fetchTeam: (slug: string) => Promise<TeamRecord | null>,
): TeamLoad {
  const [load, setLoad] = useState<TeamLoad & { slug?: string }>({ state: "loading" });
  const [attempt, setAttempt] = useState(0);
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
        setLoad({ state: "failed", retry: () => setAttempt((n) => n + 1) });
      },
    );
    return () => {
      current = false;
    };
  }, [slug, fetchTeam, attempt]);
  return load;
}

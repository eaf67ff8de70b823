import { ArrowLeft } from "lucide-react";
import { useEffect, useState } from "react";
import { fetchStudioTeam, type TeamRecord } from "../../api/teams.ts";
import { Spinner } from "../../components/Spinner.tsx";
import { TeamStudio } from "./TeamStudio.tsx";

type StudioLoad =
  { state: "loading" } | { state: "ready"; team: TeamRecord } | { state: "error"; message: string };

export function TeamStudioLoader({
  teamSlug,
  onBack,
  fetchTeam = fetchStudioTeam,
}: {
  teamSlug: string;
  onBack: () => void;
  fetchTeam?: (slug: string) => Promise<TeamRecord | null>;
}) {
  const [load, setLoad] = useState<StudioLoad>({ state: "loading" });
  useEffect(() => {
    // An answer for a studio the user has already left is dropped.
    let current = true;
    setLoad({ state: "loading" });
    fetchTeam(teamSlug).then(
      (team) => {
        if (!current) return;
        setLoad(team ? { state: "ready", team } : { state: "error", message: "Bir hata oluştu." });
      },
      (error) => {
        if (!current) return;
        console.error("Failed to fetch team for studio:", error);
        setLoad({ state: "error", message: "Ekip bilgileri alınamadı." });
      },
    );
    return () => {
      current = false;
    };
  }, [teamSlug, fetchTeam]);

  if (load.state === "loading") {
    return (
      <div className="flex h-full flex-col items-center justify-center gap-4">
        <Spinner className="h-10 w-10" />
        <p className="text-sm text-kavrin-text-dark">Stüdyo Hazırlanıyor...</p>
      </div>
    );
  }
  if (load.state === "error") {
    return (
      <div
        data-testid="studio-error"
        className="flex h-full flex-col items-center justify-center gap-4"
      >
        <p className="text-red-400">{load.message}</p>
        <button
          type="button"
          onClick={onBack}
          className="inline-flex items-center gap-2 rounded-full bg-white/5 px-5 py-2.5 text-sm font-semibold text-white hover:bg-white/10"
        >
          <ArrowLeft className="h-4 w-4" /> Geri Dön
        </button>
      </div>
    );
  }
  // Keyed by team: another team's studio starts on its dashboard.
  return <TeamStudio key={String(load.team.id)} team={load.team} />;
}

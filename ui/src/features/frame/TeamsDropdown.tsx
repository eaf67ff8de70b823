import clsx from "clsx";
import { ChevronDown, LayoutDashboard, Users } from "lucide-react";
import { useState } from "react";
import { apiClient } from "../../api/client.ts";
import { cdnUrl } from "../../api/media.ts";
import { teamInitial, teamRoleLabel, type UserTeamEntry } from "./teams.ts";
import { useMenu } from "./useOutsideClose.ts";
import { DropdownPanel } from "../../components/DropdownPanel";

interface TeamsDropdownProps {
  onNavigateToStudio: (slug: string) => void;
  onNavigateToTeam: (slug: string) => void;
  className?: string;
  align?: "left" | "right";
}

export function TeamsDropdown({
  onNavigateToStudio,
  onNavigateToTeam,
  className,
  align,
}: TeamsDropdownProps) {
  const { open, setOpen, ref } = useMenu();
  const [teams, setTeams] = useState<UserTeamEntry[]>([]);
  const [loading, setLoading] = useState(false);

  async function load() {
    setLoading(true);
    try {
      const answer = await apiClient.get<UserTeamEntry[]>("/user/teams");
      setTeams(Array.isArray(answer) ? answer : []);
    } catch (e) {
      console.error("Failed to fetch teams:", e);
    } finally {
      setLoading(false);
    }
  }

  function toggle() {
    const opening = !open;
    setOpen(opening);
    if (opening && teams.length === 0 && !loading) void load();
  }

  function choose(go: (slug: string) => void, slug: string) {
    setOpen(false);
    go(slug);
  }

  return (
    <div ref={ref} className={clsx("relative", className)}>
      <button
        type="button"
        onClick={toggle}
        aria-expanded={open}
        className={clsx(
          "flex items-center gap-2 rounded-full border px-4 py-2 text-xs font-bold tracking-wide transition-colors",
          open
            ? "border-kavrin-purple-bright/50 bg-kavrin-purple-bright/15 text-white"
            : "border-white/10 bg-white/5 text-kavrin-text-light hover:bg-white/10",
        )}
      >
        <Users className="h-4 w-4" />
        Ekiplerim
        <ChevronDown className={clsx("h-3.5 w-3.5 transition-transform", open && "rotate-180")} />
      </button>
      <DropdownPanel
        open={open}
        align={align}
        className={align === "left" ? "w-full max-w-72 min-w-60" : "w-72"}
      >
        <p className="border-b border-white/5 px-4 py-3 text-xs font-bold tracking-widest text-kavrin-text-dark">
          Ekiplerim
        </p>
        <div className="max-h-80 overflow-y-auto p-2">
          {loading ? (
            [0, 1, 2].map((i) => (
              <div
                key={i}
                data-testid="team-placeholder"
                className="flex animate-pulse items-center gap-3 p-2"
              >
                <div className="h-9 w-9 rounded-lg bg-white/10" />
                <div className="h-3 flex-1 rounded bg-white/10" />
              </div>
            ))
          ) : teams.length === 0 ? (
            <p className="px-3 py-6 text-center text-sm text-kavrin-text-dark">
              Henüz bir ekibe dahil değilsin.
            </p>
          ) : (
            teams.map((team) => (
              <div
                key={team.id}
                className="group flex items-center gap-2 rounded-xl p-1 transition-colors hover:bg-white/5"
              >
                <button
                  type="button"
                  onClick={() => choose(onNavigateToTeam, team.slug)}
                  className="flex min-w-0 flex-1 items-center gap-3 p-1 text-left"
                >
                  {team.logoUrl ? (
                    <img
                      src={cdnUrl(team.logoUrl)}
                      alt=""
                      className="h-9 w-9 shrink-0 rounded-lg object-cover"
                    />
                  ) : (
                    <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg bg-kavrin-purple-bright/30 text-sm font-black text-white">
                      {teamInitial(team.name)}
                    </span>
                  )}
                  <span className="min-w-0">
                    <span className="block text-sm font-semibold break-words text-white">
                      {team.name}
                    </span>
                    <span className="block truncate text-[11px] text-kavrin-text-dark">
                      {teamRoleLabel(team)}
                    </span>
                  </span>
                </button>
                <button
                  type="button"
                  title="Stüdyoyu Aç"
                  aria-label="Stüdyoyu Aç"
                  onClick={() => choose(onNavigateToStudio, team.slug)}
                  className="rounded-lg p-2 text-kavrin-text-dark transition-colors hover:bg-kavrin-purple-bright/20 hover:text-white"
                >
                  <LayoutDashboard className="h-4 w-4" />
                </button>
              </div>
            ))
          )}
        </div>
      </DropdownPanel>
    </div>
  );
}

import { UserRound } from "lucide-react";
import { cdnUrl } from "../../api/media.ts";
import type { ProjectAssignment } from "../../api/projects.ts";

export function CastChip({ assignment }: { assignment: ProjectAssignment }) {
  const user = assignment.user;
  const avatar = cdnUrl(user?.profileImage);
  return (
    <div
      data-testid="cast-chip"
      className="group flex min-w-0 items-center gap-3 rounded-xl border border-white/5 bg-white/[0.03] p-3 transition-colors hover:border-kavrin-purple-bright/30"
    >
      <span className="flex h-11 w-11 shrink-0 items-center justify-center overflow-hidden rounded-full bg-white/10 grayscale transition-[filter] group-hover:grayscale-0">
        {avatar ? (
          <img src={avatar} alt="" className="h-full w-full object-cover" />
        ) : (
          <UserRound className="h-5 w-5 text-kavrin-text-dark" />
        )}
      </span>
      <span className="min-w-0">
        <span className="block truncate text-sm font-semibold text-white">
          {assignment.character?.name ?? ""}
        </span>
        <span className="block truncate text-xs text-kavrin-text-dark">
          @{user?.username ?? ""}
        </span>
      </span>
    </div>
  );
}

import { Building2, Code2, Cpu } from "lucide-react";
import type { ReactNode } from "react";
import { cdnUrl } from "../../api/media.ts";
import { SafeHtml } from "../../components/SafeHtml.tsx";
import { infoValue } from "./detail.ts";
import { sidebarOwnerProject } from "./projectChoice.ts";
import { type ContentDetail, genreNames } from "../../api/contents.ts";

interface ContentInfoSidebarProps {
  content: ContentDetail;
  onNavigateToTeam: (slug: string) => void;
}

function InfoRow({ icon, label, value }: { icon: ReactNode; label: string; value: string }) {
  if (!value) return null;
  return (
    <div className="flex items-start gap-3 py-3">
      <span className="mt-0.5 text-kavrin-text-dark">{icon}</span>
      <span className="min-w-0">
        <span className="block text-xs text-kavrin-text-dark">{label}</span>
        <span className="block text-sm font-semibold break-words text-white">{value}</span>
      </span>
    </div>
  );
}

export function ContentInfoSidebar({ content, onNavigateToTeam }: ContentInfoSidebarProps) {
  const team = sidebarOwnerProject(content)?.team ?? null;
  const genres = genreNames(content);
  const requirements = content.pcRequirements;

  return (
    <aside data-testid="content-info" className="space-y-6">
      {team && (
        <button
          type="button"
          data-testid="owner-team"
          onClick={() => onNavigateToTeam(team.slug)}
          className="flex w-full items-center gap-4 rounded-2xl border border-kavrin-purple-bright/30 bg-kavrin-purple-bright/10 p-4 text-left transition-colors hover:bg-kavrin-purple-bright/20"
        >
          <span className="flex h-12 w-12 shrink-0 items-center justify-center overflow-hidden rounded-xl bg-white/10">
            {team.logoUrl ? (
              <img src={cdnUrl(team.logoUrl)} alt="" className="h-full w-full object-cover" />
            ) : (
              <Building2 className="h-5 w-5 text-kavrin-text-dark" />
            )}
          </span>
          <span className="min-w-0">
            <span className="block text-[10px] font-bold tracking-widest text-kavrin-purple-bright">
              PROJE SAHİBİ EKİP
            </span>
            <span className="block truncate font-bold text-white">{team.name}</span>
          </span>
        </button>
      )}

      <div className="divide-y divide-white/5 rounded-2xl border border-white/5 bg-white/[0.03] px-4">
        <InfoRow
          icon={<Code2 className="h-4 w-4" />}
          label="Geliştirici"
          value={infoValue(content.developers)}
        />
        <InfoRow
          icon={<Building2 className="h-4 w-4" />}
          label="Yayıncı"
          value={infoValue(content.publishers)}
        />
        <div className="py-3">
          <span className="mb-2 block text-xs text-kavrin-text-dark">Türler</span>
          <div className="flex flex-wrap gap-2">
            {genres.map((g) => (
              <span
                key={g}
                className="rounded-full border border-white/10 bg-white/5 px-3 py-1 text-xs text-kavrin-text-light"
              >
                {g}
              </span>
            ))}
          </div>
        </div>
      </div>

      {requirements?.minimum && (
        <div
          data-testid="requirements"
          className="space-y-4 rounded-2xl border border-white/5 bg-white/[0.03] p-4"
        >
          <h4 className="flex items-center gap-2 text-sm font-bold text-white">
            <Cpu className="h-4 w-4 text-kavrin-purple-bright" />
            Sistem Gereksinimleri
          </h4>
          <div>
            <p className="mb-1 text-xs font-bold tracking-wide text-kavrin-text-dark">Minimum</p>
            <SafeHtml
              html={requirements.minimum}
              className="kavrin-rich text-xs text-kavrin-text-light"
            />
          </div>
          {requirements.recommended && (
            <div>
              <p className="mb-1 text-xs font-bold tracking-wide text-kavrin-text-dark">Önerilen</p>
              <SafeHtml
                html={requirements.recommended}
                className="kavrin-rich text-xs text-kavrin-text-light"
              />
            </div>
          )}
        </div>
      )}
    </aside>
  );
}

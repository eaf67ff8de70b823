import { AudioLines, Languages, Mic, Users } from "lucide-react";
import { cdnUrl } from "../../api/media.ts";
import { CastChip } from "./CastChip.tsx";
import { projectProgress } from "../../api/projects.ts";
import { CAST_PREVIEW } from "./detail.ts";
import { localizationTabProject } from "./projectChoice.ts";
import { ProgressStat } from "./ProgressStat.tsx";
import { type ContentVersion, listOf } from "../../api/contents.ts";

interface LocalizationProjectTabProps {
  version: ContentVersion | null;
  onNavigateToTeam: (slug: string) => void;
}

export function LocalizationProjectTab({ version, onNavigateToTeam }: LocalizationProjectTabProps) {
  if (!version) return null;
  const project = localizationTabProject(version);
  if (!project) {
    return (
      <div
        data-testid="no-project"
        className="rounded-2xl border-2 border-dashed border-white/10 px-6 py-16 text-center"
      >
        <p className="text-lg font-bold text-white">Bu sürüm için henüz aktif bir çalışma yok</p>
        <p className="mt-2 text-sm text-kavrin-text-dark">
          Ekipler bu oyun üzerinde çalışmaya başladığında detaylar burada görünecek.
        </p>
      </div>
    );
  }

  const team = project.team;
  const progress = projectProgress(project);
  const assignments = listOf(project.assignments);
  const total = project._count?.assignments ?? assignments.length;

  return (
    <div data-testid="localization-project" className="grid gap-8 lg:grid-cols-3">
      {team && (
        <div className="overflow-hidden rounded-2xl border border-white/10 bg-white/[0.03] lg:col-span-1">
          <div className="relative h-28 bg-gradient-to-br from-kavrin-purple-bright/40 to-kavrin-medium">
            {team.bannerUrl && (
              <img src={cdnUrl(team.bannerUrl)} alt="" className="h-full w-full object-cover" />
            )}
          </div>
          <div className="space-y-4 p-5">
            <div className="-mt-12 flex items-end gap-4">
              <span className="relative flex h-16 w-16 shrink-0 items-center justify-center overflow-hidden rounded-2xl border-4 border-kavrin-dark bg-kavrin-light">
                {team.logoUrl ? (
                  <img src={cdnUrl(team.logoUrl)} alt="" className="h-full w-full object-cover" />
                ) : (
                  <Users className="h-6 w-6 text-kavrin-text-dark" />
                )}
              </span>
            </div>
            <div className="min-w-0">
              <h3 className="truncate text-lg font-bold text-white">{team.name}</h3>
              <p className="text-sm text-kavrin-text-dark">{team.motto || "Lokalizasyon Ekibi"}</p>
            </div>
            <button
              type="button"
              onClick={() => onNavigateToTeam(team.slug)}
              className="w-full rounded-xl border border-white/10 bg-white/5 py-2.5 text-sm font-semibold text-white hover:bg-white/10"
            >
              Ekip Sayfası
            </button>
            {team.description && (
              <p className="line-clamp-3 text-sm text-kavrin-text-dark">{team.description}</p>
            )}
            <div className="flex flex-wrap gap-2">
              {listOf(team.specializations).map((s) => (
                <span
                  key={s}
                  className="rounded-full bg-white/5 px-2.5 py-1 text-[11px] text-kavrin-text-light"
                >
                  {s}
                </span>
              ))}
            </div>
          </div>
        </div>
      )}

      <div className="space-y-8 lg:col-span-2">
        <section className="space-y-5 rounded-2xl border border-white/10 bg-white/[0.03] p-6">
          <h3 className="text-lg font-bold text-white">Proje İlerlemesi</h3>
          <ProgressStat
            icon={<Languages className="h-4 w-4" />}
            label="Tercüme"
            percent={progress.translation}
          />
          <ProgressStat
            icon={<Mic className="h-4 w-4" />}
            label="Dublaj"
            percent={progress.dubbing}
          />
          <ProgressStat
            icon={<AudioLines className="h-4 w-4" />}
            label="Mix & Mastering"
            percent={progress.mixing}
          />
        </section>

        <section className="space-y-4">
          <div className="flex flex-wrap items-baseline justify-between gap-2">
            <h3 className="text-lg font-bold text-white">Öne Çıkan Sesler</h3>
            <span className="text-sm text-kavrin-text-dark">Toplam {total} Karakter</span>
          </div>
          <div className="grid gap-3 sm:grid-cols-2 xl:grid-cols-3">
            {assignments.slice(0, CAST_PREVIEW).map((a) => (
              <CastChip key={a.id} assignment={a} />
            ))}
          </div>
          {total > CAST_PREVIEW && (
            <button
              type="button"
              className="w-full rounded-xl border border-white/10 bg-white/5 py-3 text-sm font-semibold text-white hover:bg-white/10"
            >
              Tüm Oyuncu Kadrosunu Gör ({total})
            </button>
          )}
        </section>
      </div>
    </div>
  );
}

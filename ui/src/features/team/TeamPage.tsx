import { ArrowLeft, Clapperboard, Heart, Users } from "lucide-react";
import { useState, type ReactNode } from "react";
import { cdnUrl } from "../../api/media.ts";
import {
  canOpenStudio,
  fetchTeamDetail,
  firstPresent,
  type TeamContent,
  type TeamRecord,
} from "../../api/teams.ts";
import { Spinner } from "../../components/Spinner.tsx";
import { useTeamDetail } from "./useTeamDetail.ts";
import { formatYear } from "../../lib/format.ts";

export interface TeamPageProps {
  slug: string;
  onBack: () => void;
  onNavigateToContent: (slug: string) => void;
  onNavigateToStudio: (slug: string) => void;
  // A member's row leads to that member's profile.
  onNavigateToProfile?: (username: string) => void;
  // The store's content card in its "medium" mode; the frame hands it in.
  contentCard?: (content: TeamContent, onClick: (slug: string) => void) => ReactNode;
  fetchTeam?: (slug: string) => Promise<TeamRecord | null>;
}

const upperTr = (text: string) => text.toLocaleUpperCase("tr-TR");

const yearOf = (date: string | null | undefined): string => formatYear(date) || "—";

function Banner({ team, onBack }: { team: TeamRecord; onBack: () => void }) {
  const banner = firstPresent(team.bannerUrl, team.bannerImage);
  const [failed, setFailed] = useState(false);
  return (
    <div className="relative h-48 overflow-hidden bg-gradient-to-r from-purple-900 to-blue-900 sm:h-64">
      {banner && !failed && (
        <img
          src={cdnUrl(banner)}
          alt=""
          onError={() => setFailed(true)}
          className="absolute inset-0 h-full w-full object-cover opacity-50"
        />
      )}
      <button
        type="button"
        onClick={onBack}
        className="absolute top-4 left-4 inline-flex items-center gap-2 rounded-full bg-black/40 px-4 py-2 text-sm font-semibold text-white backdrop-blur hover:bg-black/60"
      >
        <ArrowLeft className="h-4 w-4" />
        Geri Dön
      </button>
    </div>
  );
}

function Figure({ label, value }: { label: string; value: ReactNode }) {
  return (
    <div className="flex flex-col items-center px-4">
      <span className="text-xl font-black text-white">{value}</span>
      <span className="text-[11px] font-bold tracking-widest text-kavrin-text-dark">{label}</span>
    </div>
  );
}

function TeamView({
  team,
  onBack,
  onNavigateToContent,
  onNavigateToStudio,
  onNavigateToProfile,
  contentCard,
}: Omit<TeamPageProps, "slug" | "fetchTeam"> & { team: TeamRecord }) {
  const logo = firstPresent(team.logoUrl, team.logo);
  const projects = (team.projects ?? []).filter((p) => p.contentVersion?.content?.slug);
  const members = team.members ?? [];
  const specializations = team.specializations ?? [];
  return (
    <div data-testid="team-page" data-slug={team.slug} className="pb-12">
      <Banner team={team} onBack={onBack} />
      <div className="mx-auto max-w-6xl px-4 sm:px-8">
        <div className="-mt-12 flex flex-wrap items-end gap-x-6 gap-y-4">
          <div className="relative flex h-24 w-24 shrink-0 items-center justify-center overflow-hidden rounded-2xl border-4 border-kavrin-dark bg-kavrin-light">
            {logo ? (
              <img src={cdnUrl(logo)} alt={team.name} className="h-full w-full object-cover" />
            ) : (
              <Users className="h-10 w-10 text-kavrin-text-dark" />
            )}
          </div>
          <div className="min-w-0 flex-1 basis-64 pt-14">
            <h1 className="text-3xl font-black tracking-tight break-words text-white sm:text-4xl">
              {upperTr(team.name)}
            </h1>
            {team.motto && <p className="text-sm text-kavrin-text-dark italic">"{team.motto}"</p>}
          </div>
          <div className="flex gap-2">
            <button
              type="button"
              className="inline-flex items-center gap-2 rounded-xl bg-white/10 px-4 py-2 text-sm font-bold text-white hover:bg-white/20"
            >
              <Heart className="h-4 w-4" /> Takip Et
            </button>
            {canOpenStudio(team) && (
              <button
                type="button"
                onClick={() => onNavigateToStudio(team.slug)}
                className="inline-flex items-center gap-2 rounded-xl bg-kavrin-purple-bright px-4 py-2 text-sm font-bold text-white hover:bg-kavrin-purple-bright/80"
              >
                <Clapperboard className="h-4 w-4" /> Stüdyo
              </button>
            )}
          </div>
        </div>

        <div
          data-testid="team-figures"
          className="mt-6 flex flex-wrap justify-around gap-y-3 rounded-2xl border border-white/5 bg-white/[0.03] py-4"
        >
          <Figure label="ÜYE SAYISI" value={team._count?.members ?? 0} />
          <Figure label="PROJELER" value={team._count?.projects ?? 0} />
          <Figure label="KURULUŞ" value={yearOf(team.createdAt)} />
        </div>

        <div className="mt-8 grid gap-8 lg:grid-cols-3">
          <section className="lg:col-span-2">
            <h2 className="mb-4 text-xl font-bold text-white">Projeler</h2>
            {projects.length === 0 ? (
              <p className="text-sm text-kavrin-text-dark">
                Bu ekibin henüz yayınlanmış bir projesi yok.
              </p>
            ) : (
              <div data-testid="team-projects" className="grid grid-cols-1 gap-6 sm:grid-cols-2">
                {projects.map((p) => {
                  const content = p.contentVersion!.content!;
                  return (
                    <div key={p.id}>
                      {contentCard ? (
                        contentCard(content, onNavigateToContent)
                      ) : (
                        <button
                          type="button"
                          onClick={() => onNavigateToContent(content.slug)}
                          className="w-full rounded-xl bg-white/5 p-4 text-left text-white"
                        >
                          {content.title ?? content.slug}
                        </button>
                      )}
                    </div>
                  );
                })}
              </div>
            )}
          </section>
          <aside className="space-y-6">
            <div className="rounded-2xl border border-white/5 bg-white/[0.03] p-5">
              <h3 className="mb-2 text-xs font-bold tracking-widest text-kavrin-text-dark">
                EKİP HAKKINDA
              </h3>
              <p className="text-sm text-white/80">
                {team.description || "Bu ekip için henüz bir açıklama eklenmemiş."}
              </p>
              {specializations.length > 0 && (
                <>
                  <h3 className="mt-5 mb-2 text-xs font-bold tracking-widest text-kavrin-text-dark">
                    UZMANLIK ALANLARI
                  </h3>
                  <div className="flex flex-wrap gap-2">
                    {specializations.map((s) => (
                      <span
                        key={s}
                        className="rounded-full bg-kavrin-purple-bright/15 px-3 py-1 text-xs font-semibold text-purple-200"
                      >
                        {s}
                      </span>
                    ))}
                  </div>
                </>
              )}
            </div>
            <div className="rounded-2xl border border-white/5 bg-white/[0.03] p-5">
              <h3 className="mb-3 text-lg font-bold text-white">Ekip Üyeleri</h3>
              <ul data-testid="team-members" className="space-y-2">
                {members.map((m) => {
                  const username = m.user?.username;
                  const go =
                    username && onNavigateToProfile ? () => onNavigateToProfile(username) : null;
                  const row = (
                    <>
                      <span className="flex h-9 w-9 shrink-0 items-center justify-center overflow-hidden rounded-full bg-kavrin-light text-sm font-bold">
                        {m.user?.profileImage ? (
                          <img
                            src={cdnUrl(m.user.profileImage)}
                            alt=""
                            className="h-full w-full object-cover"
                          />
                        ) : (
                          upperTr(Array.from(m.user?.username ?? "?")[0] ?? "?")
                        )}
                      </span>
                      <span className="min-w-0 flex-1 truncate text-sm font-semibold text-white">
                        {m.user?.username}
                      </span>
                      <span className="text-[11px] font-bold text-kavrin-text-dark">
                        {m.authorityRole}
                      </span>
                    </>
                  );
                  // Only a row that leads somewhere is drawn as one that can be pressed.
                  return (
                    <li key={m.id} data-testid="team-member">
                      {go ? (
                        <button
                          type="button"
                          onClick={go}
                          className="flex w-full items-center gap-3 rounded-xl p-2 text-left hover:bg-white/5"
                        >
                          {row}
                        </button>
                      ) : (
                        <div className="flex items-center gap-3 rounded-xl p-2">{row}</div>
                      )}
                    </li>
                  );
                })}
              </ul>
            </div>
          </aside>
        </div>
      </div>
    </div>
  );
}

export function TeamPage({ slug, fetchTeam = fetchTeamDetail, ...rest }: TeamPageProps) {
  const load = useTeamDetail(slug, fetchTeam);
  if (load.state === "loading") {
    return (
      <div className="flex min-h-[60vh] flex-col items-center justify-center gap-4">
        <Spinner className="h-10 w-10" />
        <p className="text-sm text-kavrin-text-dark">Ekip Bilgileri Yükleniyor...</p>
      </div>
    );
  }
  if (load.state === "empty") return <div data-testid="team-page-empty" />;
  if (load.state === "failed") {
    return (
      <div
        data-testid="team-page-failed"
        role="alert"
        className="flex min-h-[60vh] flex-col items-center justify-center gap-4 px-6 text-center"
      >
        <p className="text-lg font-bold text-white">Ekip bilgileri yüklenemedi.</p>
        <p className="text-sm text-kavrin-text-dark">
          Bağlantınızı kontrol edip tekrar deneyebilir ya da geri dönebilirsiniz.
        </p>
        <div className="flex gap-3">
          <button
            type="button"
            onClick={rest.onBack}
            className="inline-flex items-center gap-2 rounded-xl bg-white/10 px-4 py-2 text-sm font-bold text-white hover:bg-white/20"
          >
            <ArrowLeft className="h-4 w-4" /> Geri Dön
          </button>
          <button
            type="button"
            onClick={load.retry}
            className="rounded-xl bg-kavrin-purple-bright px-4 py-2 text-sm font-bold text-white hover:bg-kavrin-purple-bright/80"
          >
            Tekrar Dene
          </button>
        </div>
      </div>
    );
  }
  return <TeamView team={load.team} {...rest} />;
}

import clsx from "clsx";
import { motion } from "motion/react";
import { FileText, Mic, Trophy } from "lucide-react";
import { useState } from "react";
import { cdnUrl } from "../../api/media.ts";
import { page } from "../../api/page.ts";
import { fetchProfile as fetchProfileRecord, type ProfileRecord } from "../../api/users.ts";
import { Spinner } from "../../components/Spinner.tsx";
import { barPercentOf, joinedText } from "./profile.ts";
import { useProfile } from "./useProfile.ts";
import { formatNumber } from "../../lib/format.ts";

export interface ProfilePageProps {
  username?: string | null;
  onNavigateToTeam: (slug: string) => void;
  fetchProfile?: (username: string | null | undefined) => Promise<ProfileRecord | null>;
  reload?: () => void;
}

const upperTr = (text: string) => text.toLocaleUpperCase("tr-TR");

function ProfileHeader({ profile }: { profile: ProfileRecord }) {
  const name = profile.displayName || profile.username;
  return (
    <header className="overflow-hidden rounded-3xl border border-white/5 bg-white/[0.03]">
      <div className="h-40 bg-gradient-to-r from-purple-900 to-blue-900 sm:h-52">
        {profile.bannerImage && (
          <img
            src={cdnUrl(profile.bannerImage)}
            alt="Profile Banner"
            className="h-full w-full object-cover opacity-70"
          />
        )}
      </div>
      <div className="flex flex-col gap-4 px-6 pb-6 sm:flex-row sm:items-end">
        <div className="-mt-12 flex h-24 w-24 shrink-0 items-center justify-center overflow-hidden rounded-2xl border-4 border-kavrin-dark bg-kavrin-light text-3xl font-black">
          {profile.profileImage ? (
            <img
              src={cdnUrl(profile.profileImage)}
              alt={profile.username}
              className="h-full w-full object-cover"
            />
          ) : (
            upperTr(Array.from(profile.username)[0] ?? "?")
          )}
        </div>
        <div className="min-w-0 flex-1">
          <h1 className="truncate text-3xl font-black text-white italic">{upperTr(name)}</h1>
          <p className="text-sm text-kavrin-text-dark">
            <span className="text-purple-300"> @{profile.username}</span>
            {profile.createdAt && <span> · {joinedText(profile.createdAt)}</span>}
          </p>
          {profile.bio && <p className="mt-2 text-sm text-white/80">{profile.bio}</p>}
        </div>
      </div>
    </header>
  );
}

function ProfileStatCard({ label, value, index }: { label: string; value: number; index: number }) {
  return (
    <motion.div
      initial={{ opacity: 0, y: 10 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ delay: 0.1 * (index + 1) }}
      className="rounded-2xl border border-white/5 bg-white/[0.03] p-4"
    >
      <div className="text-2xl font-black text-white">{formatNumber(value)}</div>
      <div className="text-xs font-bold tracking-wide text-kavrin-text-dark">{label}</div>
    </motion.div>
  );
}

function ProfileStats({ stats }: { stats: ProfileRecord["stats"] }) {
  const s = stats ?? {};
  const cards: Array<[string, number | null | undefined]> = [
    ["Proje Katkısı", s.projectsContributed],
    ["Tercüme Satırı", s.linesTranslated],
    ["Seslendirme", s.linesRecorded],
    ["Etkileşim", s.interactions],
  ];
  return (
    <div data-testid="profile-stats" className="grid grid-cols-2 gap-4 md:grid-cols-4">
      {cards.map(([label, value], i) => (
        <ProfileStatCard key={label} label={label} value={Number(value ?? 0)} index={i} />
      ))}
    </div>
  );
}

function SkillBar({ skill }: { skill: NonNullable<ProfileRecord["skillProgress"]>[number] }) {
  const width = barPercentOf(skill.experience, skill.nextLevelExperience);
  return (
    <div data-testid="skill-bar" className="space-y-1">
      <div className="flex justify-between text-xs">
        <span className="font-bold text-white">{skill.skillType}</span>
        <span className="text-purple-300">SEVİYE {skill.level}</span>
      </div>
      <div className="h-2 overflow-hidden rounded-full bg-white/10">
        <motion.div
          data-testid="skill-fill"
          data-width={width}
          initial={{ width: 0 }}
          animate={{ width: `${width}%` }}
          transition={{ duration: 1, ease: "easeOut" }}
          className="h-full rounded-full bg-kavrin-purple-bright"
        />
      </div>
      <div className="flex justify-between text-[11px] text-kavrin-text-dark">
        <span>{skill.experience} XP</span>
        <span>{skill.nextLevelExperience} XP</span>
      </div>
    </div>
  );
}

function SkillsAndAchievements({ profile }: { profile: ProfileRecord }) {
  const skills = profile.skillProgress ?? [];
  const achievements = profile.achievements ?? [];
  return (
    <div className="grid gap-6 md:grid-cols-2">
      <section className="rounded-2xl border border-white/5 bg-white/[0.03] p-5">
        <h2 className="mb-4 text-lg font-bold text-white">Yetenek Seviyeleri</h2>
        {skills.length === 0 ? (
          <p className="text-sm text-kavrin-text-dark">Henüz yetenek verisi bulunmuyor.</p>
        ) : (
          <div className="space-y-4">
            {skills.map((s) => (
              <SkillBar key={s.id} skill={s} />
            ))}
          </div>
        )}
      </section>
      <section className="rounded-2xl border border-white/5 bg-white/[0.03] p-5">
        <h2 className="mb-4 text-lg font-bold text-white">Başarımlar</h2>
        {achievements.length === 0 ? (
          <p className="text-sm text-kavrin-text-dark">Henüz başarım yok.</p>
        ) : (
          <div className="flex flex-wrap gap-3">
            {achievements.map((a) => (
              <div
                key={a.id}
                data-testid="achievement"
                className="group relative flex h-14 w-14 items-center justify-center rounded-xl bg-white/5"
              >
                {a.iconUrl ? (
                  <img
                    src={a.iconUrl}
                    alt={a.title}
                    className="h-9 w-9 grayscale group-hover:grayscale-0"
                  />
                ) : (
                  <Trophy className="h-7 w-7 text-zinc-400 group-hover:text-yellow-400" />
                )}
                <div className="pointer-events-none absolute bottom-full left-1/2 z-10 mb-2 hidden w-48 -translate-x-1/2 rounded-lg bg-black/90 p-2 text-xs group-hover:block">
                  <div className="font-bold text-white">{a.title}</div>
                  <div className="text-kavrin-text-dark">{a.description}</div>
                </div>
              </div>
            ))}
          </div>
        )}
      </section>
    </div>
  );
}

type ProfileTab = "portfolio" | "demos" | "teams";

function ProfileTabs({
  profile,
  onNavigateToTeam,
}: {
  profile: ProfileRecord;
  onNavigateToTeam: (slug: string) => void;
}) {
  const [tab, setTab] = useState<ProfileTab>("portfolio");
  const assignments = profile.assignments ?? [];
  const demos = profile.demos ?? [];
  const teams = profile.teamMemberships ?? [];
  const tabs: Array<[ProfileTab, string, number]> = [
    ["portfolio", "Portfolyo", assignments.length],
    ["demos", "Demolar", demos.length],
    ["teams", "Ekipler", teams.length],
  ];
  const count = tabs.find(([id]) => id === tab)![2];
  return (
    <section>
      <h2 className="mb-4 text-lg font-bold text-white">İçerik &amp; Portfolyo</h2>
      <div role="tablist" className="mb-4 flex gap-2">
        {tabs.map(([id, label, n]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            onClick={() => setTab(id)}
            className={clsx(
              "inline-flex items-center gap-2 rounded-xl px-4 py-2 text-sm font-bold",
              tab === id
                ? "bg-kavrin-purple-bright text-white"
                : "bg-white/5 text-kavrin-text-dark",
            )}
          >
            {label}
            {n > 0 && (
              <span data-testid="tab-count" className="rounded-full bg-black/30 px-2 text-xs">
                {n}
              </span>
            )}
          </button>
        ))}
      </div>
      {count === 0 ? (
        <p className="text-sm text-kavrin-text-dark">Burada henüz bir içerik bulunmuyor.</p>
      ) : (
        <div className="grid gap-4 sm:grid-cols-2 lg:grid-cols-3">
          {tab === "portfolio" &&
            assignments.map((a) => (
              <div
                key={a.id}
                data-testid="portfolio-card"
                className="rounded-2xl bg-white/[0.04] p-4"
              >
                <div className="font-bold text-white">{a.character?.name || "Genel Katkı"}</div>
                <div className="text-xs text-purple-300">{a.role}</div>
                <div className="mt-2 text-xs text-kavrin-text-dark">PROJE: {a.project?.name}</div>
              </div>
            ))}
          {tab === "demos" &&
            demos.map((d) => (
              <div key={d.id} data-testid="demo-card" className="rounded-2xl bg-white/[0.04] p-4">
                {d.type === "VOICE" ? (
                  <Mic className="h-5 w-5 text-purple-300" />
                ) : (
                  <FileText className="h-5 w-5 text-blue-300" />
                )}
                <div className="mt-2 font-bold text-white">{d.title}</div>
                <p className="text-xs text-kavrin-text-dark">
                  {d.description || "Açıklama bulunmuyor."}
                </p>
                <button
                  type="button"
                  className="mt-3 rounded-lg bg-white/10 px-3 py-1 text-xs text-white"
                >
                  Dinle / İncele
                </button>
              </div>
            ))}
          {tab === "teams" &&
            teams.map((m) => (
              <button
                key={m.team.id}
                type="button"
                data-testid="profile-team"
                onClick={() => onNavigateToTeam(m.team.slug)}
                className="group flex items-center gap-3 rounded-2xl bg-white/[0.04] p-4 text-left hover:bg-white/[0.08]"
              >
                <span className="flex h-10 w-10 shrink-0 items-center justify-center overflow-hidden rounded-xl bg-kavrin-light">
                  {m.team.logoUrl ? (
                    <img
                      src={cdnUrl(m.team.logoUrl)}
                      alt=""
                      className="h-full w-full grayscale group-hover:grayscale-0"
                    />
                  ) : (
                    upperTr(Array.from(m.team.name)[0] ?? "?")
                  )}
                </span>
                <span className="min-w-0">
                  <span className="block truncate font-bold text-white">{m.team.name}</span>
                  <span className="block text-xs text-kavrin-text-dark">{m.role}</span>
                </span>
              </button>
            ))}
        </div>
      )}
    </section>
  );
}

export function ProfilePage({
  username,
  onNavigateToTeam,
  fetchProfile = fetchProfileRecord,
  reload = () => page.reload(),
}: ProfilePageProps) {
  const load = useProfile(username, fetchProfile);
  if (load.state === "loading") {
    return (
      <div className="flex min-h-[60vh] flex-col items-center justify-center gap-4">
        <Spinner className="h-10 w-10" />
        <p className="text-sm text-kavrin-text-dark">Profil yükleniyor</p>
      </div>
    );
  }
  if (load.state === "error") {
    return (
      <div
        data-testid="profile-error"
        className="flex min-h-[60vh] flex-col items-center justify-center gap-3 px-6 text-center"
      >
        <h1 className="text-3xl font-black text-white">Hay aksi!</h1>
        {load.message && <p className="text-sm text-kavrin-text-dark">{load.message}</p>}
        <button
          type="button"
          onClick={reload}
          className="mt-2 rounded-xl bg-kavrin-purple-bright px-5 py-2 text-sm font-bold text-white"
        >
          Tekrar Dene
        </button>
      </div>
    );
  }
  const { profile } = load;
  return (
    <div
      data-testid="profile-page"
      data-username={profile.username}
      className="mx-auto max-w-6xl space-y-8 px-4 pb-12 sm:px-8"
    >
      <ProfileHeader profile={profile} />
      <ProfileStats stats={profile.stats} />
      <SkillsAndAchievements profile={profile} />
      <ProfileTabs profile={profile} onNavigateToTeam={onNavigateToTeam} />
    </div>
  );
}

// The name the team's issue uses for this page.
export const UserProfilePage = ProfilePage;

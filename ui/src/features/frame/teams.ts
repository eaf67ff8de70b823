export interface UserTeamEntry {
  id: string | number;
  slug: string;
  name: string;
  logoUrl?: string | null;
  role?: string | null;
  authorityRole?: string | null;
  myMembership?: { authorityRole?: string | null; role?: string | null } | null;
}

export function teamRoleLabel(team: UserTeamEntry): string {
  return (
    team.myMembership?.authorityRole ||
    team.myMembership?.role ||
    team.role ||
    team.authorityRole ||
    "Üye"
  );
}

export function teamInitial(name: string): string {
  return (Array.from(name.trim())[0] ?? "?").toLocaleUpperCase("tr-TR");
}

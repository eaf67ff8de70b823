export interface SearchContent {
  id: string | number;
  slug: string;
  title: string;
  type?: string | null;
  coverImageUrl?: string | null;
}
export interface SearchProject {
  id: string | number;
  name: string;
  coverImageUrl?: string | null;
  team?: { name?: string | null } | null;
}
export interface SearchTeam {
  id: string | number;
  slug: string;
  name: string;
  logoUrl?: string | null;
}
export interface SearchUser {
  id: string | number;
  username: string;
  profileImage?: string | null;
}

export interface SearchResults {
  contents: SearchContent[];
  projects: SearchProject[];
  teams: SearchTeam[];
  users: SearchUser[];
}

const list = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

export function readSearchResults(answer: unknown): SearchResults {
  const a = (answer && typeof answer === "object" ? answer : {}) as Record<string, unknown>;
  return {
    contents: list(a.contents),
    projects: list(a.projects),
    teams: list(a.teams),
    users: list(a.users),
  };
}

export function hasAnyResult(results: SearchResults | null): boolean {
  return (
    results !== null &&
    (results.contents.length > 0 ||
      results.projects.length > 0 ||
      results.teams.length > 0 ||
      results.users.length > 0)
  );
}

// Answers may come back out of order: only the one for the latest question counts.
export function latestOnly() {
  let latest = 0;
  return {
    begin: () => ++latest,
    isLatest: (ticket: number) => ticket === latest,
  };
}

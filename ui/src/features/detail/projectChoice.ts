import { type ContentDetail, type ContentVersion, listOf } from "../../api/contents.ts";
import type { LocalizationProject } from "../../api/projects.ts";
// The detail page names "the project" of a content in three places, each by its own rule.
// They differ on purpose; keep them apart.

// The project whose package is installed: in the version with the installed id, its first
// project, else the resulting project of its proposals (the last proposal that has one).
export function installedProjectId(
  content: Pick<ContentDetail, "versions">,
  installedVersionId: number,
): number | null {
  let found: number | null = null;
  for (const version of listOf(content.versions)) {
    if (version.id !== installedVersionId) continue;
    const projects = listOf(version.projects);
    if (projects.length > 0) {
      found = projects[0].id;
      continue;
    }
    for (const proposal of listOf(version.proposals)) {
      if (proposal.resultingProject) found = proposal.resultingProject.id;
    }
  }
  return found;
}

// The owner shown in the sidebar: the resulting project of the first proposal of the first
// version, in the service's order.
export function sidebarOwnerProject(
  content: Pick<ContentDetail, "versions">,
): LocalizationProject | null {
  const first = listOf(content.versions)[0];
  return listOf(first?.proposals)[0]?.resultingProject ?? null;
}

// The project of the localisation tab: the version's first project, else the first proposal's
// resulting project that exists.
export function localizationTabProject(version: ContentVersion | null): LocalizationProject | null {
  if (!version) return null;
  const projects = listOf(version.projects);
  if (projects.length > 0) return projects[0];
  return listOf(version.proposals).find((p) => p.resultingProject)?.resultingProject ?? null;
}

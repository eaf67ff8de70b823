// Which project and version the modal shows, or the proposal form when there is none to show.
import { useEffect, useMemo, useState } from "react";
import { type ContentDetail, downloadableProjects, listOf } from "../../api/contents.ts";
import { activeProjectOf, availableVersionsOf, isManualPackaging as manualOf } from "./install.ts";

export function useProjectChoice(content: ContentDetail, isOpen: boolean) {
  const [activeTabIndex, setActiveTabIndex] = useState(0);
  const [isCreating, setIsCreating] = useState(false);
  const [selectedTargetVersionId, setSelectedTargetVersionId] = useState(0);

  const projects = useMemo(() => downloadableProjects(content), [content]);
  const activeProject = activeProjectOf(content, projects, selectedTargetVersionId, activeTabIndex);

  useEffect(() => {
    if (isOpen && selectedTargetVersionId === 0 && listOf(content.versions).length > 0)
      setSelectedTargetVersionId(Math.max(...listOf(content.versions).map((v) => v.id)));
  }, [isOpen, selectedTargetVersionId, content.versions]);

  useEffect(() => {
    if (isOpen && projects.length === 0) setIsCreating(true);
  }, [isOpen, projects.length]);

  return {
    projects,
    activeProject,
    availableVersions: availableVersionsOf(content, activeProject, selectedTargetVersionId),
    isManualPackaging: manualOf(activeProject),
    activeTabIndex,
    chooseTab: (i: number) => {
      setActiveTabIndex(i);
      setIsCreating(false);
    },
    isCreating,
    setIsCreating,
    selectedTargetVersionId,
    setSelectedTargetVersionId,
  };
}

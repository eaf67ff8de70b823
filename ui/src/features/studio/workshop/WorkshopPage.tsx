// Stands in for the mixing workshop until it lands.
export interface WorkshopPageProps {
  projectId: number;
  projectName: string;
  teamSlug: string;
}

export function WorkshopPage({ projectId, projectName }: WorkshopPageProps) {
  return (
    <div
      data-testid="screen-placeholder"
      data-project-id={projectId}
      className="flex h-full flex-col items-center justify-center gap-3 text-center"
    >
      <h1 className="text-3xl font-black tracking-tight text-white">{projectName}</h1>
      <p className="text-sm text-kavrin-text-dark">Miksaj Atölyesi</p>
    </div>
  );
}

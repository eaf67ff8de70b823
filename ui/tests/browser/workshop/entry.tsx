// The workspace sync dialog alone on the page's real bridge client (the test scripts the
// bridge); with "?workshop" the whole workshop around it, on studio data the test gives.
import { StrictMode, useState } from "react";
import { createRoot } from "react-dom/client";
import "./page.css";
import { useStudioStore, type StudioState } from "../../../src/stores/studio.ts";
import { pageWorkshopDeps, type WorkshopDeps } from "../../../src/features/studio/workshop/deps.ts";
import type { SyncFile } from "../../../src/features/studio/workshop/types.ts";
import { WorkshopPage } from "../../../src/features/studio/workshop/WorkshopPage.tsx";
import { WorkspaceSyncDialog } from "../../../src/features/studio/workshop/WorkspaceSyncDialog.tsx";

declare global {
  interface Window {
    __FILES__: SyncFile[];
    __APP_TOKEN__: string | null;
    __STUDIO__: Partial<StudioState>;
    __completed: Array<{ folder: string; at: number }>;
  }
}

window.__completed = [];
const deps: WorkshopDeps = {
  ...pageWorkshopDeps,
  appToken: async () => window.__APP_TOKEN__,
};

function Dialog() {
  const [done, setDone] = useState<string | null>(null);
  if (done !== null) return <p data-testid="completed">{done}</p>;
  return (
    <WorkspaceSyncDialog
      projectId={501}
      projectName="Gölgelerin Şarkısı"
      filesToSync={window.__FILES__}
      onComplete={(folder) => {
        window.__completed.push({ folder, at: performance.now() });
        setDone(folder);
      }}
      deps={deps}
    />
  );
}

if (window.location.search.includes("workshop")) {
  useStudioStore.setState({
    ...window.__STUDIO__,
    projectId: 501,
    isStudioReady: true,
    initStudio: async () => {},
    fetchRecordings: async () => {},
  });
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    {window.location.search.includes("workshop") ? (
      <WorkshopPage projectId={501} projectName="Gölgelerin Şarkısı" deps={deps} />
    ) : (
      <Dialog />
    )}
  </StrictMode>,
);

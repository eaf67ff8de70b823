// The download modal alone, on the page's real bridge client (the test scripts the bridge)
// and with the service's answers given by the test.
import { StrictMode, useState } from "react";
import { createRoot } from "react-dom/client";
import "./page.css";
import { pageDownloadDeps } from "../../../src/features/download/deps.ts";
import { DownloadModal } from "../../../src/features/download/index.ts";
import type { ContentDetail } from "../../../src/features/detail/detail.ts";

declare global {
  interface Window {
    __CONTENT__: ContentDetail;
    __ANSWERS__: Record<string, unknown>;
  }
}

const deps = {
  ...pageDownloadDeps,
  get: async <T,>(path: string): Promise<T> => {
    const key = Object.keys(window.__ANSWERS__).find((k) => path.startsWith(k));
    if (key === undefined) throw new Error(`no answer for ${path}`);
    return window.__ANSWERS__[key] as T;
  },
};

function Page() {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Modalı Aç
      </button>
      <DownloadModal
        isOpen={open}
        onClose={() => setOpen(false)}
        content={window.__CONTENT__}
        onNavigate={() => {}}
        isLoggedIn
        onStatusChange={() => {}}
        deps={deps}
      />
    </>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Page />
  </StrictMode>,
);

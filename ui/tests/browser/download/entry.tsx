// The download modal alone, on the page's real bridge client (the test scripts the bridge)
// and with the service's answers given by the test; with "?detail" the content detail page
// around it instead.
import { StrictMode, useState } from "react";
import { createRoot } from "react-dom/client";
import "./page.css";
import { pageDownloadDeps } from "../../../src/features/download/deps.ts";
import { DownloadModal } from "../../../src/features/download/index.ts";
import type { ContentDetail } from "../../../src/api/contents.ts";
import { ContentDetailPage } from "../../../src/features/detail/ContentDetailPage.tsx";
import { pageDetailDeps } from "../../../src/features/detail/deps.ts";

declare global {
  interface Window {
    __CONTENT__: ContentDetail;
    __ANSWERS__: Record<string, unknown>;
  }
}

const get = async <T,>(path: string): Promise<T> => {
  if (path.startsWith("/contents/detail/")) return window.__CONTENT__ as T;
  const key = Object.keys(window.__ANSWERS__).find((k) => path.startsWith(k));
  if (key === undefined) throw new Error(`no answer for ${path}`);
  return window.__ANSWERS__[key] as T;
};
const deps = { ...pageDownloadDeps, get };

function Detail() {
  return (
    <ContentDetailPage
      slug={window.__CONTENT__.slug}
      autoOpenDownload={false}
      onAutoOpenComplete={() => {}}
      onBack={() => {}}
      onNavigateToTeam={() => {}}
      onNavigate={() => {}}
      isLoggedIn
      downloadModal={() => null}
      deps={{ ...pageDetailDeps, get }}
    />
  );
}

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
  <StrictMode>{window.location.search.includes("detail") ? <Detail /> : <Page />}</StrictMode>,
);

// Saving a file from the workshop: fetched by the audio rule into a Blob and handed to the
// browser through an object URL, so the window itself never navigates to the file.
import { fetchAudioResponse, type AudioFetchDeps, pageAudioFetchDeps } from "./loadAudio.ts";

export interface DownloadDeps {
  fetchDeps: AudioFetchDeps;
  document: Document;
  createObjectURL: (blob: Blob) => string;
  revokeObjectURL: (url: string) => void;
}

export const pageDownloadDeps = (): DownloadDeps => ({
  fetchDeps: pageAudioFetchDeps(),
  document,
  createObjectURL: (b) => URL.createObjectURL(b),
  revokeObjectURL: (u) => URL.revokeObjectURL(u),
});

export async function downloadFile(
  url: string,
  filename: string,
  deps: DownloadDeps = pageDownloadDeps(),
): Promise<void> {
  let blob: Blob;
  if (url.startsWith("blob:")) {
    blob = await (await fetch(url)).blob();
  } else {
    const res = await fetchAudioResponse(url, undefined, deps.fetchDeps);
    if (!res.ok) throw new Error(`İndirme başarısız (${res.status})`);
    blob = await res.blob();
  }
  const objectUrl = deps.createObjectURL(blob);
  const a = deps.document.createElement("a");
  a.href = objectUrl;
  a.download = filename;
  a.rel = "noopener";
  a.style.display = "none";
  deps.document.body.appendChild(a);
  try {
    a.click();
  } finally {
    a.remove();
    // The browser has taken the blob by the time the click returns; a moment later is safe.
    setTimeout(() => deps.revokeObjectURL(objectUrl), 1000);
  }
}

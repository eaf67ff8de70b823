import type { AvailableUpdate, DownloadEvent } from "./updater.ts";

export type UpdaterState = "IDLE" | "CHECKING" | "FOUND" | "DOWNLOADING" | "READY" | "ERROR";

export interface BannerState {
  state: UpdaterState;
  update: AvailableUpdate | null;
  percent: number;
  error: string | null;
  downloaded: number;
  total: number;
}

export const initialBanner: BannerState = {
  state: "IDLE",
  update: null,
  percent: 0,
  error: null,
  downloaded: 0,
  total: 0,
};

export type BannerAction =
  | { type: "checking" }
  | { type: "checked"; update: AvailableUpdate | null }
  | { type: "start" }
  | { type: "download"; event: DownloadEvent }
  | { type: "installed" }
  | { type: "failed"; message: string }
  | { type: "close" };

export const UPDATE_FAILED_TEXT = "Güncelleme sırasında hata oluştu";

export function bannerReducer(s: BannerState, action: BannerAction): BannerState {
  switch (action.type) {
    case "checking":
      return { ...s, state: "CHECKING" };
    case "checked":
      return action.update
        ? { ...s, state: "FOUND", update: action.update }
        : { ...s, state: "IDLE" };
    case "start":
      return { ...s, state: "DOWNLOADING", error: null, downloaded: 0, total: 0, percent: 0 };
    case "download": {
      const e = action.event;
      if (e.event === "Started") return { ...s, total: e.data.contentLength ?? 0 };
      if (e.event === "Progress") {
        const downloaded = s.downloaded + e.data.chunkLength;
        // With no known size the bar stays where it was.
        const percent =
          s.total > 0 ? Math.min(100, Math.round((downloaded * 100) / s.total)) : s.percent;
        return { ...s, downloaded, percent };
      }
      return s;
    }
    case "installed":
      return { ...s, state: "READY" };
    case "failed":
      return { ...s, state: "ERROR", error: action.message || UPDATE_FAILED_TEXT };
    case "close":
      return { ...s, state: "IDLE" };
  }
}

// IDLE and CHECKING show no card.
export const bannerVisible = (state: UpdaterState) => state !== "IDLE" && state !== "CHECKING";

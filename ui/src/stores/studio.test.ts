import { describe, expect, it, vi } from "vitest";
import type { VoiceRecording, WorkshopApi } from "../api/workshop.ts";
import { createStudioStore } from "./studio.ts";

// An API whose answers the test releases one by one.
function heldApi() {
  const held: Array<{
    what: string;
    id: number;
    resolve: (v: unknown) => void;
    reject: (e: unknown) => void;
  }> = [];
  const hold = (what: string) => (id: number) =>
    new Promise<never>((resolve, reject) =>
      held.push({ what, id, resolve: resolve as (v: unknown) => void, reject }),
    );
  const api = {
    studioData: vi.fn(hold("data")),
    secondaryData: vi.fn(hold("secondary")),
    voiceRecordings: vi.fn(hold("recordings")),
    appToken: vi.fn(async () => "t"),
  } as unknown as WorkshopApi;
  const take = async (what: string, id: number) => {
    await vi.waitFor(() => expect(held.some((h) => h.what === what && h.id === id)).toBe(true));
    const i = held.findIndex((h) => h.what === what && h.id === id);
    return held.splice(i, 1)[0];
  };
  return { api, take };
}

const data = (tag: number) => ({
  lines: [{ id: tag }],
  assets: [],
  characters: [],
  videos: [],
});
const recording = (id: number, lineId: number): VoiceRecording => ({ id, lineId });

describe("useStudioStore", () => {
  it("loads the data, then the secondary data, then the recordings grouped by line", async () => {
    const { api, take } = heldApi();
    const store = createStudioStore(api);
    const loading = store.getState().initStudio(501);
    expect(store.getState()).toMatchObject({
      projectId: 501,
      isLoading: true,
      isStudioReady: false,
    });
    (await take("data", 501)).resolve(data(1));
    (await take("secondary", 501)).resolve({ sequences: [{ id: 5 }] });
    await loading;
    expect(store.getState()).toMatchObject({
      isLoading: false,
      isStudioReady: true,
      allLines: [{ id: 1 }],
      allSequences: [{ id: 5 }],
      allRecordings: {},
    });
    (await take("recordings", 501)).resolve([recording(2, 41), recording(1, 7), recording(3, 41)]);
    await vi.waitFor(() =>
      expect(store.getState().allRecordings).toEqual({
        41: [recording(2, 41), recording(3, 41)],
        7: [recording(1, 7)],
      }),
    );
  });

  it("drops the answers of a project that is no longer open", async () => {
    const { api, take } = heldApi();
    const store = createStudioStore(api);
    const first = store.getState().initStudio(1);
    const second = store.getState().initStudio(2);
    (await take("data", 2)).resolve(data(2));
    (await take("secondary", 2)).resolve({ sequences: [] });
    await second;
    (await take("data", 1)).resolve(data(1));
    (await take("secondary", 1)).resolve({ sequences: [] });
    await first;
    expect(store.getState()).toMatchObject({
      projectId: 2,
      allLines: [{ id: 2 }],
      isStudioReady: true,
    });
    (await take("recordings", 2)).resolve([recording(8, 2)]);
    await vi.waitFor(() =>
      expect(store.getState().allRecordings).toEqual({ 2: [recording(8, 2)] }),
    );
    expect(api.studioData).toHaveBeenCalledTimes(2);
    expect(api.voiceRecordings).not.toHaveBeenCalledWith(1);
  });

  it("fetches the recordings again on every open of a loaded project", async () => {
    const { api, take } = heldApi();
    const store = createStudioStore(api);
    const loading = store.getState().initStudio(3);
    (await take("data", 3)).resolve(data(1));
    (await take("secondary", 3)).resolve({ sequences: [] });
    await loading;
    (await take("recordings", 3)).resolve([recording(1, 1)]);
    await store.getState().initStudio(3);
    expect(api.studioData).toHaveBeenCalledTimes(1);
    (await take("recordings", 3)).resolve([recording(1, 1), recording(2, 1)]);
    await vi.waitFor(() => expect(store.getState().allRecordings[1]).toHaveLength(2));
  });

  it("keeps the start screen on a failed load and the recordings on a failed or odd answer", async () => {
    const { api, take } = heldApi();
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const store = createStudioStore(api);
    const failing = store.getState().initStudio(4);
    (await take("data", 4)).reject(new Error("Proje bulunamadı."));
    await failing;
    expect(store.getState()).toMatchObject({
      isLoading: false,
      isStudioReady: false,
      loadError: "Proje bulunamadı.",
    });
    expect(errors).toHaveBeenCalledWith("[initStudio] Failed:", expect.any(Error));

    const loading = store.getState().initStudio(4);
    (await take("data", 4)).resolve(data(1));
    expect(store.getState().loadError).toBeNull(); // a new load forgets the last failure
    (await take("secondary", 4)).resolve({ sequences: [] });
    await loading;
    (await take("recordings", 4)).resolve([recording(1, 1)]);
    await vi.waitFor(() => expect(store.getState().allRecordings[1]).toHaveLength(1));
    const again = store.getState().fetchRecordings(4);
    (await take("recordings", 4)).reject(new Error("503"));
    await again;
    expect(errors).toHaveBeenCalledWith("[fetchRecordings] Failed:", expect.any(Error));
    expect(store.getState().allRecordings[1]).toHaveLength(1);
  });

  it("merges a patch into one line", () => {
    const store = createStudioStore(heldApi().api);
    store.setState({
      allLines: [
        { id: 1, key: "a" },
        { id: 2, key: "b" },
      ],
    });
    store.getState().updateLineInStore(2, { recordingStatus: "COMPLETED" });
    expect(store.getState().allLines).toEqual([
      { id: 1, key: "a" },
      { id: 2, key: "b", recordingStatus: "COMPLETED" },
    ]);
  });
});

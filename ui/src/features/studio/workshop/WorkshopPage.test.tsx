import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MediaEnvironment } from "../../../api/media.ts";
import { useStudioStore } from "../../../stores/studio.ts";
import type { WorkshopDeps } from "./deps.ts";
import { useWorkshopLayoutStore } from "./layout/layoutStore.ts";
import type { SyncFile } from "./types.ts";
import { WorkshopPage } from "./WorkshopPage.tsx";

const env: MediaEnvironment = {
  apiBaseUrl: "http://localhost:3000/api",
  cdnBaseUrl: "http://localhost:3001",
  inApp: true,
  workspace: undefined,
  separator: "/",
  assetUrl: (p) => `asset://${p}`,
};

type Call = { cmd: string; args: Record<string, unknown>; resolve: (v: unknown) => void };

// Commands wait until the test answers them; timers run when the test says.
function fakeDeps() {
  const calls: Call[] = [];
  const timers: Array<{ fn: () => void; ms: number }> = [];
  const deps: WorkshopDeps = {
    invoke: ((cmd: string, args: Record<string, unknown>) =>
      new Promise<unknown>((resolve) =>
        calls.push({ cmd, args, resolve }),
      )) as WorkshopDeps["invoke"],
    listen: async () => () => {},
    pickFolder: async () => null,
    appToken: async () => "app-token",
    defaultFolder: async (id) => `/home/u/Kavrin/Projects/mix_${id}`,
    mediaEnvironment: () => env,
    setTimeout: (fn, ms) => timers.push({ fn, ms }),
    clearTimeout: () => {},
  };
  const pending = (cmd: string) => calls.filter((c) => c.cmd === cmd);
  const answer = async (cmd: string, value: unknown, index = 0) => {
    await waitFor(() => expect(pending(cmd).length).toBeGreaterThan(index));
    const call = pending(cmd)[index];
    calls.splice(calls.indexOf(call), 1);
    await act(async () => call.resolve(value));
    return call.args;
  };
  return { deps, calls, timers, pending, answer };
}

const recordings = {
  1: [{ id: 70, lineId: 1, url: "projects/501/Raw_Recordings/t.opus" }],
};

function loadProject(withRecordings = false) {
  useStudioStore.setState({
    projectId: 501,
    isStudioReady: true,
    isLoading: false,
    initStudio: vi.fn(async () => {}),
    allLines: [{ id: 1, key: "Intro_Line1", status: "APPROVED", recordingStatus: "PENDING_MIX" }],
    allAssets: [{ id: 20, name: "ref.opus", type: "AUDIO", path: "projects/501/r.opus" }],
    allCharacters: [],
    allVideos: [],
    allSequences: [],
    allRecordings: withRecordings ? recordings : {},
  });
}

beforeEach(() => {
  delete window.__KAVRIN_WORKSPACE__;
});
afterEach(() => {
  useWorkshopLayoutStore.setState({ poppedOutPanels: [] });
});

describe("the workspace check", () => {
  it("opens synced without a folder when the project has no files", async () => {
    const f = fakeDeps();
    useStudioStore.setState({
      projectId: 7,
      isStudioReady: true,
      initStudio: vi.fn(async () => {}),
      allLines: [],
      allAssets: [],
      allVideos: [],
      allRecordings: {},
    });
    render(<WorkshopPage projectId={7} projectName="Boş" deps={f.deps} />);
    await screen.findByTestId("dockable-workspace");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(f.calls).toEqual([]);
  });

  it("keeps the start screen on a failed load, with why and a way back", async () => {
    const f = fakeDeps();
    useStudioStore.setState({
      projectId: 504,
      isStudioReady: false,
      isLoading: false,
      loadError: "Proje bulunamadı.",
      initStudio: vi.fn(async () => {}),
    });
    const onBack = vi.fn();
    render(<WorkshopPage projectId={504} projectName="Miksaj" onBack={onBack} deps={f.deps} />);
    expect(screen.getByRole("alert").textContent).toBe(
      "Miksaj Atölyesi açılamadı: Proje bulunamadı.",
    );
    expect(screen.queryByText("Miksaj Atölyesi Başlatılıyor...")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: /Geri Dön/ }));
    expect(onBack).toHaveBeenCalledTimes(1);
    expect(f.calls).toEqual([]); // no workspace check for data that never came
  });

  it("shows the start screen until the saved folder is verified, then no dialog", async () => {
    const f = fakeDeps();
    loadProject();
    render(<WorkshopPage projectId={501} projectName="Gölge" deps={f.deps} />);
    expect(screen.getByText("Miksaj Atölyesi Başlatılıyor...")).toBeTruthy();
    expect(await f.answer("get_saved_game_path", "/ws/501")).toEqual({ slug: "project-501" });
    const verified = await f.answer("verify_sync_status", true);
    expect(verified.workspacePath).toBe("/ws/501");
    await screen.findByTestId("dockable-workspace");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(window.__KAVRIN_WORKSPACE__).toBe("/ws/501");
  });

  it("lets only the latest check decide", async () => {
    const f = fakeDeps();
    loadProject();
    render(<WorkshopPage projectId={501} projectName="Gölge" deps={f.deps} />);
    await f.answer("get_saved_game_path", "/ws/501");
    await waitFor(() => expect(f.pending("verify_sync_status")).toHaveLength(1));
    // The takes arrive while the first check is out: a second check with the longer list.
    act(() => useStudioStore.setState({ allRecordings: recordings }));
    await f.answer("get_saved_game_path", "/ws/501", 0);
    await waitFor(() => expect(f.pending("verify_sync_status")).toHaveLength(2));
    const [older, newer] = f.pending("verify_sync_status");
    expect((newer.args.files as SyncFile[]).length).toBe(2);
    await act(async () => newer.resolve(true));
    await act(async () => older.resolve(false));
    await screen.findByTestId("dockable-workspace");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("starts a re-sync on the saved folder and checks the current list after it", async () => {
    const f = fakeDeps();
    loadProject();
    render(<WorkshopPage projectId={501} projectName="Gölge" deps={f.deps} />);
    await f.answer("get_saved_game_path", "/ws/501");
    await f.answer("verify_sync_status", false);
    await screen.findByRole("dialog");
    expect(screen.getByTestId("workspace-folder").textContent).toBe("/ws/501");
    await f.answer("get_pending_sync_files", [{}]);
    fireEvent.click(screen.getByText("SENKRONİZASYONU BAŞLAT"));
    const started = await f.answer("sync_project_files", []);
    expect(started).toMatchObject({ workspacePath: "/ws/501", authToken: "app-token" });
    // The takes arrived during the sync: its list is no longer the current one.
    act(() => useStudioStore.setState({ allRecordings: recordings }));
    await f.answer("get_saved_game_path", "/ws/501");
    f.calls.splice(0); // the check the new list started while the dialog was open
    await waitFor(() => expect(f.timers).toHaveLength(1));
    expect(f.timers[0].ms).toBe(1000);
    act(() => f.timers[0].fn());
    expect(await f.answer("save_game_path", null)).toEqual({
      slug: "project-501",
      path: "/ws/501",
    });
    const recheck = await f.answer("verify_sync_status", true);
    expect(recheck.workspacePath).toBe("/ws/501");
    expect((recheck.files as SyncFile[]).length).toBe(2);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(window.__KAVRIN_WORKSPACE__).toBe("/ws/501");
  });

  it("opens the dialog on the default folder when no folder is saved", async () => {
    const f = fakeDeps();
    loadProject();
    render(<WorkshopPage projectId={501} projectName="Gölge" deps={f.deps} />);
    await f.answer("get_saved_game_path", null);
    await screen.findByRole("dialog");
    await waitFor(() =>
      expect(screen.getByTestId("workspace-folder").textContent).toBe(
        "/home/u/Kavrin/Projects/mix_501",
      ),
    );
  });
});

describe("pop-out windows", () => {
  async function openSynced() {
    const f = fakeDeps();
    useStudioStore.setState({
      projectId: 9,
      isStudioReady: true,
      initStudio: vi.fn(async () => {}),
      allLines: [],
      allAssets: [],
      allVideos: [],
      allRecordings: {},
    });
    const view = render(<WorkshopPage projectId={9} projectName="P" deps={f.deps} />);
    await screen.findByTestId("dockable-workspace");
    return view;
  }
  const popOutButtons = () => screen.getAllByRole("button", { name: "Ayrı pencerede aç" });

  it("docks the panel back at once when the window cannot open", async () => {
    vi.spyOn(window, "open").mockReturnValue(null);
    await openSynced();
    const before = useWorkshopLayoutStore.getState().layout;
    fireEvent.click(popOutButtons()[0]);
    await waitFor(() => expect(useWorkshopLayoutStore.getState().poppedOutPanels).toEqual([]));
    expect(useWorkshopLayoutStore.getState().layout.left.panels).toEqual(before.left.panels);
    expect(window.open).toHaveBeenCalledWith(
      "",
      "MIKSAJ_REPLIK_LISTESI",
      "width=800,height=600,resizable=yes,scrollbars=yes",
    );
  });

  it("closing the workshop closes its pop-outs and docks their panels", async () => {
    const doc = document.implementation.createHTMLDocument("");
    const popup = { document: doc, closed: false, close: vi.fn(() => (popup.closed = true)) };
    vi.spyOn(window, "open").mockReturnValue(popup as unknown as Window);
    const view = await openSynced();
    fireEvent.click(popOutButtons()[0]);
    await waitFor(() => expect(doc.querySelector("[data-popped-out]")).not.toBeNull());
    expect(doc.title).toBe("MIKSAJ_REPLIK_LISTESI");
    expect(useWorkshopLayoutStore.getState().layout.left.panels).toEqual([]);
    view.unmount();
    expect(popup.close).toHaveBeenCalled();
    expect(useWorkshopLayoutStore.getState().poppedOutPanels).toEqual([]);
    expect(useWorkshopLayoutStore.getState().layout.left).toMatchObject({
      panels: ["MIKSAJ_REPLIK_LISTESI"],
      activePanelId: "MIKSAJ_REPLIK_LISTESI",
    });
  });

  it("docks a panel back when the user closes its window", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const doc = document.implementation.createHTMLDocument("");
      const popup = { document: doc, closed: false, close: vi.fn() };
      vi.spyOn(window, "open").mockReturnValue(popup as unknown as Window);
      await openSynced();
      fireEvent.click(popOutButtons()[2]); // the bottom zone's tabs have no button: the mixer
      await waitFor(() =>
        expect(useWorkshopLayoutStore.getState().poppedOutPanels).toHaveLength(1),
      );
      popup.closed = true;
      await act(async () => vi.advanceTimersByTime(300));
      expect(useWorkshopLayoutStore.getState().poppedOutPanels).toEqual([]);
      expect(useWorkshopLayoutStore.getState().layout.right.panels).toEqual(["MIKSAJ_ARACLARI"]);
    } finally {
      vi.useRealTimers();
    }
  });
});

import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { RELAUNCH_DELAY_MS, UPDATE_CHECK_DELAY_MS, UpdaterBanner } from "./UpdaterBanner.tsx";
import type { AvailableUpdate, DownloadEvent, Updater } from "./updater.ts";
import { bannerReducer, initialBanner } from "./updaterState.ts";

// An updater whose download the test drives event by event.
function fakeUpdater(found: string | null | Error = "0.2.0") {
  let emit: (e: DownloadEvent) => void = () => {};
  let finish: (err?: unknown) => void = () => {};
  const update: AvailableUpdate = {
    version: typeof found === "string" ? found : "",
    downloadAndInstall: vi.fn(
      (onEvent: (e: DownloadEvent) => void) =>
        new Promise<void>((resolve, reject) => {
          emit = onEvent;
          finish = (err) => (err === undefined ? resolve() : reject(err));
        }),
    ),
  };
  const updater: Updater = {
    check: vi.fn(async () => {
      if (found instanceof Error) throw found;
      return found === null ? null : update;
    }),
    relaunch: vi.fn(async () => {}),
  };
  return {
    updater,
    update,
    emit: (e: DownloadEvent) => act(() => emit(e)),
    finish: (err?: unknown) => act(async () => finish(err)),
  };
}

function runStore() {
  const map = new Map<string, string>();
  return {
    getItem: (k: string) => map.get(k) ?? null,
    setItem: (k: string, v: string) => void map.set(k, v),
  };
}

const card = () => document.querySelector("[data-state]")?.getAttribute("data-state") ?? "IDLE";
const wait = (ms: number) =>
  act(async () => {
    vi.advanceTimersByTime(ms);
  });

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => vi.useRealTimers());

describe("UpdaterBanner", () => {
  it("checks 3 s after it shows, downloads with progress, and relaunches 1.5 s after install", async () => {
    const f = fakeUpdater("0.2.0");
    render(<UpdaterBanner updater={f.updater} runStore={runStore()} />);
    await wait(UPDATE_CHECK_DELAY_MS - 1);
    expect(f.updater.check).not.toHaveBeenCalled();
    await wait(1);
    expect(f.updater.check).toHaveBeenCalledTimes(1);
    expect(card()).toBe("FOUND");
    expect(screen.getByText("Güncelleme Mevcut")).toBeTruthy();
    expect(screen.getByText("v0.2.0")).toBeTruthy();
    expect(
      screen.getByText(
        "Kavrin Hub için yeni bir sürüm (0.2.0) yayında! En güncel özellikler ve performans iyileştirmeleri için şimdi güncelleyebilirsiniz.",
      ),
    ).toBeTruthy();

    fireEvent.click(screen.getByText("Şimdi Güncelle"));
    expect(card()).toBe("DOWNLOADING");
    f.emit({ event: "Started", data: { contentLength: 1000 } });
    f.emit({ event: "Progress", data: { chunkLength: 333 } });
    expect(screen.getByText("%33")).toBeTruthy();
    f.emit({ event: "Progress", data: { chunkLength: 333 } });
    expect(screen.getByText("%67")).toBeTruthy();
    expect((screen.getByTestId("update-progress") as HTMLElement).style.width).toBe("67%");

    await f.finish();
    expect(card()).toBe("READY");
    expect(screen.getByText("Güncelleme hazır! Uygulama yeniden başlatılıyor...")).toBeTruthy();
    await wait(RELAUNCH_DELAY_MS - 1);
    expect(f.updater.relaunch).not.toHaveBeenCalled();
    await wait(1);
    expect(f.updater.relaunch).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["no update", null],
    ["a failed check", new Error("feed down")],
  ])("shows nothing after %s", async (_name, found) => {
    const f = fakeUpdater(found);
    render(<UpdaterBanner updater={f.updater} runStore={runStore()} />);
    await wait(UPDATE_CHECK_DELAY_MS);
    expect(card()).toBe("IDLE");
    expect(screen.queryByText("Güncelleme Mevcut")).toBeNull();
  });

  it("shows a failure with its text, retries, and closes for the rest of the run", async () => {
    const f = fakeUpdater("0.2.0");
    render(<UpdaterBanner updater={f.updater} runStore={runStore()} />);
    await wait(UPDATE_CHECK_DELAY_MS);
    fireEvent.click(screen.getByText("Şimdi Güncelle"));
    await f.finish(new Error("signature mismatch"));
    expect(card()).toBe("ERROR");
    expect(screen.getByText("Güncelleme Başarısız Oldu")).toBeTruthy();
    expect(screen.getByText("signature mismatch")).toBeTruthy();

    fireEvent.click(screen.getByText("Tekrar Dene"));
    expect(card()).toBe("DOWNLOADING");
    expect(f.update.downloadAndInstall).toHaveBeenCalledTimes(2);
    await f.finish({});
    expect(screen.getByText("Güncelleme sırasında hata oluştu")).toBeTruthy();

    fireEvent.click(screen.getByLabelText("Kapat"));
    await wait(60_000);
    expect(card()).toBe("IDLE");
    expect(f.updater.check).toHaveBeenCalledTimes(1);
  });

  it("checks once per run, not again after a page reload", async () => {
    const store = runStore();
    const first = fakeUpdater("0.2.0");
    const view = render(<UpdaterBanner updater={first.updater} runStore={store} />);
    await wait(UPDATE_CHECK_DELAY_MS);
    view.unmount();
    const second = fakeUpdater("0.2.0");
    render(<UpdaterBanner updater={second.updater} runStore={store} />);
    await wait(UPDATE_CHECK_DELAY_MS * 2);
    expect(first.updater.check).toHaveBeenCalledTimes(1);
    expect(second.updater.check).not.toHaveBeenCalled();
  });

  it("a page left before the check still checks on the next load", async () => {
    const store = runStore();
    const first = fakeUpdater("0.2.0");
    const view = render(<UpdaterBanner updater={first.updater} runStore={store} />);
    await wait(UPDATE_CHECK_DELAY_MS - 100);
    view.unmount();
    const second = fakeUpdater("0.2.0");
    render(<UpdaterBanner updater={second.updater} runStore={store} />);
    await wait(UPDATE_CHECK_DELAY_MS);
    expect(first.updater.check).not.toHaveBeenCalled();
    expect(second.updater.check).toHaveBeenCalledTimes(1);
  });
});

describe("download progress", () => {
  const found = bannerReducer({ ...initialBanner, state: "FOUND" }, { type: "start" });
  it.each([
    ["known size", 200, [50, 50, 100], [25, 50, 100]],
    ["unknown size stays where it was", 0, [50, 50], [0, 0]],
    ["missing size", null, [10], [0]],
    ["more than announced", 100, [80, 80], [80, 100]],
  ])("%s", (_name, total, chunks, percents) => {
    let s = bannerReducer(found, {
      type: "download",
      event: { event: "Started", data: { contentLength: total } },
    });
    const seen: number[] = [];
    for (const chunkLength of chunks) {
      s = bannerReducer(s, {
        type: "download",
        event: { event: "Progress", data: { chunkLength } },
      });
      seen.push(s.percent);
    }
    expect(seen).toEqual(percents);
  });
});

import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { CONSOLE_QUIET_MS, useConsoleMoving } from "./InstallProgressModal.tsx";
import { consoleReducer, initialConsoleState, type ConsoleState } from "./installConsole.ts";

afterEach(() => vi.useRealTimers());

describe("the console's motion", () => {
  it("moves while news comes in, rests when it stops and on an end state", () => {
    vi.useFakeTimers();
    let state: ConsoleState = consoleReducer(initialConsoleState, {
      event: "packer-log",
      payload: "[KATMAN 1] Ana paket kuruluyor...",
    });
    const { result, rerender } = renderHook(({ s }) => useConsoleMoving(s), {
      initialProps: { s: state },
    });
    expect(result.current).toBe(true);

    // Each event holds it up for another quiet stretch.
    act(() => vi.advanceTimersByTime(CONSOLE_QUIET_MS - 1000));
    state = consoleReducer(state, { event: "download-progress", payload: 40 });
    rerender({ s: state });
    act(() => vi.advanceTimersByTime(CONSOLE_QUIET_MS - 1000));
    expect(result.current).toBe(true);

    // A worker that went silent: the console rests, and the next event wakes it.
    act(() => vi.advanceTimersByTime(1000));
    expect(result.current).toBe(false);
    state = consoleReducer(state, { event: "download-progress", payload: 41 });
    rerender({ s: state });
    expect(result.current).toBe(true);

    for (const end of [0, 1]) {
      rerender({ s: consoleReducer(state, { event: "packer-finished", payload: end }) });
      expect(result.current).toBe(false);
    }
    expect(vi.getTimerCount()).toBe(0);
  });
});

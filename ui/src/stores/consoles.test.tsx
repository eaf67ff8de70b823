import { renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { useConsoleHold, useConsoleStore } from "./consoles.ts";

describe("useConsoleHold", () => {
  it("holds a reload while the console is open and lets it run when it closes", () => {
    const reload = vi.fn();
    const { rerender, unmount } = renderHook(({ open }) => useConsoleHold(open), {
      initialProps: { open: true },
    });
    useConsoleStore.getState().reloadWhenIdle(reload);
    expect(reload).not.toHaveBeenCalled();
    rerender({ open: false });
    expect(reload).toHaveBeenCalledTimes(1);

    rerender({ open: true });
    unmount();
    expect(useConsoleStore.getState().openConsoles).toBe(0);
    useConsoleStore.getState().reloadWhenIdle(reload);
    expect(reload).toHaveBeenCalledTimes(2);
  });
});

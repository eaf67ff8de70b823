import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import toast from "react-hot-toast";
import { AppToasts } from "./AppToasts.tsx";
import { useStudioStore } from "./stores/studio.ts";

const row = () => screen.getByTestId("workshop-toasts");
const shown = () =>
  [...row().querySelectorAll("[role=status]")].map((s) => ({
    text: s.textContent,
    width: (s.parentElement as HTMLElement).style.maxWidth,
    // Left at nought until the toast's height is known.
    hidden: (s.parentElement as HTMLElement).style.opacity === "0",
  }));

afterEach(() => {
  act(() => toast.remove());
  act(() => useStudioStore.getState().setWorkshopMode(false));
});

describe("toasts in the workshop", () => {
  it("stand side by side in the bar, the newest that fit, a failure beside a success", () => {
    window.innerWidth = 800;
    act(() => useStudioStore.getState().setWorkshopMode(true));
    render(<AppToasts />);
    act(() => {
      toast.success("ID Kopyalandı: Sequence_5");
    });
    expect(shown()).toEqual([{ text: "ID Kopyalandı: Sequence_5", width: "340px", hidden: false }]);
    act(() => {
      toast.error("Klasör açılamadı");
    });
    expect(shown()).toEqual([
      { text: "ID Kopyalandı: Sequence_5", width: "246px", hidden: false },
      { text: "Klasör açılamadı", width: "246px", hidden: false },
    ]);
    // A third does not squeeze them: the oldest makes way.
    act(() => {
      toast.success("Kaydedildi!");
    });
    expect(shown().map((t) => t.text)).toEqual(["Klasör açılamadı", "Kaydedildi!"]);
    // The row lies right of the title's widest, inside the bar's height.
    expect(row().style.left).toBe("288px");
    expect(row().style.height).toBe("64px");
    expect(row().style.pointerEvents).toBe("none");
  });

  it("a toast shown again under its id while it goes stays, across a re-opened workshop", async () => {
    vi.useFakeTimers();
    try {
      window.innerWidth = 800;
      act(() => useStudioStore.getState().setWorkshopMode(true));
      render(<AppToasts />);
      act(() => {
        toast.error("Ses dosyası yüklenemedi.", { id: "audio-load-failed" });
      });
      // The workshop closes; the toast's time runs out and it goes.
      act(() => useStudioStore.getState().setWorkshopMode(false));
      await act(() => vi.advanceTimersByTimeAsync(4100));
      // Opened again, the same failure comes before the toast is gone.
      act(() => useStudioStore.getState().setWorkshopMode(true));
      act(() => {
        toast.error("Ses dosyası yüklenemedi.", { id: "audio-load-failed" });
      });
      await act(() => vi.advanceTimersByTimeAsync(1500));
      expect(shown().map((t) => t.text)).toEqual(["Ses dosyası yüklenemedi."]);
      // Drawn once, in the bar's row.
      expect(screen.getAllByText("Ses dosyası yüklenemedi.")).toHaveLength(1);
      // Its time runs out like any other's: the frame's toaster still hears the store.
      act(() => {
        toast.success("ID Kopyalandı: Sequence_5");
      });
      await act(() => vi.advanceTimersByTimeAsync(4100));
      expect(shown().map((t) => t.text)).not.toContain("ID Kopyalandı: Sequence_5");
    } finally {
      vi.useRealTimers();
    }
  });

  it("outside the workshop the frame's own toast area shows them", () => {
    render(<AppToasts />);
    act(() => {
      toast.success("Kaydedildi!");
    });
    expect(screen.queryByTestId("workshop-toasts")).toBeNull();
    expect(screen.getByText("Kaydedildi!")).toBeTruthy();
  });
});

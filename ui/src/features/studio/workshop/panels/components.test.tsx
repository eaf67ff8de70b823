import { describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import toast, { Toaster } from "react-hot-toast";
import { MixingLineList } from "./MixingLineList.tsx";
import { MultitrackMixer, type MixerStorage } from "./mixer/MultitrackMixer.tsx";
import { TakeCard } from "./mixer/TakeCard.tsx";
import type { MixingLineGroup } from "./types.ts";
import type { MixerTake } from "../audio/mixerModel.ts";

const group: MixingLineGroup = {
  id: "line-1",
  type: "SINGLE",
  lines: [{ id: 1, translatedText: "Merhaba" }],
  representativeLine: { id: 1, translatedText: "Merhaba" },
  characterName: "Muhafız",
  status: "PENDING_MIX",
};

const listProps = {
  groups: [group],
  selectedGroup: null,
  setSelectedGroup: () => {},
  filterStatus: "PENDING_MIX",
  setFilterStatus: () => {},
  characters: [],
  activeCharacterId: "all",
  setActiveCharacterId: () => {},
};

const toasts = () => {
  const calls: string[] = [];
  for (const fn of ["success", "error"] as const)
    vi.spyOn(toast, fn).mockImplementation((m) => {
      calls.push(`${fn}:${String(m)}`);
      return "";
    });
  return calls;
};

describe("line list buttons", () => {
  it("without a workspace folder the folder button says so and runs no command", async () => {
    const calls = toasts();
    const openFolder = vi.fn(async () => null);
    render(<MixingLineList {...listProps} workspacePath={null} openFolder={openFolder} />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: /KLASÖRÜ AÇ/ })));
    expect(openFolder).not.toHaveBeenCalled();
    expect(calls).toEqual(["error:Çalışma dizini bulunamadı. Lütfen önce senkronizasyon yapın."]);
  });

  it("opens the workspace folder, and a failure is toasted", async () => {
    const calls = toasts();
    const openFolder = vi.fn(async () => {
      throw new Error("no file manager");
    });
    vi.spyOn(console, "error").mockImplementation(() => {});
    render(<MixingLineList {...listProps} workspacePath="/ev/mix_1" openFolder={openFolder} />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: /KLASÖRÜ AÇ/ })));
    expect(openFolder).toHaveBeenCalledWith("/ev/mix_1");
    expect(calls).toEqual(["error:Klasör açılamadı"]);
  });

  it("the batch upload button says it is not connected instead of doing nothing", async () => {
    render(
      <>
        <MixingLineList {...listProps} workspacePath={null} />
        <Toaster />
      </>,
    );
    fireEvent.click(screen.getByRole("button", { name: /Toplu Yükle/ }));
    expect(await screen.findByText("Toplu yükleme henüz bu sürümde bağlı değil.")).toBeTruthy();
  });
});

class MemoryStorage implements MixerStorage {
  data = new Map<string, string>();
  fail = false;
  getItem = (k: string) => this.data.get(k) ?? null;
  setItem = (k: string, v: string) => {
    if (this.fail) throw new DOMException("quota", "QuotaExceededError");
    this.data.set(k, v);
  };
}

describe("mixer", () => {
  it("Kaydet stores the arrangement before it says Kaydedildi!, and a new mount restores it", () => {
    const calls = toasts();
    const storage = new MemoryStorage();
    const view = render(
      <MultitrackMixer selectedGroup={group} selectedLine={null} projectId={9} storage={storage} />,
    );
    fireEvent.click(screen.getByRole("button", { name: /KANAL EKLE/ }));
    fireEvent.click(screen.getByRole("button", { name: /Kaydet/ }));
    expect(calls).toEqual(["success:Kaydedildi!"]);
    expect(JSON.parse(storage.data.get("kavrin_mixer_9")!).tracks).toHaveLength(2);
    view.unmount();
    render(
      <MultitrackMixer selectedGroup={group} selectedLine={null} projectId={9} storage={storage} />,
    );
    expect(screen.getByText("A2")).toBeTruthy();
  });

  it("a storage that refuses the write is reported, never confirmed", () => {
    const calls = toasts();
    vi.spyOn(console, "error").mockImplementation(() => {});
    const storage = new MemoryStorage();
    storage.fail = true;
    render(
      <MultitrackMixer selectedGroup={group} selectedLine={null} projectId={9} storage={storage} />,
    );
    fireEvent.click(screen.getByRole("button", { name: /Kaydet/ }));
    expect(calls).toEqual(["error:Düzen kaydedilemedi (depolama dolu ya da kapalı)."]);
  });

  it("the last channel cannot be removed; removing the selected one empties the effects rack", () => {
    const calls = toasts();
    render(
      <MultitrackMixer
        selectedGroup={group}
        selectedLine={null}
        projectId={9}
        storage={new MemoryStorage()}
      />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Kanalı Sil" }));
    expect(calls).toEqual(["error:En az bir kanal kalmalı"]);
    fireEvent.click(screen.getByRole("button", { name: /KANAL EKLE/ }));
    fireEvent.click(screen.getAllByRole("button", { name: "Kanalı Sil" })[0]);
    expect(screen.getByText("Lütfen bir kanal seçin.")).toBeTruthy();
  });
});

describe("take card retake", () => {
  const take: MixerTake = {
    id: 5,
    url: "http://localhost:3001/t.wav",
    lineId: 1,
    lineName: "Line 1",
    characterName: "Muhafız",
    characterId: null,
    uploadedBy: "demo",
    duration: 0,
  };
  it.each([
    ["a cancelled prompt does nothing", null, [], 0],
    ["a blank note is refused", "   ", ["error:Not boş bırakılamaz"], 0],
    ["a note goes to the mixer", "nefes sesi var", [], 1],
  ])("%s", (_n, answer, expected, handed) => {
    const calls = toasts();
    const onRetake = vi.fn();
    render(<TakeCard take={take} onRetake={onRetake} prompt={() => answer} />);
    fireEvent.click(screen.getByRole("button", { name: /Retake İste/ }));
    expect(calls).toEqual(expected);
    expect(onRetake).toHaveBeenCalledTimes(handed);
  });
});

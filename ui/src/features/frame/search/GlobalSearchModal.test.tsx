import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { apiClient } from "../../../api/client.ts";
import { NavigationProvider } from "../../../lib/NavigationContext.tsx";
import { GlobalSearchModal, SEARCH_DEBOUNCE_MS } from "./GlobalSearchModal.tsx";

// A search whose answers the test releases one by one, in any order.
function controlledSearch() {
  const pending = new Map<string, { resolve: (v: unknown) => void; reject: (e: Error) => void }>();
  const search = vi.fn(
    (q: string) =>
      new Promise<unknown>((resolve, reject) => {
        pending.set(q, { resolve, reject });
      }),
  );
  const answer = async (q: string, title: string) => {
    await act(async () => {
      pending.get(q)!.resolve({
        contents: [{ id: title, slug: title.toLowerCase(), title, type: "GAME" }],
        projects: [],
        teams: [],
        users: [],
      });
    });
  };
  const fail = async (q: string) => {
    await act(async () => pending.get(q)!.reject(new Error("kapalı")));
  };
  return { search, answer, fail };
}

const navigationSpies = () => ({
  onTabChange: vi.fn(),
  onNavigateToDetail: vi.fn(),
  onNavigateToTeam: vi.fn(),
  onNavigateToProfile: vi.fn(),
  onNavigateToStudio: vi.fn(),
});

function renderModal(search: (q: string) => Promise<unknown>, isOpen = true) {
  const navigation = navigationSpies();
  const onClose = vi.fn();
  const modal = (open: boolean) => (
    <NavigationProvider value={navigation}>
      <GlobalSearchModal isOpen={open} onClose={onClose} search={search} />
    </NavigationProvider>
  );
  const view = render(modal(isOpen));
  const reopen = (open: boolean) => view.rerender(modal(open));
  return { props: { ...navigation, onClose }, reopen };
}

const type = async (text: string) => {
  fireEvent.change(screen.getByPlaceholderText("İçerik, proje veya ekip ara..."), {
    target: { value: text },
  });
};
const wait = async (ms: number) => {
  await act(async () => {
    vi.advanceTimersByTime(ms);
  });
};

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
});

describe("GlobalSearchModal", () => {
  it("shows only the answer to the latest query, whatever order answers come in", async () => {
    const s = controlledSearch();
    renderModal(s.search);
    expect(s.search).toHaveBeenCalledWith("");
    await type("ist");
    await wait(SEARCH_DEBOUNCE_MS);
    await type("istanbul");
    await wait(SEARCH_DEBOUNCE_MS);
    expect(s.search.mock.calls.map((c) => c[0])).toEqual(["", "ist", "istanbul"]);

    await s.answer("istanbul", "İstanbul Gecesi");
    expect(screen.getByText("İstanbul Gecesi")).toBeTruthy();
    await s.answer("ist", "Eski Cevap");
    await s.answer("", "Boş Sorgu");
    expect(screen.queryByText("Eski Cevap")).toBeNull();
    expect(screen.queryByText("Boş Sorgu")).toBeNull();
    expect(screen.getByText("İstanbul Gecesi")).toBeTruthy();
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("searches 300 ms after the last keystroke, once", async () => {
    const s = controlledSearch();
    renderModal(s.search);
    await type("d");
    await wait(200);
    await type("da");
    await wait(200);
    await type("dağ");
    await wait(SEARCH_DEBOUNCE_MS - 1);
    expect(s.search).toHaveBeenCalledTimes(1);
    await wait(1);
    expect(s.search.mock.calls.map((c) => c[0])).toEqual(["", "dağ"]);
  });

  it("keeps the previous results when a search fails", async () => {
    const s = controlledSearch();
    renderModal(s.search);
    await s.answer("", "Gölgelerin Şarkısı");
    await type("x");
    await wait(SEARCH_DEBOUNCE_MS);
    await s.fail("x");
    expect(screen.getByText("Gölgelerin Şarkısı")).toBeTruthy();
    expect(console.error).toHaveBeenCalledWith("[Search] Fetch failed:", expect.any(Error));
  });

  it("reopens with an empty field and the results it had, without searching again", async () => {
    const s = controlledSearch();
    const { reopen } = renderModal(s.search);
    await s.answer("", "Çöl Kervanı");
    await type("çöl");
    await wait(SEARCH_DEBOUNCE_MS);
    await s.answer("çöl", "Çöl Kervanı 2");
    reopen(false);
    await wait(SEARCH_DEBOUNCE_MS);
    reopen(true);
    await wait(SEARCH_DEBOUNCE_MS);
    expect(
      (screen.getByPlaceholderText("İçerik, proje veya ekip ara...") as HTMLInputElement).value,
    ).toBe("");
    expect(screen.getByText("Çöl Kervanı 2")).toBeTruthy();
    expect(s.search).toHaveBeenCalledTimes(2);
  });

  it("says so when nothing was found", async () => {
    renderModal(async () => ({ contents: [], projects: [], teams: [] }));
    await wait(0);
    expect(screen.getByText("Sonuç bulunamadı.")).toBeTruthy();
  });

  it("opens what was picked and closes", async () => {
    const { props } = renderModal(async () => ({
      contents: [{ id: 1, slug: "col-kervani", title: "Çöl Kervanı", type: "GAME" }],
      projects: [{ id: 2, name: "Dublaj", team: { name: "Işık Stüdyo" } }],
      teams: [{ id: 3, slug: "isik-studyo", name: "Işık Stüdyo" }],
      users: [{ id: 4, username: "ışıl_çınar" }],
    }));
    await wait(0);
    expect(screen.getByText("@Işık Stüdyo")).toBeTruthy();
    fireEvent.click(screen.getByText("Çöl Kervanı"));
    fireEvent.click(screen.getByText("@isik-studyo"));
    fireEvent.click(screen.getByText("ışıl_çınar"));
    fireEvent.click(screen.getByText("Dublaj"));
    expect(props.onNavigateToDetail).toHaveBeenCalledWith("col-kervani");
    expect(props.onNavigateToTeam).toHaveBeenCalledWith("isik-studyo");
    expect(props.onNavigateToProfile).toHaveBeenCalledWith("ışıl_çınar");
    expect(props.onClose).toHaveBeenCalledTimes(4);
  });

  it("sends the query URL-encoded through the service client", async () => {
    const get = vi.spyOn(apiClient, "get").mockResolvedValue({});
    render(
      <NavigationProvider value={navigationSpies()}>
        <GlobalSearchModal isOpen onClose={vi.fn()} />
      </NavigationProvider>,
    );
    await type("ışık & gölge");
    await wait(SEARCH_DEBOUNCE_MS);
    expect(get).toHaveBeenLastCalledWith("/search?q=%C4%B1%C5%9F%C4%B1k%20%26%20g%C3%B6lge");
  });
});

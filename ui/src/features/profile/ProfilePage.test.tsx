import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { createApiClient } from "../../api/client.ts";
import { fetchProfile as fetchProfileRecord, type ProfileRecord } from "../../api/users.ts";
import { ProfilePage } from "./ProfilePage.tsx";

const settle = () => act(async () => {});

const profile = (extra: Partial<ProfileRecord> = {}): ProfileRecord => ({
  username: "demo",
  displayName: "ışıl",
  createdAt: "2024-03-02T10:15:00.000Z",
  bio: "Merhaba",
  stats: { projectsContributed: 3, linesTranslated: 12500, linesRecorded: 0, interactions: 1 },
  skillProgress: [
    { id: 1, skillType: "EDITOR", level: 2, experience: 1300, nextLevelExperience: 1200 },
  ],
  achievements: [],
  assignments: [{ id: 1, role: "TRANSLATOR", character: null, project: { name: "Gölgeler" } }],
  demos: [],
  teamMemberships: [
    { role: "EDITOR", team: { id: 2, slug: "ceviri-kalesi", name: "Çeviri Kalesi" } },
  ],
  ...extra,
});

describe("ProfilePage", () => {
  it("header, stats, capped skill bar, portfolio fallback and tab badges", async () => {
    const onTeam = vi.fn();
    render(
      <ProfilePage
        username="demo"
        fetchProfile={async () => profile()}
        onNavigateToTeam={onTeam}
      />,
    );
    await settle();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("IŞIL");
    expect(screen.getByText(/Mart 2024 Katıldı/)).toBeTruthy();
    expect(screen.getByTestId("profile-stats").textContent).toContain("12.500");
    expect(screen.getByTestId("skill-fill").dataset.width).toBe("100");
    expect(screen.getByText("Henüz başarım yok.")).toBeTruthy();
    expect(screen.getByTestId("portfolio-card").textContent).toContain("Genel Katkı");
    expect(screen.getByTestId("portfolio-card").textContent).toContain("PROJE: Gölgeler");
    // Demolar is empty: no badge, and its tab shows the empty text.
    expect(screen.getAllByTestId("tab-count").map((b) => b.textContent)).toEqual(["1", "1"]);
    fireEvent.click(screen.getByRole("tab", { name: "Demolar" }));
    expect(screen.getByText("Burada henüz bir içerik bulunmuyor.")).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: /Ekipler/ }));
    fireEvent.click(screen.getByTestId("profile-team"));
    expect(onTeam).toHaveBeenCalledWith("ceviri-kalesi");
  });

  it("a profile missing its lists and stats still renders with empty texts", async () => {
    render(
      <ProfilePage
        username="x"
        fetchProfile={async () => ({ username: "x" })}
        onNavigateToTeam={() => {}}
      />,
    );
    await settle();
    expect(screen.getByTestId("profile-stats").textContent).toBe(
      "0Proje Katkısı0Tercüme Satırı0Seslendirme0Etkileşim",
    );
    expect(screen.getByText("Henüz yetenek verisi bulunmuyor.")).toBeTruthy();
    expect(screen.getByText("Burada henüz bir içerik bulunmuyor.")).toBeTruthy();
  });

  it("the own profile while signed out ends in the error view; Tekrar Dene reloads", async () => {
    const get = vi.fn(async () => ({}));
    const reload = vi.fn();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    render(
      <ProfilePage
        fetchProfile={(name) => fetchProfileRecord(name, { get: get as never })}
        onNavigateToTeam={() => {}}
        reload={reload}
      />,
    );
    expect(screen.getByText("Profil yükleniyor")).toBeTruthy();
    await settle();
    expect(get).toHaveBeenCalledWith("/auth/session");
    expect(screen.getByTestId("profile-error").textContent).toContain(
      "Hay aksi!Profil bilgilerine ulaşılamadı. Lütfen giriş yapın.",
    );
    expect(error).toHaveBeenCalledWith("Profile fetch error:", expect.any(Error));
    fireEvent.click(screen.getByRole("button", { name: "Tekrar Dene" }));
    expect(reload).toHaveBeenCalled();
  });

  it("the own profile asks the session for the name, then the encoded profile path", async () => {
    const paths: string[] = [];
    const client = createApiClient({
      baseUrl: "http://s.test/api",
      storage: { getItem: () => null, setItem() {}, removeItem() {} },
      reload() {},
      fetch: (async (url: string) => {
        paths.push(url);
        const body = url.endsWith("/auth/session")
          ? { user: { username: "ışıl_çınar" } }
          : profile();
        return new Response(JSON.stringify(body), { status: 200 });
      }) as typeof fetch,
    });
    await fetchProfileRecord(null, client);
    expect(paths).toEqual([
      "http://s.test/api/auth/session",
      "http://s.test/api/profile/%C4%B1%C5%9F%C4%B1l_%C3%A7%C4%B1nar",
    ]);
  });

  it("an empty reply shows the error view without a message; a late answer is dropped", async () => {
    const answers: Record<string, (p: ProfileRecord | null) => void> = {};
    const fetchProfile = (name: string | null | undefined) =>
      new Promise<ProfileRecord | null>((r) => (answers[name ?? ""] = r));
    const view = render(
      <ProfilePage username="a" fetchProfile={fetchProfile} onNavigateToTeam={() => {}} />,
    );
    view.rerender(
      <ProfilePage username="b" fetchProfile={fetchProfile} onNavigateToTeam={() => {}} />,
    );
    await act(async () => answers.b(profile({ username: "b" })));
    await act(async () => answers.a(null));
    expect(screen.getByTestId("profile-page").dataset.username).toBe("b");
    view.rerender(
      <ProfilePage username="c" fetchProfile={fetchProfile} onNavigateToTeam={() => {}} />,
    );
    await act(async () => answers.c(null));
    expect(screen.getByTestId("profile-error").textContent).toBe("Hay aksi!Tekrar Dene");
  });
});

import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { TeamRecord } from "../../api/teams.ts";
import { TeamPage } from "./TeamPage.tsx";

const settle = () => act(async () => {});

const team = (extra: Partial<TeamRecord> = {}): TeamRecord => ({
  id: 1,
  slug: "anadolu-ses",
  name: "Işık Ekibi",
  motto: "Her sese bir hikâye.",
  createdAt: "2022-04-23T09:00:00.000Z",
  description: "Gönüllü ekip.",
  specializations: ["VOICE_ACTOR"],
  _count: { members: 3, projects: 1 },
  members: [{ id: 1, authorityRole: "OWNER", user: { username: "zentiko" } }],
  projects: [
    {
      id: 501,
      name: "P",
      contentVersion: { content: { slug: "golgelerin-sarkisi", title: "Gölgeler" } },
    },
  ],
  ...extra,
});

function renderPage(
  record: TeamRecord | null,
  props: Partial<Parameters<typeof TeamPage>[0]> = {},
) {
  const handlers = { onBack: vi.fn(), onNavigateToContent: vi.fn(), onNavigateToStudio: vi.fn() };
  render(<TeamPage slug="anadolu-ses" fetchTeam={async () => record} {...handlers} {...props} />);
  return handlers;
}

describe("TeamPage", () => {
  it("shows the team in Turkish capitals with figures, projects, about and members", async () => {
    const h = renderPage(team());
    await settle();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("IŞIK EKİBİ");
    expect(screen.getByText('"Her sese bir hikâye."')).toBeTruthy();
    expect(screen.getByTestId("team-figures").textContent).toBe("3ÜYE SAYISI1PROJELER2022KURULUŞ");
    fireEvent.click(within(screen.getByTestId("team-projects")).getByRole("button"));
    expect(h.onNavigateToContent).toHaveBeenCalledWith("golgelerin-sarkisi");
    expect(screen.getByText("UZMANLIK ALANLARI")).toBeTruthy();
    expect(screen.getByTestId("team-members").textContent).toContain("zentikoOWNER");
    fireEvent.click(screen.getByRole("button", { name: /Geri Dön/ }));
    expect(h.onBack).toHaveBeenCalled();
  });

  it("a member's row leads to the member's profile; without a way there it is no button", async () => {
    const onNavigateToProfile = vi.fn();
    renderPage(team(), { onNavigateToProfile });
    await settle();
    const members = screen.getByTestId("team-members");
    fireEvent.click(within(members).getByRole("button", { name: /zentiko/ }));
    expect(onNavigateToProfile).toHaveBeenCalledWith("zentiko");
  });

  it("without a profile callback the member rows are not drawn as buttons", async () => {
    renderPage(team());
    await settle();
    expect(within(screen.getByTestId("team-members")).queryAllByRole("button")).toHaveLength(0);
  });

  it.each([
    ["OWNER", true],
    ["ADMIN", true],
    ["MEMBER", false],
    [null, false],
  ])("a %s membership shows the studio button: %s", async (role, shown) => {
    const h = renderPage(team({ myMembership: role ? { authorityRole: role } : null }));
    await settle();
    const button = screen.queryByRole("button", { name: /Stüdyo/ });
    expect(button !== null).toBe(shown);
    if (button) {
      fireEvent.click(button);
      expect(h.onNavigateToStudio).toHaveBeenCalledWith("anadolu-ses");
    }
  });

  it("missing parts: no counts, description, specialisations, projects or members", async () => {
    renderPage({ id: 2, slug: "bos", name: "Boş" });
    await settle();
    expect(screen.getByTestId("team-figures").textContent).toBe("0ÜYE SAYISI0PROJELER—KURULUŞ");
    expect(screen.getByText("Bu ekip için henüz bir açıklama eklenmemiş.")).toBeTruthy();
    expect(screen.queryByText("UZMANLIK ALANLARI")).toBeNull();
    expect(screen.getByText("Bu ekibin henüz yayınlanmış bir projesi yok.")).toBeTruthy();
  });

  it("a failed request says so in Turkish with a way back and a retry", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const onBack = vi.fn();
    let calls = 0;
    render(
      <TeamPage
        slug="x"
        fetchTeam={async () => {
          calls++;
          throw new Error("404");
        }}
        onBack={onBack}
        onNavigateToContent={() => {}}
        onNavigateToStudio={() => {}}
      />,
    );
    expect(screen.getByText("Ekip Bilgileri Yükleniyor...")).toBeTruthy();
    await settle();
    expect(screen.getByTestId("team-page-failed").textContent).toContain(
      "Ekip bilgileri yüklenemedi.",
    );
    expect(error).toHaveBeenCalledWith("Failed to fetch team details:", expect.any(Error));
    fireEvent.click(screen.getByRole("button", { name: "Tekrar Dene" }));
    await settle();
    expect(calls).toBe(2);
    fireEvent.click(screen.getByRole("button", { name: /Geri Dön/ }));
    expect(onBack).toHaveBeenCalled();
  });

  it("a late answer for the slug the page left is dropped", async () => {
    const answers: Record<string, (t: TeamRecord) => void> = {};
    const fetchTeam = (slug: string) => new Promise<TeamRecord | null>((r) => (answers[slug] = r));
    const props = { fetchTeam, onBack() {}, onNavigateToContent() {}, onNavigateToStudio() {} };
    const view = render(<TeamPage slug="a" {...props} />);
    view.rerender(<TeamPage slug="b" {...props} />);
    await act(async () => answers.b(team({ slug: "b", name: "Bee" })));
    await act(async () => answers.a(team({ slug: "a", name: "Ay" })));
    expect(screen.getByTestId("team-page").dataset.slug).toBe("b");
  });
});

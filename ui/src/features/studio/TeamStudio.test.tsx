import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { SWRConfig } from "swr";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { AnalyticsFunnel, CustomPoint, StudioVitals } from "../../api/studio.ts";
import type { StudioProject, TeamRecord } from "../../api/teams.ts";
import { useStudioStore } from "../../stores/studio.ts";

// The studio's SWR views read through this fetcher; the tests answer per key.
const replies = new Map<string, () => Promise<unknown>>();
vi.mock("../../lib/swrFetcher.ts", () => ({
  swrApiFetcher: (key: string) => {
    const reply = replies.get(key);
    return reply ? reply() : Promise.reject(new Error(`no reply for ${key}`));
  },
}));

// The workshop has its own tests; here only where the studio mounts it matters.
vi.mock("./workshop/WorkshopPage.tsx", () => ({
  WorkshopPage: ({ projectId }: { projectId: number }) => (
    <div data-testid="workshop-page" data-project-id={projectId} />
  ),
}));

// Chart.js needs a real canvas; the tests read what each chart was given instead.
vi.mock("react-chartjs-2", () => {
  const chart =
    (kind: string) =>
    ({ data, options }: { data: { datasets: Array<{ label?: string }> }; options?: unknown }) => (
      <canvas
        data-testid={`chart-${kind}`}
        data-label={data.datasets[0]?.label}
        data-options={JSON.stringify(options ?? {})}
      />
    );
  return { Line: chart("line"), Bar: chart("bar"), Doughnut: chart("doughnut") };
});
const customReplies: Array<{ metric: string; range: string }> = [];
vi.mock("../../api/studio.ts", async (importOriginal) => ({
  ...(await importOriginal<object>()),
  fetchCustomAnalytics: async (_: unknown, metric: string, range: string) => {
    customReplies.push({ metric, range });
    return [{ date: "2025-06-01", value: 1200 }];
  },
}));

const { TeamStudio } = await import("./TeamStudio.tsx");
const { TeamStudioLoader } = await import("./TeamStudioLoader.tsx");
const { StudioDashboard, MiniProgressBar } = await import("./dashboard/StudioDashboard.tsx");
const { CustomAnalytics, StudioAnalytics } = await import("./analytics/StudioAnalytics.tsx");
const { StudioProjectsPage } = await import("./projects/StudioProjectsPage.tsx");

const settle = () => act(async () => {});

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const project = (id: number, extra: Partial<StudioProject> = {}): StudioProject => ({
  id,
  name: `Proje ${id}`,
  status: "IN_PROGRESS",
  team: { slug: "anadolu-ses" },
  ...extra,
});

const team = (extra: Partial<TeamRecord> = {}): TeamRecord => ({
  id: 1,
  slug: "anadolu-ses",
  name: "Anadolu Ses",
  storages: [{ id: 1, usedBytes: 2048, totalBytes: 1024 }],
  projects: [project(501)],
  ...extra,
});

// Each render gets its own SWR cache, so no reply leaks into the next test.
const withSwr = (ui: React.ReactNode) => (
  <SWRConfig value={{ provider: () => new Map(), dedupingInterval: 0, shouldRetryOnError: false }}>
    {ui}
  </SWRConfig>
);

beforeEach(() => {
  replies.clear();
  useStudioStore.setState({ isWorkshopMode: false });
  replies.set("/api/teams/1/studio-vitals", async () => ({
    projects: [project(501), project(508)],
  }));
});

const sidebar = () => screen.getByTestId("studio-sidebar");
const nav = (label: string) => fireEvent.click(screen.getByRole("button", { name: label }));

describe("TeamStudio", () => {
  it("the mixing shortcut opens the workshop full-window; another section brings the header back", async () => {
    render(withSwr(<TeamStudio team={team()} />));
    await settle();
    nav("Projeler");
    await screen.findAllByTestId("project-tile");
    const tile = screen.getAllByTestId("project-tile")[0];
    fireEvent.click(within(tile).getByRole("button", { name: /Miksaj/ }));
    await settle();
    expect(screen.getByTestId("team-studio").dataset.view).toBe("mixing");
    expect(screen.getByTestId("workshop-page").dataset.projectId).toBe("501");
    expect(useStudioStore.getState().isWorkshopMode).toBe(true);
    expect(screen.queryByTestId("studio-sidebar")).toBeNull();

    // The drawer of the minimal sidebar leads out of the workshop.
    fireEvent.click(screen.getByRole("button", { name: "Stüdyo Menüsü" }));
    fireEvent.click(
      within(screen.getByTestId("studio-drawer")).getByRole("button", { name: "Analitik" }),
    );
    await settle();
    expect(useStudioStore.getState().isWorkshopMode).toBe(false);
    expect(sidebar().dataset.mode).toBe("expanded");
  });

  it("leaving the studio while the workshop is shown switches workshop mode off", async () => {
    const view = render(withSwr(<TeamStudio team={team()} />));
    nav("Projeler");
    await screen.findAllByTestId("project-tile");
    fireEvent.click(
      within(screen.getAllByTestId("project-tile")[0]).getByRole("button", { name: /Miksaj/ }),
    );
    await settle();
    expect(useStudioStore.getState().isWorkshopMode).toBe(true);
    view.unmount();
    expect(useStudioStore.getState().isWorkshopMode).toBe(false);
  });

  it("other shortcuts open the website page, whose back button leads to the projects", async () => {
    render(withSwr(<TeamStudio team={team()} />));
    nav("Projeler");
    await screen.findAllByTestId("project-tile");
    fireEvent.click(
      within(screen.getAllByTestId("project-tile")[0]).getByRole("button", { name: /Çeviri/ }),
    );
    await settle();
    const page = screen.getByTestId("workshop-coming-soon");
    expect(page.textContent).toContain("Çeviri Modülü");
    expect(
      within(page)
        .getByRole("link", { name: /Websitesine Git/ })
        .getAttribute("href"),
    ).toBe("http://localhost:3000/teams/anadolu-ses/studio/projects/501/translation");
    expect(useStudioStore.getState().isWorkshopMode).toBe(false);
    fireEvent.click(within(page).getByRole("button", { name: /Geri Dön/ }));
    await settle();
    expect(screen.getByTestId("team-studio").dataset.view).toBe("projects");
  });

  it("compact lasts until the next section; the meter caps an overfull store", async () => {
    render(withSwr(<TeamStudio team={team()} />));
    await settle();
    expect(screen.getByTestId("storage-fill").style.width).toBe("100%");
    expect(screen.getByTestId("storage-used").textContent).toBe("2 KB");
    nav("Genişlet/Daralt");
    expect(sidebar().dataset.mode).toBe("compact");
    expect(screen.queryByTestId("storage-meter")).toBeNull();
    nav("Ekip Üyeleri");
    await settle();
    expect(sidebar().dataset.mode).toBe("expanded");
    expect(screen.getByTestId("studio-not-ready").textContent).toContain("Henüz Hazır Değil");
  });
});

describe("TeamStudioLoader", () => {
  it("a late answer for the studio the user left never replaces the newer one", async () => {
    const calls = new Map<string, ReturnType<typeof deferred<TeamRecord | null>>>();
    const fetchTeam = (slug: string) => {
      const d = deferred<TeamRecord | null>();
      calls.set(slug, d);
      return d.promise;
    };
    const view = render(
      withSwr(<TeamStudioLoader teamSlug="a" onBack={() => {}} fetchTeam={fetchTeam} />),
    );
    expect(screen.getByText("Stüdyo Hazırlanıyor...")).toBeTruthy();
    view.rerender(
      withSwr(<TeamStudioLoader teamSlug="b" onBack={() => {}} fetchTeam={fetchTeam} />),
    );
    await act(async () =>
      calls.get("b")!.resolve(team({ id: 2, name: "Bee Takımı", storages: [] })),
    );
    await act(async () => calls.get("a")!.resolve(team({ name: "Ay Takımı" })));
    expect(screen.getByTestId("studio-sidebar").textContent).toContain("Bee Takımı");
  });

  it("the error view, then another team's studio after a change of slug", async () => {
    const onBack = vi.fn();
    const fetchTeam = vi.fn(async (slug: string) => {
      if (slug === "yok") throw new Error("403");
      return slug === "bos" ? null : team();
    });
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const view = render(
      withSwr(<TeamStudioLoader teamSlug="yok" onBack={onBack} fetchTeam={fetchTeam} />),
    );
    await settle();
    expect(screen.getByTestId("studio-error").textContent).toContain("Ekip bilgileri alınamadı.");
    expect(error).toHaveBeenCalledWith("Failed to fetch team for studio:", expect.any(Error));
    fireEvent.click(screen.getByRole("button", { name: /Geri Dön/ }));
    expect(onBack).toHaveBeenCalledTimes(1);
    view.rerender(
      withSwr(<TeamStudioLoader teamSlug="bos" onBack={onBack} fetchTeam={fetchTeam} />),
    );
    await settle();
    expect(screen.getByTestId("studio-error").textContent).toContain("Bir hata oluştu.");
    view.rerender(
      withSwr(<TeamStudioLoader teamSlug="anadolu-ses" onBack={onBack} fetchTeam={fetchTeam} />),
    );
    await settle();
    expect(screen.getByTestId("studio-sidebar")).toBeTruthy();
    expect(screen.queryByTestId("studio-error")).toBeNull();
  });
});

describe("StudioDashboard", () => {
  it("missing parts of the vitals show their empty texts", async () => {
    replies.set("/api/teams/1/studio-vitals", async () => ({}) satisfies StudioVitals);
    render(withSwr(<StudioDashboard teamId={1} />));
    await screen.findByTestId("studio-dashboard");
    const text = screen.getByTestId("studio-dashboard").textContent;
    for (const empty of [
      "Bu ekibin henüz bir projesi yok.",
      "Henüz bir aktivite yok.",
      "Bu hafta henüz katkı yapılmadı.",
      "Yetenek verisi bulunmuyor.",
      "0 farklı aşamada",
    ])
      expect(text).toContain(empty);
  });

  it("a failed request shows the error box", async () => {
    replies.set("/api/teams/1/studio-vitals", async () => {
      throw new Error("Forbidden");
    });
    render(withSwr(<StudioDashboard teamId={1} />));
    expect((await screen.findByTestId("dashboard-error")).textContent).toBe(
      "Stüdyo verileri yüklenemedi.",
    );
  });

  it("renders figures, activity, MVP ranks and the role list with its fallback colour", async () => {
    replies.set("/api/teams/1/studio-vitals", async () => ({
      activeProjects: { total: 2, stages: { A: 1, B: 1, C: 1 } },
      weeklyActivity: [{ count: 4 }, { count: 6 }],
      recentActivities: [
        {
          id: 1,
          action: "LINE_RECORDED",
          createdAt: null,
          user: { username: "demo", profileImage: null },
        },
      ],
      mvps: [{ userId: 1, username: "zentiko", count: 42 }],
      skillDistribution: { TRANSLATOR: 1, ODD_ROLE: 3 },
      projects: [project(1, { progress: { translated: 5, recorded: 5, mixed: 5, totalLines: 0 } })],
    }));
    render(withSwr(<StudioDashboard teamId={1} />));
    await screen.findByTestId("studio-dashboard");
    expect(screen.getByTestId("studio-vitals").textContent).toContain("3 farklı aşamada");
    expect(screen.getByTestId("studio-vitals").textContent).toContain("10");
    expect(screen.getByTestId("activity-row").textContent).toContain("demo line recorded");
    expect(screen.getByTestId("activity-row").textContent).toContain("hiçbir zaman");
    const entries = screen.getAllByTestId("skill-entry");
    expect(entries[0].textContent).toContain("ODD_ROLE");
    expect(entries[0].querySelector("[data-color]")!.getAttribute("data-color")).toBe("#6B7280");
    expect(entries[0].textContent).toContain("75%");
    // totalLines 0: every bar reads 0 %.
    const bars = screen.getAllByTestId("mini-progress");
    expect(bars.map((b) => b.textContent)).toEqual(["Çeviri0%", "Kayıt0%", "Miksaj0%"]);
  });

  it("a mini bar above its total stays at full width", () => {
    render(<MiniProgressBar label="Kayıt" value={150} total={100} colorClass="bg-emerald-500" />);
    expect(screen.getByTestId("mini-progress-fill").style.width).toBe("100%");
  });
});

describe("StudioAnalytics", () => {
  const funnel: AnalyticsFunnel = {
    profileViews: 12480,
    projectViews: 1,
    packageDownloads: 2,
    conversionRate: 39.1,
    communityPulse: { totalFollowers: 5, newFollowers: { count: 1, changePercentage: -12 } },
    downloadAnalytics: { downloadsOverTime: [], packageDistribution: [] },
  };

  it("funnel in Turkish digits, rose down mark, no popular project, empty package chart", async () => {
    replies.set("/api/teams/1/analytics/funnel", async () => funnel);
    render(withSwr(<StudioAnalytics teamId={1} />));
    await screen.findByTestId("studio-analytics");
    const cards = screen.getAllByTestId("funnel-card").map((c) => c.textContent);
    expect(cards[0]).toContain("12.480");
    expect(cards[3]).toContain("39,1%");
    const change = screen.getByTestId("pulse-change");
    expect([change.dataset.up, change.textContent]).toEqual(["false", "12%"]);
    expect(screen.getByText("Henüz yeterli veri yok")).toBeTruthy();
    expect(screen.getByTestId("chart-empty").textContent).toBe(
      "Paket indirme verisi henüz mevcut değil.",
    );
  });

  it("an absent pulse and download part are left out; an error shows the service's message", async () => {
    replies.set("/api/teams/1/analytics/funnel", async () => ({ profileViews: 1 }));
    const first = render(withSwr(<StudioAnalytics teamId={1} />));
    await screen.findByTestId("studio-analytics");
    expect(screen.queryAllByTestId("pulse-card")).toEqual([]);
    expect(screen.queryByText("İndirme Analizleri")).toBeNull();
    first.unmount();
    replies.set("/api/teams/1/analytics/funnel", async () => {
      throw new Error("Bu ekibin stüdyosuna yalnızca ekip üyeleri erişebilir.");
    });
    render(withSwr(<StudioAnalytics teamId={1} />));
    expect((await screen.findByTestId("analytics-error")).textContent).toBe(
      "Bu ekibin stüdyosuna yalnızca ekip üyeleri erişebilir.",
    );
  });

  it("custom analytics: a late reply for an earlier choice is dropped, a failure keeps the points", async () => {
    const pending = new Map<string, ReturnType<typeof deferred<CustomPoint[]>>>();
    const fetchPoints = (_: number | string, metric: string, range: string) => {
      const d = deferred<CustomPoint[]>();
      pending.set(`${metric}/${range}`, d);
      return d.promise;
    };
    render(<CustomAnalytics teamId={1} fetchPoints={fetchPoints} />);
    const section = screen.getByTestId("custom-analytics");
    expect([section.dataset.metric, section.dataset.range]).toEqual(["FOLLOWERS", "30d"]);
    fireEvent.change(screen.getByLabelText("Metrik"), { target: { value: "LIKES" } });
    await act(async () => pending.get("LIKES/30d")!.resolve([{ date: "2025-06-01", value: 1 }]));
    await act(async () =>
      pending.get("FOLLOWERS/30d")!.resolve([
        { date: "2025-06-01", value: 1 },
        { date: "2025-06-02", value: 2 },
      ]),
    );
    expect(section.dataset.points).toBe("1");
    expect(section.dataset.loading).toBe("false");

    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    fireEvent.change(screen.getByLabelText("Aralık"), { target: { value: "6m" } });
    await act(async () => pending.get("LIKES/6m")!.reject(new Error("down")));
    expect(error).toHaveBeenCalledWith("Veri çekilemedi", expect.any(Error));
    expect(section.dataset.points).toBe("1");
  });
});

describe("StudioProjectsPage", () => {
  it("with an initial list a failed reply leaves it; without one the error text shows", async () => {
    replies.set("/api/teams/1/studio-vitals", async () => {
      throw new Error("down");
    });
    const first = render(
      withSwr(
        <StudioProjectsPage
          teamId={1}
          initialProjects={[project(7)]}
          onNavigateToWorkshop={() => {}}
        />,
      ),
    );
    await settle();
    expect(screen.getAllByTestId("project-tile").map((t) => t.dataset.projectId)).toEqual(["7"]);
    first.unmount();
    render(withSwr(<StudioProjectsPage teamId={1} onNavigateToWorkshop={() => {}} />));
    expect((await screen.findByTestId("projects-error")).textContent).toBe(
      "Projeler yüklenirken bir hata oluştu.",
    );
  });

  it("merges the reply, filters by status and shows the empty text", async () => {
    replies.set("/api/teams/1/studio-vitals", async () => ({
      projects: [
        project(9, { status: "RECRUITING" }),
        project(7, { name: "Yeni Ad", status: "ODD" }),
      ],
    }));
    const open = vi.fn();
    render(
      withSwr(
        <StudioProjectsPage
          teamId={1}
          initialProjects={[project(7)]}
          onNavigateToWorkshop={open}
        />,
      ),
    );
    await settle();
    const ids = () => screen.queryAllByTestId("project-tile").map((t) => t.dataset.projectId);
    expect(ids()).toEqual(["7", "9"]);
    expect(screen.getAllByTestId("project-status")[0].textContent).toBe("ODD");
    fireEvent.click(screen.getByRole("tab", { name: "EKİP ARANAN" }));
    await settle();
    expect(ids()).toEqual(["9"]);
    fireEvent.click(screen.getByRole("tab", { name: "TAMAMLANAN" }));
    await settle();
    expect(screen.getByTestId("projects-empty").textContent).toBe(
      "Aradığın kriterlerde proje bulunamadı.",
    );
    fireEvent.click(screen.getByRole("tab", { name: "HEPSİ" }));
    await settle();
    fireEvent.click(
      within(screen.getAllByTestId("project-tile")[1]).getByRole("button", { name: /Kürasyon/ }),
    );
    expect(open).toHaveBeenCalledWith(
      "Kürasyon",
      "http://localhost:3000/teams/anadolu-ses/studio/projects/9/curation",
    );
  });
});

describe("chart axes", () => {
  const yTicks = (el: HTMLElement) => JSON.parse(el.dataset.options!).scales.y.ticks;

  it("a small series steps by 1; one in the thousands keeps whole ticks without a step of 1", async () => {
    const small = render(
      <CustomAnalytics teamId={1} fetchPoints={async () => [{ date: "2025-06-01", value: 3 }]} />,
    );
    await settle();
    expect(yTicks(screen.getByTestId("chart-line"))).toMatchObject({ precision: 0, stepSize: 1 });
    expect(screen.getByTestId("chart-line").dataset.label).toBe("Yeni Takipçiler");
    small.unmount();
    render(<CustomAnalytics teamId={1} />);
    await settle();
    const ticks = yTicks(screen.getByTestId("chart-line"));
    expect(ticks.precision).toBe(0);
    expect(ticks.stepSize).toBeUndefined();
    expect(customReplies.at(-1)).toEqual({ metric: "FOLLOWERS", range: "30d" });
  });
});

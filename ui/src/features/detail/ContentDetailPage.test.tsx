import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { commandsOf, createClient } from "../../platform/index.ts";
import { FakeBridge } from "../../test/fakeBridge.ts";
import {
  ContentDetailPage,
  type ContentDetailPageProps,
  type DownloadModalSlotProps,
} from "./ContentDetailPage.tsx";
import type { DetailDeps } from "./deps.ts";
import type { ContentDetail } from "../../api/contents.ts";
import type { LocalizationProject, ProjectAssignment } from "../../api/projects.ts";

const settle = () => act(async () => {});

const assignments = (n: number): ProjectAssignment[] =>
  Array.from({ length: n }, (_, i) => ({
    id: i + 1,
    role: "VOICE_ACTOR",
    character: { name: `Karakter ${i + 1}` },
    user: { username: `oyuncu${i + 1}` },
  }));

const project = (extra: Partial<LocalizationProject> = {}): LocalizationProject => ({
  id: 501,
  name: "Türkçe Dublaj",
  team: { id: 1, name: "Anadolu Ses Atölyesi", slug: "anadolu-ses", motto: "" },
  packages: [{ id: 1, version: "1.2", createdAt: "2025-05-14T16:00:00.000Z" }],
  assignments: assignments(2),
  _count: { assignments: 2 },
  statsSnapshot: {
    stats: {
      totalLines: 200,
      translatedLines: 101,
      recordableLines: 0,
      recordedLines: 50,
      mixedLines: 1,
    },
  },
  ...extra,
});

const detail = (extra: Partial<ContentDetail> = {}): ContentDetail => ({
  slug: "golgelerin-sarkisi",
  title: "Gölgelerin Şarkısı",
  shortDescription: "Kısa açıklama",
  description: "<p>Uzun açıklama</p>",
  bannerUrl: "headers/golge.svg",
  releaseDate: "2023-10-12",
  viewCount: 18423,
  genres: [{ genre: { id: 1, name: "Aksiyon" } }],
  developers: [],
  publishers: ["Kuzey Ateşi"],
  screenshots: [{ id: 1, path_full: "s/1.svg", path_thumbnail: "s/1t.svg" }],
  movies: [],
  versions: [
    { id: 11, name: "1.0", projects: [], proposals: [] },
    { id: 12, name: "1.1", projects: [project()], proposals: [] },
  ],
  ...extra,
});

interface Machine {
  path?: string | null;
  mods?: string[];
  manifest?: { version_id: number; installed_at?: string; incomplete?: boolean } | null;
  // Mod types whose manifest says the last install did not complete.
  failed?: string[];
  hasUpdate?: boolean;
  inProgram?: boolean;
}

function setup(
  records: Record<string, ContentDetail | Promise<ContentDetail>>,
  machine: Machine = {},
  props: Partial<ContentDetailPageProps> = {},
) {
  const bridge = new FakeBridge();
  bridge.commands.get_saved_game_path = () => machine.path ?? null;
  bridge.commands.check_installed_mods = () => machine.mods ?? [];
  bridge.commands.get_manifest_info = (args) => {
    const modType = (args as { modType: string }).modType;
    if (machine.failed?.includes(modType)) return { version_id: 0, incomplete: true };
    return modType === "FULL_TR" ? (machine.manifest ?? null) : null;
  };
  bridge.commands.uninstall_mod = vi.fn(() => {
    machine.failed = machine.failed?.filter((t) => t !== "VOICE_ONLY_TR");
    machine.mods = [];
    return null;
  });
  bridge.commands.launch_game = vi.fn(() => {
    throw new Error("exe yok");
  });
  const client = commandsOf(createClient(() => (machine.inProgram === false ? undefined : bridge)));
  const get = vi.fn(async (path: string) => {
    if (path.startsWith("/packaging/check-updates"))
      return { hasUpdate: machine.hasUpdate ?? false };
    const slug = decodeURIComponent(path.split("?")[0].split("/").pop() ?? "");
    const record = records[slug];
    if (!record) throw new Error("404");
    return record;
  });
  const deps: DetailDeps = {
    invoke: client.invoke,
    get: get as DetailDeps["get"],
    now: () => 42,
    random: () => 0,
    alert: vi.fn(),
    confirm: vi.fn(() => true),
  };
  const modal = vi.fn((_: DownloadModalSlotProps) => null);
  const all: ContentDetailPageProps = {
    slug: "golgelerin-sarkisi",
    autoOpenDownload: false,
    onAutoOpenComplete: vi.fn(),
    onBack: vi.fn(),
    onNavigateToTeam: vi.fn(),
    onNavigate: vi.fn(),
    isLoggedIn: true,
    downloadModal: modal,
    deps,
    ...props,
  };
  const view = render(<ContentDetailPage {...all} />);
  return {
    bridge,
    get,
    deps,
    modal,
    view,
    props: all,
    lastModal: () => modal.mock.calls.at(-1)![0],
  };
}

const actions = () => within(screen.getByTestId("hero-actions"));
const labels = () =>
  actions()
    .getAllByRole("button")
    .map((b) => b.textContent?.trim())
    .filter(Boolean);

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  window.scrollTo = vi.fn();
});

describe("loading", () => {
  it("shows the skeleton, then the page; asks with the slug encoded and the time", async () => {
    const s = setup(
      { "çöl/kervanı": detail({ slug: "çöl/kervanı", title: "Çöl" }) },
      {},
      {
        slug: "çöl/kervanı",
      },
    );
    expect(screen.getByTestId("detail-skeleton")).toBeTruthy();
    await settle();
    expect(s.get).toHaveBeenCalledWith(
      "/contents/detail/%C3%A7%C3%B6l%2Fkervan%C4%B1?lang=tr&_t=42",
    );
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Çöl");
  });

  it("an unknown content shows a Turkish not-found state with the reason, a retry and a way back", async () => {
    const records: Record<string, ContentDetail> = {};
    const s = setup(records);
    await settle();
    const state = screen.getByTestId("content-not-found");
    expect(state.textContent).toContain("İçerik bulunamadı");
    expect(state.textContent).toContain("404");
    expect(console.error).toHaveBeenCalledWith(
      "Failed to fetch content details:",
      expect.any(Error),
    );
    fireEvent.click(screen.getByRole("button", { name: "Mağazaya Dön" }));
    expect(s.props.onBack).toHaveBeenCalledTimes(1);

    // The content appears on the service: "Tekrar Dene" loads it.
    records["golgelerin-sarkisi"] = detail();
    fireEvent.click(screen.getByRole("button", { name: "Tekrar Dene" }));
    await settle();
    expect(screen.queryByTestId("content-not-found")).toBeNull();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe(detail().title);
  });

  it("a slow answer for the previous slug never replaces the current page", async () => {
    let finishFirst: (c: ContentDetail) => void = () => {};
    const first = new Promise<ContentDetail>((r) => (finishFirst = r));
    const s = setup({ a: first, b: detail({ slug: "b", title: "İkinci" }) }, {}, { slug: "a" });
    s.view.rerender(<ContentDetailPage {...s.props} slug="b" />);
    await settle();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("İkinci");
    await act(async () => finishFirst(detail({ slug: "a", title: "Birinci" })));
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("İkinci");
  });

  it("opens the download modal at once when asked, and says so", async () => {
    const s = setup({ "golgelerin-sarkisi": detail() }, {}, { autoOpenDownload: true });
    await settle();
    expect(s.lastModal().isOpen).toBe(true);
    expect(s.props.onAutoOpenComplete).toHaveBeenCalledTimes(1);
  });
});

describe("hero buttons", () => {
  const EXE = "/oyunlar/golge.exe";
  const cases: [string, ContentDetail, Machine, string[]][] = [
    ["outside the program: the content's action", detail(), { inProgram: false }, ["İNDİR"]],
    [
      "a saved game without packages: the content's action",
      detail(),
      { path: EXE, mods: [] },
      ["İNDİR"],
    ],
    [
      "an older version installed",
      detail(),
      { path: EXE, mods: ["FULL_TR"], manifest: { version_id: 11, installed_at: "2025-05-20" } },
      ["OYNA", "SÜRÜMÜ YÜKSELT", "AYARLAR"],
    ],
    [
      "the newest version with patches waiting",
      detail(),
      {
        path: EXE,
        mods: ["FULL_TR"],
        manifest: { version_id: 12, installed_at: "2025-05-20" },
        hasUpdate: true,
      },
      ["OYNA", "YAMALARI GÜNCELLE", "AYARLAR"],
    ],
    [
      "the newest version, up to date",
      detail(),
      { path: EXE, mods: ["FULL_TR"], manifest: { version_id: 12, installed_at: "2025-05-20" } },
      ["OYNA", "AYARLAR"],
    ],
    [
      "work in progress",
      detail({ versions: [{ id: 1, name: "1", projects: [project({ packages: [] })] }] }),
      {},
      ["YAPIM AŞAMASINDA"],
    ],
    ["no versions", detail({ versions: undefined }), {}, ["OYNA"]],
  ];

  it.each(cases)("%s", async (_, record, machine, expected) => {
    setup({ "golgelerin-sarkisi": record }, machine);
    await settle();
    await settle();
    expect(labels()).toEqual(expected);
  });

  it("every action button opens the download modal; a failed launch alerts", async () => {
    const s = setup(
      { "golgelerin-sarkisi": detail() },
      { path: EXE, mods: ["FULL_TR"], manifest: { version_id: 11, installed_at: "2025-05-20" } },
    );
    await settle();
    await settle();
    fireEvent.click(actions().getByText("SÜRÜMÜ YÜKSELT"));
    expect(s.lastModal().isOpen).toBe(true);
    act(() => s.lastModal().onClose());
    expect(s.lastModal().isOpen).toBe(false);
    fireEvent.click(actions().getByText("AYARLAR"));
    expect(s.lastModal().isOpen).toBe(true);

    fireEvent.click(actions().getByText("OYNA"));
    await settle();
    expect(s.bridge.calls("launch_game")[0].args).toEqual({ gameExePath: EXE });
    expect(s.deps.alert).toHaveBeenCalledWith("Oyun başlatılamadı.");
    expect(console.error).toHaveBeenCalledWith("Failed to launch game:", "exe yok");
  });

  it("a broken install offers no OYNA: it says so and removes it", async () => {
    const machine: Machine = {
      path: EXE,
      mods: ["VOICE_ONLY_TR"],
      manifest: null,
      failed: ["VOICE_ONLY_TR"],
    };
    const s = setup({ "golgelerin-sarkisi": detail() }, machine);
    await settle();
    await settle();
    expect(labels()).toEqual(["MODU KALDIR", "AYARLAR"]);
    expect(screen.getByRole("alert").textContent).toBe(
      "Son kurulum tamamlanmadı: oyun dosyaları yarım kalmış olabilir. Modu kaldırıp yeniden kurun.",
    );
    fireEvent.click(actions().getByText("MODU KALDIR"));
    await settle();
    await settle();
    expect(s.deps.confirm).toHaveBeenCalledTimes(1);
    expect(s.bridge.calls("uninstall_mod").map((c) => c.args)).toEqual([
      { gameExePath: EXE, modType: "VOICE_ONLY_TR" },
    ]);
    // Reloaded: nothing installed any more, the content's own action is back.
    expect(screen.queryByTestId("failed-install")).toBeNull();
    expect(labels()).toEqual(["İNDİR"]);
  });

  it("a failed install on top of a working one still hides OYNA; a refusal changes nothing", async () => {
    const s = setup(
      { "golgelerin-sarkisi": detail() },
      {
        path: EXE,
        mods: ["FULL_TR"],
        manifest: { version_id: 12, installed_at: "2025-05-20", incomplete: true },
      },
    );
    await settle();
    await settle();
    expect(labels()).toEqual(["MODU KALDIR", "AYARLAR"]);
    (s.deps.confirm as ReturnType<typeof vi.fn>).mockReturnValue(false);
    fireEvent.click(actions().getByText("MODU KALDIR"));
    await settle();
    expect(s.bridge.calls("uninstall_mod")).toEqual([]);
    expect(screen.getByTestId("failed-install")).toBeTruthy();
  });

  it("a status change from the modal reloads record and install state without the skeleton", async () => {
    const machine: Machine = { path: EXE, mods: [] };
    const s = setup({ "golgelerin-sarkisi": detail() }, machine);
    await settle();
    expect(labels()).toEqual(["İNDİR"]);
    machine.mods = ["FULL_TR"];
    machine.manifest = { version_id: 12, installed_at: "2025-05-20" };
    act(() => s.lastModal().onStatusChange());
    expect(screen.queryByTestId("detail-skeleton")).toBeNull();
    await settle();
    await settle();
    expect(labels()).toEqual(["OYNA", "AYARLAR"]);
    expect(s.get.mock.calls.filter(([p]) => p.startsWith("/contents/detail/"))).toHaveLength(2);
  });
});

describe("hero media", () => {
  it("plays a trailer, falls back to a screenshot on error, else shows the banner", async () => {
    const withMovie = detail({ movies: [{ webmMax: "m/max.webm", mp4Max: "m/max.mp4" }] });
    const s = setup({ "golgelerin-sarkisi": withMovie });
    await settle();
    const video = screen.getByTestId("hero-trailer");
    expect(video.getAttribute("src")).toBe("http://localhost:3001/m/max.webm");
    fireEvent.error(video);
    await settle();
    expect(screen.getByTestId("hero-image").getAttribute("src")).toBe(
      "http://localhost:3001/s/1.svg",
    );
    s.view.unmount();

    setup({ "golgelerin-sarkisi": detail({ screenshots: [] }) });
    await settle();
    expect(screen.getByTestId("hero-image").getAttribute("src")).toBe(
      "http://localhost:3001/headers/golge.svg",
    );
  });

  it("meta badges fall back when values are missing", async () => {
    setup({
      "golgelerin-sarkisi": detail({ genres: [], releaseDate: "", viewCount: undefined }),
    });
    await settle();
    const hero = within(screen.getByTestId("content-hero"));
    expect(hero.getByText("Oyun")).toBeTruthy();
    expect(hero.getByText("Bilinmiyor")).toBeTruthy();
    expect(hero.getByText("0")).toBeTruthy();
  });
});

describe("overview tab", () => {
  it("hides an empty developer list, shows the owner team and the requirements", async () => {
    const s = setup({
      "golgelerin-sarkisi": detail({
        versions: [{ id: 1, name: "1", proposals: [{ resultingProject: project() }] }],
        pcRequirements: { minimum: "<ul><li>8 GB</li></ul>", recommended: "" },
      }),
    });
    await settle();
    const info = within(screen.getByTestId("content-info"));
    expect(info.queryByText("Geliştirici")).toBeNull();
    expect(info.getByText("Kuzey Ateşi")).toBeTruthy();
    expect(info.getByText("Minimum")).toBeTruthy();
    expect(info.queryByText("Önerilen")).toBeNull();
    fireEvent.click(screen.getByTestId("owner-team"));
    expect(s.props.onNavigateToTeam).toHaveBeenCalledWith("anadolu-ses");
  });

  it("the gallery wraps, and one item stays put", async () => {
    setup({
      "golgelerin-sarkisi": detail({
        movies: [{ webmMax: "m/1.webm", thumbnail: "m/1.jpg" }],
        screenshots: [
          { path_full: "s/1.svg", path_thumbnail: "s/1t.svg" },
          { path_full: "", path_thumbnail: "s/x.svg" },
        ],
      }),
    });
    await settle();
    const gallery = within(screen.getByTestId("media-gallery"));
    const pressed = () =>
      gallery.getAllByTestId("gallery-preview").map((b) => b.getAttribute("aria-pressed"));
    expect(pressed()).toEqual(["true", "false"]); // the address-less screenshot is dropped
    fireEvent.click(gallery.getByLabelText("Önceki"));
    expect(pressed()).toEqual(["false", "true"]);
    fireEvent.click(gallery.getByLabelText("Sonraki"));
    expect(pressed()).toEqual(["true", "false"]);
  });
});

describe("localization tab", () => {
  const open = async (record: ContentDetail) => {
    setup({ "golgelerin-sarkisi": record });
    await settle();
    fireEvent.click(screen.getByRole("tab", { name: "Lokalizasyon Projesi" }));
    await settle();
  };
  const withProject = (p: LocalizationProject) =>
    detail({
      versions: [
        { id: 3, name: "3", projects: [p] },
        { id: 1, name: "1", projects: [] },
      ],
    });

  it("the newest version's project: progress, motto fall-back, cast", async () => {
    await open(withProject(project()));
    const tab = within(screen.getByTestId("localization-project"));
    const stats = tab.getAllByTestId("progress-stat").map((e) => e.textContent);
    // 101 of 200 → 51; recordable 0 falls back to the total: 50 → 25, 1 → 1 (rounded)
    expect(stats).toEqual(["Tercüme51%", "Dublaj25%", "Mix & Mastering1%"]);
    expect(tab.getByText("Lokalizasyon Ekibi")).toBeTruthy();
    expect(tab.getByText("Toplam 2 Karakter")).toBeTruthy();
    expect(tab.getAllByTestId("cast-chip")).toHaveLength(2);
  });

  it.each([
    [6, null],
    [7, "Tüm Oyuncu Kadrosunu Gör (7)"],
  ])("%d assignments", async (n, button) => {
    await open(withProject(project({ assignments: assignments(n), _count: { assignments: n } })));
    const tab = within(screen.getByTestId("localization-project"));
    expect(tab.getAllByTestId("cast-chip")).toHaveLength(6);
    expect(tab.queryByText(/Tüm Oyuncu Kadrosunu Gör/)?.textContent ?? null).toBe(button);
  });

  it("no statistics: every bar at 0%", async () => {
    await open(withProject(project({ statsSnapshot: undefined })));
    const stats = screen.getAllByTestId("progress-stat").map((e) => e.textContent);
    expect(stats).toEqual(["Tercüme0%", "Dublaj0%", "Mix & Mastering0%"]);
  });

  it("a newest version with only resultless proposals shows the empty card", async () => {
    await open(
      detail({
        versions: [
          { id: 1, name: "1", projects: [project()] },
          { id: 2, name: "2", projects: [], proposals: [{ resultingProject: null }] },
        ],
      }),
    );
    expect(screen.getByText("Bu sürüm için henüz aktif bir çalışma yok")).toBeTruthy();
  });
});

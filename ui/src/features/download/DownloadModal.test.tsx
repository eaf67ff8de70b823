import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { sessionWith } from "../../api/auth.ts";
import { TOKEN_KEY } from "../../api/token.ts";
import { memoryStorage } from "../../test/fakeService.ts";
import { useCookConsole } from "./cookConsoleStore.ts";
import { commandsOf, createClient } from "../../platform/index.ts";
import { FakeBridge } from "../../test/fakeBridge.ts";
import type { DownloadDeps } from "./deps.ts";
import { DownloadModal } from "./DownloadModal.tsx";
import { useInstallConsole } from "./installConsoleStore.ts";
import { InstallPanel } from "./InstallPanel.tsx";
import { InstallConsoleHost } from "./InstallProgressModal.tsx";
import { useConsoleStore } from "../../stores/consoles.ts";
import { ProposalForm } from "./ProposalForm.tsx";
import type { ContentDetail } from "../../api/contents.ts";
import type { LocalizationProject } from "../../api/projects.ts";

const PROJECT: LocalizationProject = {
  id: 501,
  name: "Gölge Dublaj",
  status: "COMPLETED",
  teamId: 7,
  contentVersionId: 12,
  team: { id: 7, name: "Işık Stüdyo", slug: "isik" },
  packages: [{ id: 1, version: "1.2", createdAt: "2025-01-05T00:00:00Z" }],
};
const CONTENT: ContentDetail = {
  slug: "golge",
  title: "Gölgelerin Şarkısı",
  versions: [{ id: 12, name: "1.1.0", projects: [PROJECT] }],
};
const MANIFEST = {
  urls: { base: "http://cdn/base.zip", versionPatches: ["http://cdn/p1.zip"], hotfixes: [] },
  inventory: [],
  serverTime: "2025-06-01T00:00:00Z",
};
const title = () => screen.queryByTestId("console-title")?.getAttribute("data-title") ?? null;
const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));

function setup(saved: string | null = null) {
  const bridge = new FakeBridge();
  const window: string[] = [];
  Object.assign(bridge.commands, {
    get_saved_game_path: () => saved,
    check_installed_mods: () => [],
    get_manifest_info: () => null,
    start_game_listener: () => null,
    force_focus: () => null,
    confirm_game_process: () => "/oyunlar/golge/Golge.exe",
    save_game_path: () => null,
    download_and_install: () => null,
  });
  const client = commandsOf(createClient(() => bridge));
  const get = vi.fn(async (path: string) => {
    if (path === "/auth/session") return { user: { role: "USER", username: "demo" } };
    if (path.startsWith("/profile/"))
      return { teamMemberships: [{ team: { id: 7, name: "Işık Stüdyo" } }] };
    if (path.startsWith("/packaging/sync-manifest")) return MANIFEST;
    return {};
  });
  const deps: DownloadDeps = {
    invoke: client.invoke,
    listen: client.listen,
    get: get as never,
    session: async () => (await get("/auth/session")) as never,
    post: vi.fn(async () => ({})) as never,
    ask: vi.fn(async () => true),
    confirm: () => true,
    alert: vi.fn(),
    openFile: vi.fn(async () => "C:\\Games\\X\\Game.exe"),
    window: {
      setFullscreen: async (on) => void window.push(`fullscreen ${on}`),
      setAlwaysOnTop: async (on) => void window.push(`top ${on}`),
      setFocus: async () => void window.push("focus"),
    },
    wait: () => new Promise(() => {}),
    every: () => () => {},
    now: () => 0,
  };
  const onNavigate = vi.fn();
  const onClose = vi.fn();
  const onStatusChange = vi.fn();
  const view = (isLoggedIn = true) => (
    <DownloadModal
      isOpen
      onClose={onClose}
      content={CONTENT}
      onNavigate={onNavigate}
      isLoggedIn={isLoggedIn}
      onStatusChange={onStatusChange}
      deps={deps}
    />
  );
  return { bridge, deps, get, window, onNavigate, onClose, onStatusChange, view };
}

afterEach(() => useInstallConsole.getState().close());

// The modal as a signed-in page opens it, over setup()'s deps with `change` in them.
function modalOver(change: Partial<DownloadDeps>, content = CONTENT) {
  const deps: DownloadDeps = { ...setup().deps, ...change };
  return (isOpen = true) => (
    <DownloadModal
      isOpen={isOpen}
      onClose={() => {}}
      content={content}
      onNavigate={() => {}}
      isLoggedIn
      onStatusChange={() => {}}
      deps={deps}
    />
  );
}

describe("download modal", () => {
  it("finds the game, lets the user decline, then installs and follows the console", async () => {
    const t = setup();
    render(t.view());
    await settle();
    fireEvent.click(await screen.findByText("Kurulumu Başlat"));
    await settle();
    expect(screen.getByText("OYUN ARANIYOR...")).toBeTruthy();
    expect(t.bridge.calls("start_game_listener")).toHaveLength(1);

    t.bridge.emit("possible-game-detected", { name: "Yanlis.exe", path: "/x/Yanlis.exe", pid: 5 });
    await settle();
    expect(screen.getByText("Oyun Algılandı!")).toBeTruthy();
    expect(t.window).toEqual(expect.arrayContaining(["fullscreen true", "top true", "focus"]));
    // a second detection while the prompt waits is ignored
    t.bridge.emit("possible-game-detected", { name: "Other.exe", path: "/x/Other.exe", pid: 6 });
    await settle();
    expect(screen.getByText("Yanlis.exe")).toBeTruthy();

    const started = t.bridge.calls("start_game_listener").length;
    fireEvent.click(screen.getByText("Hayır, Bu Değil"));
    await settle();
    expect(screen.getByText("OYUN ARANIYOR...")).toBeTruthy();
    expect(t.bridge.calls("start_game_listener").length).toBe(started + 1);
    expect(t.window.slice(-2)).toEqual(["fullscreen false", "top false"]);

    t.bridge.emit("possible-game-detected", {
      name: "Golge.exe",
      path: "/oyunlar/golge/Golge.exe",
      pid: 812,
    });
    await settle();
    fireEvent.click(screen.getByText("Evet, Kur"));
    await settle();
    await settle();
    expect(t.bridge.calls("confirm_game_process")[0].args).toEqual({ pid: 812 });
    const { payload } = t.bridge.calls("download_and_install")[0].args as {
      payload: { versionId: number };
    };
    expect(payload.versionId).toBe(12);
    expect(title()).toBe("KURULUM SİSTEMİ");
    expect(screen.getByText("Gölge Dublaj — 1.1.0 KURULUMU")).toBeTruthy();
    expect(t.bridge.listeners("possible-game-detected")).toBe(0);

    t.bridge.emit("packer-log", "[KATMAN 1] Ana paket kuruluyor...");
    t.bridge.emit("packer-log", "[TAMAMLANDI] Kurulum başarıyla bitti!");
    t.bridge.emit("packer-finished", 0);
    await settle();
    expect(title()).toBe("KURULUM TAMAMLANDI");
    expect(t.onStatusChange).toHaveBeenCalled();
    fireEvent.click(screen.getByText("Kapat ve Oyna"));
    expect(title()).toBeNull();
  });

  it("a manual pick, named from the path, installs without confirming a process", async () => {
    const t = setup();
    render(t.view());
    await settle();
    fireEvent.click(await screen.findByText("Kurulumu Başlat"));
    await settle();
    fireEvent.click(screen.getByText("Oyunu Manuel Seç"));
    await settle();
    expect(t.deps.openFile).toHaveBeenCalledWith({
      multiple: false,
      filters: [
        expect.objectContaining({
          name: "Executable",
          extensions: expect.arrayContaining(["exe", "x86_64"]),
          executable: true,
        }),
      ],
    });
    expect(screen.getByText("Game.exe")).toBeTruthy();
    fireEvent.click(screen.getByText("Evet, Kur"));
    await settle();
    await settle();
    expect(t.bridge.calls("confirm_game_process")).toHaveLength(0);
    expect(t.bridge.calls("save_game_path")[0].args).toEqual({
      slug: "golge",
      path: "C:\\Games\\X\\Game.exe",
    });
  });

  it("a failed install keeps its failure in the console", async () => {
    const t = setup("/kayitli/Golge.exe");
    render(t.view());
    await settle();
    await screen.findByText("KAYITLI OYUN KONUMU");
    fireEvent.click(await screen.findByText("Kurulumu Başlat"));
    await waitFor(() => expect(t.bridge.calls("download_and_install")).toHaveLength(1));
    expect(screen.queryByText("OYUN ARANIYOR...")).toBeNull();
    t.bridge.emit("packer-log", "[KATMAN 1] Ana paket kuruluyor...");
    t.bridge.emit("packer-log", "[KRİTİK HATA] Arşiv açılamadı");
    t.bridge.emit("packer-finished", 1);
    await settle();
    expect(title()).toBe("KURULUM BAŞARISIZ");
    expect(screen.getByText("Kapat")).toBeTruthy();
  });

  it("the console outlives the page that started the install", async () => {
    const t = setup("/kayitli/Golge.exe");
    render(<InstallConsoleHost app />);
    const page = render(t.view());
    await screen.findByText("KAYITLI OYUN KONUMU");
    fireEvent.click(await screen.findByText("Kurulumu Başlat"));
    await waitFor(() => expect(t.bridge.calls("download_and_install")).toHaveLength(1));
    expect(screen.getAllByTestId("console-title")).toHaveLength(1);
    page.unmount();
    t.bridge.emit("packer-log", "[KATMAN 1] Ana paket kuruluyor...");
    await settle();
    expect(screen.getByText("[KATMAN 1] Ana paket kuruluyor...")).toBeTruthy();
    expect(useConsoleStore.getState().openConsoles).toBe(1);
    t.bridge.emit("packer-finished", 0);
    await settle();
    fireEvent.click(screen.getByText("Kapat ve Oyna"));
    expect(useConsoleStore.getState().openConsoles).toBe(0);
  });

  it("a signed-out user is sent to the login tab", async () => {
    const t = setup();
    render(t.view(false));
    await settle();
    fireEvent.click(await screen.findByText("Kurulumu Başlat"));
    expect(t.onClose).toHaveBeenCalled();
    expect(t.onNavigate).toHaveBeenCalledWith("login");
    expect(screen.queryByText("OYUN ARANIYOR...")).toBeNull();
  });
});

describe("install panel uninstall", () => {
  it("removes every package type the folder holds", async () => {
    const t = setup();
    const onClearPath = vi.fn();
    t.bridge.commands.uninstall_mod = () => null;
    render(
      <InstallPanel
        project={PROJECT}
        installedModTypes={["VOICE_ONLY_TR", "TEXT_ONLY_TR"]}
        selectedTargetVersionId={12}
        contentVersions={CONTENT.versions!}
        availableVersions={CONTENT.versions!}
        onVersionChange={() => {}}
        savedPath="/oyun/Golge.exe"
        onClearPath={onClearPath}
        onStatusChange={() => {}}
        onStartDownload={() => {}}
        deps={t.deps}
      />,
    );
    fireEvent.click(screen.getByText("Modu Kaldır"));
    await waitFor(() => expect(onClearPath).toHaveBeenCalled());
    expect(
      t.bridge.calls("uninstall_mod").map((c) => (c.args as { modType: string }).modType),
    ).toEqual(["VOICE_ONLY_TR", "TEXT_ONLY_TR"]);
  });
});

describe("proposal form", () => {
  it("presets the single team when the teams arrive late", async () => {
    const post = vi.fn(async () => ({}));
    const onSuccess = vi.fn();
    const props = {
      content: CONTENT,
      onCancel: () => {},
      onSuccess,
      deps: { post: post as never },
    };
    const { rerender } = render(<ProposalForm {...props} userTeams={[]} />);
    expect(screen.getByText("Bir ekibe üye değilsiniz.")).toBeTruthy();
    rerender(<ProposalForm {...props} userTeams={[{ id: 7, name: "Işık Stüdyo" }]} />);
    expect((screen.getByLabelText("Proje Adı") as HTMLInputElement).value).toBe(
      "Işık Stüdyo - Gölgelerin Şarkısı",
    );
    fireEvent.click(screen.getByText("Teklifi Gönder"));
    await waitFor(() => expect(onSuccess).toHaveBeenCalled());
    expect(post).toHaveBeenCalledWith("/proposals", {
      teamId: 7,
      contentVersionId: 12,
      name: "Işık Stüdyo - Gölgelerin Şarkısı",
      workflowType: "FULL_PRODUCTION",
      message: "",
    });
  });
});

describe("sign-in state of the modal", () => {
  const DEMO_TOKEN = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.dGVzdC1zaWduYXR1cmUtdemo";
  const TEAM_CONTENT: ContentDetail = {
    ...CONTENT,
    versions: [{ id: 12, name: "1.1.0", projects: [{ ...PROJECT, teamId: 1 }] }],
  };

  it("a handed-over token session is a member like a cookie session", async () => {
    // As the service answers a bearer: no cookie session, the token check knows the user.
    const storage = memoryStorage({ [TOKEN_KEY]: DEMO_TOKEN });
    const get = vi.fn(async (path: string) => {
      if (path === "/auth/session") return {};
      if (path === "/auth/verify-token") return { username: "demo", role: "USER" };
      if (path === "/profile/demo")
        return {
          teamMemberships: [
            { team: { id: 1, name: "Anadolu Ses Atölyesi" } },
            { team: { id: 2, name: "Çeviri Kalesi" } },
          ],
        };
      return {};
    });
    const client = { get: get as never };
    const modal = modalOver(
      { get: get as never, session: () => sessionWith({ client, storage }) },
      TEAM_CONTENT,
    );
    render(modal());
    expect(await screen.findByTestId("version-build-panel")).toBeTruthy();
    expect(get).toHaveBeenCalledWith("/auth/verify-token");
    fireEvent.click(screen.getByRole("button", { name: "Yeni Proje Başlat" }));
    const select = await screen.findByRole<HTMLSelectElement>("combobox", { name: "Ekip" });
    const teams = [...select.options].map((o) => o.text);
    expect(teams).toEqual(["Ekip seçiniz...", "Anadolu Ses Atölyesi", "Çeviri Kalesi"]);
  });

  it("re-reads the role with each opening: a later reply without one is no administrator", async () => {
    const replies = [
      { user: { role: "OBSERVER", username: "gozcu" } },
      { user: { username: "gozcu" } },
    ];
    const modal = modalOver({ session: async () => replies.shift() as never }, TEAM_CONTENT);
    const view = render(modal(true));
    expect(await screen.findByTestId("version-build-panel")).toBeTruthy();
    view.rerender(modal(false));
    await settle();
    view.rerender(modal(true));
    await waitFor(() => expect(replies).toHaveLength(0));
    await settle();
    expect(screen.queryByTestId("version-build-panel")).toBeNull();
  });

  it("a running job's console can be opened again from the panels", async () => {
    useCookConsole.setState({ running: true, isOpen: false });
    try {
      const modal = modalOver({
        session: async () => ({ user: { role: "ADMIN", username: "demo" } }),
      });
      render(modal());
      fireEvent.click(await screen.findByText("Konsolu Aç"));
      expect(await screen.findByTestId("cook-console")).toBeTruthy();
      expect(screen.queryByTestId("cook-running")).toBeNull();
    } finally {
      useCookConsole.setState({ running: false, isOpen: false });
    }
  });

  it("a failed proposal says so in Turkish and keeps the form to retry or leave", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const post = vi.fn(async () => {
      throw new Error("Sunucu hatası oluştu");
    });
    const onCancel = vi.fn();
    render(
      <ProposalForm
        content={CONTENT}
        userTeams={[{ id: 7, name: "Işık Stüdyo" }]}
        onCancel={onCancel}
        onSuccess={() => {}}
        deps={{ post: post as never }}
      />,
    );
    fireEvent.click(screen.getByText("Teklifi Gönder"));
    expect((await screen.findByTestId("proposal-error")).textContent).toContain(
      "Teklif gönderilemedi. Sunucu hatası oluştu",
    );
    expect(screen.getByText("Teklifi Gönder").closest("button")!.disabled).toBe(false);
    fireEvent.click(screen.getByText("İptal"));
    expect(onCancel).toHaveBeenCalled();
  });

  it("while the teams load the form shows a sign, not 'no team'", () => {
    render(
      <ProposalForm
        content={CONTENT}
        userTeams={[]}
        isLoading
        onCancel={() => {}}
        onSuccess={() => {}}
      />,
    );
    expect(screen.getByText("Ekipleriniz yükleniyor...")).toBeTruthy();
    expect(screen.queryByText("Bir ekibe üye değilsiniz.")).toBeNull();
  });
});

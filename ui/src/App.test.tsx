import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import App from "./App.tsx";
import type { Session } from "./api/auth.ts";
import { apiClient } from "./api/client.ts";
import { SIGNED_IN_MARKER, TOKEN_KEY } from "./api/token.ts";
import type { SessionDeps } from "./features/session/useSessionLoad.ts";
import type { Updater } from "./features/updater/updater.ts";
import { commandsOf, createClient } from "./platform/index.ts";
import { FakeBridge } from "./test/fakeBridge.ts";
import { memoryStorage } from "./test/fakeService.ts";

const TOKEN = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiI1In0.dGVzdC1zaWduYXR1cmU";
const DEMO = { username: "demo", email: "demo@kavrin.local", isBanned: false };

function setup({ launchUrl = null as string | null } = {}) {
  const bridge = new FakeBridge();
  bridge.commands.get_launch_url = () => launchUrl;
  const client = commandsOf(createClient(() => bridge));
  let finishSession: (s: Session | null) => void = () => {};
  const storage = memoryStorage();
  const deps: SessionDeps = {
    getSession: () => new Promise((resolve) => (finishSession = resolve)),
    invoke: client.invoke,
    listen: client.listen,
    storage,
    reload: vi.fn(),
  };
  const updater: Updater = { check: vi.fn(async () => null), relaunch: vi.fn(async () => {}) };
  const view = render(<App sessionDeps={deps} updater={updater} />);
  return {
    bridge,
    deps,
    storage,
    updater,
    view,
    settle: () => act(async () => {}),
    endSession: (s: Session | null) => act(async () => finishSession(s)),
  };
}

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  // The frame's own requests: a signed-in user with nothing in particular.
  vi.spyOn(apiClient, "get").mockImplementation(async (path: string) => {
    if (path === "/auth/session") return { user: DEMO };
    if (path === "/notifications") return { notifications: [], unreadCount: 0 };
    return [];
  });
  window.sessionStorage.clear();
});
afterEach(() => vi.useRealTimers());

describe("session load", () => {
  it("shows only a spinner until the session is known", async () => {
    const app = setup();
    await app.settle();
    expect(screen.getByRole("status")).toBeTruthy();
    expect(screen.queryByText("MAĞAZA")).toBeNull();
    await app.endSession(null);
    expect(screen.getAllByText("Giriş Yap").length).toBeGreaterThan(0);
  });

  it("weighs a handed-over token only after the session load, and ignores it for a signed-in user", async () => {
    const app = setup();
    await app.settle();
    expect(app.bridge.listeners("deep-link")).toBe(1);
    await act(async () => app.bridge.emit("deep-link", `kavrin://auth?token=${TOKEN}`));
    expect(screen.queryByText("Oturum Aktarma")).toBeNull();
    await app.endSession({ user: DEMO });
    expect(screen.queryByText("Oturum Aktarma")).toBeNull();
    await act(async () => app.bridge.emit("deep-link", `kavrin://auth?token=${TOKEN}`));
    expect(screen.queryByText("Oturum Aktarma")).toBeNull();
  });

  it("offers a token that came during the load once nobody turned out to be signed in", async () => {
    const app = setup({ launchUrl: `kavrin://auth?token="${TOKEN}"` });
    await app.settle();
    expect(screen.queryByText("Oturum Aktarma")).toBeNull();
    await app.endSession(null);
    expect(screen.getByText("Oturum Aktarma")).toBeTruthy();
    expect(
      screen.getByText(
        "Web sitesindeki açık oturumunuz algılandı. Uygulamada da giriş yapmak ister misiniz?",
      ),
    ).toBeTruthy();
    fireEvent.click(screen.getByText("Evet, Giriş Yap"));
    expect(app.storage.getItem(TOKEN_KEY)).toBe(TOKEN);
    expect(app.deps.reload).toHaveBeenCalledTimes(1);
    expect(screen.queryByText("Oturum Aktarma")).toBeNull();
  });

  it("drops the token on Hayır", async () => {
    const app = setup();
    await app.endSession(null);
    await act(async () => app.bridge.emit("deep-link", `kavrin://x/${TOKEN}`));
    fireEvent.click(screen.getByText("Hayır"));
    expect(screen.queryByText("Oturum Aktarma")).toBeNull();
    expect(app.storage.getItem(TOKEN_KEY)).toBeNull();
    expect(app.deps.reload).not.toHaveBeenCalled();
  });

  it("opens the content of a download link, also with a token too short to count", async () => {
    const app = setup({ launchUrl: "kavrin://download?slug=col-kervani&token=short" });
    await app.endSession({ user: DEMO });
    expect(apiClient.get).toHaveBeenCalledWith(
      expect.stringMatching(/^\/contents\/detail\/col-kervani\?lang=tr&_t=\d+$/),
    );
    expect(screen.queryByText("Oturum Aktarma")).toBeNull();
  });

  it("stops listening when it goes away", async () => {
    const app = setup();
    await app.endSession(null);
    expect(app.bridge.listeners("deep-link")).toBe(1);
    app.view.unmount();
    await act(async () => {});
    expect(app.bridge.listeners("deep-link")).toBe(0);
  });
});

describe("ban screen", () => {
  it("holds a banned user on the ban screen, forgets the stored value and runs no update check", async () => {
    vi.useFakeTimers();
    const app = setup();
    window.localStorage.setItem(TOKEN_KEY, SIGNED_IN_MARKER);
    await app.endSession({
      user: {
        username: "yasakli",
        isBanned: true,
        banReason: null,
        banExpiresAt: "2030-06-15T18:30:00.000Z",
      },
    });
    expect(screen.getByText("Erişiminiz Engellendi")).toBeTruthy();
    expect(window.localStorage.getItem(TOKEN_KEY)).toBeNull();
    expect(screen.getByText("Belirtilen kuralların ihlali.")).toBeTruthy();
    expect(screen.getByText("15 Haziran 2030 21:30")).toBeTruthy();
    expect(screen.getByText("Kavrin Güvenlik Ekibi • ID: SEC-BAN-001")).toBeTruthy();
    expect(screen.queryByText("MAĞAZA")).toBeNull();
    await act(async () => {
      vi.advanceTimersByTime(10_000);
    });
    expect(app.updater.check).not.toHaveBeenCalled();
  });

  it("only isBanned true bans", async () => {
    const app = setup();
    await app.endSession({ user: { username: "x", isBanned: "true" as unknown as boolean } });
    expect(screen.queryByText("Erişiminiz Engellendi")).toBeNull();
  });
});

describe("frame", () => {
  it("suppresses the context menu while it exists", async () => {
    const app = setup();
    await app.endSession(null);
    const menu = () =>
      document.body.dispatchEvent(
        new MouseEvent("contextmenu", { bubbles: true, cancelable: true }),
      );
    expect(menu()).toBe(false);
    app.view.unmount();
    expect(menu()).toBe(true);
  });

  it("switches tabs from the header and shows the store for a tab without its choice", async () => {
    const app = setup();
    await app.endSession({ user: DEMO });
    expect(screen.getByText("Tüm İçerikler")).toBeTruthy();
    fireEvent.click(screen.getByText("KÜTÜPHANE"));
    expect(screen.getByText("Kütüphaneniz Çok Yakında")).toBeTruthy();
    fireEvent.click(screen.getByLabelText("Kullanıcı menüsü"));
    fireEvent.click(await screen.findByText("Ayarlar"));
    expect(screen.getByText("Ayarlar Çok Yakında")).toBeTruthy();
    // A screen still to be built carries its way back.
    fireEvent.click(screen.getByRole("button", { name: "Mağazaya Dön" }));
    expect(screen.getByText("Tüm İçerikler")).toBeTruthy();
  });

  it("signed out, the header offers sign-in and registration", async () => {
    const app = setup();
    await app.endSession(null);
    fireEvent.click(screen.getByText("Kayıt Ol"));
    expect(screen.getByText("Kavrin Hub dünyasına ilk adımını at.")).toBeTruthy();
    const back = screen.getByText("Zaten bir hesabınız var mı?", { exact: false });
    fireEvent.click(within(back).getByText("Giriş Yap"));
    // The button shows its sign for a frame before the sign-in page replaces the form.
    expect(within(back).getByRole("button", { name: "Giriş Yap" }).getAttribute("aria-busy")).toBe(
      "true",
    );
    expect(await screen.findByText("Maceraya kaldığın yerden devam et.")).toBeTruthy();
  });
});

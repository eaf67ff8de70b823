import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { apiClient } from "../../api/client.ts";
import { NOTIFICATIONS_REFRESH_MS, NotificationsDropdown } from "./NotificationsDropdown.tsx";
import { TeamsDropdown } from "./TeamsDropdown.tsx";

const settle = () => act(async () => {});

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => vi.useRealTimers());

describe("NotificationsDropdown", () => {
  it("asks at mount, every 60 s and at each opening", async () => {
    vi.useFakeTimers();
    const get = vi.spyOn(apiClient, "get").mockResolvedValue({ notifications: [], unreadCount: 0 });
    render(<NotificationsDropdown />);
    await settle();
    expect(get).toHaveBeenCalledTimes(1);
    await act(async () => {
      vi.advanceTimersByTime(NOTIFICATIONS_REFRESH_MS);
    });
    expect(get).toHaveBeenCalledTimes(2);
    fireEvent.click(screen.getByLabelText("Bildirimler"));
    await settle();
    expect(get).toHaveBeenCalledTimes(3);
    expect(get).toHaveBeenCalledWith("/notifications");
    expect(screen.getByText("Henüz mesajın yok.")).toBeTruthy();
  });

  it.each([
    [{ notifications: [], unreadCount: 0 }],
    [{ notifications: [{ id: 1, title: "t", isRead: true }] }],
  ])("a count of 0 or none shows neither dot nor badge: %j", async (answer) => {
    vi.spyOn(apiClient, "get").mockResolvedValue(answer);
    render(<NotificationsDropdown />);
    fireEvent.click(screen.getByLabelText("Bildirimler"));
    await settle();
    expect(screen.queryByTestId("unread-dot")).toBeNull();
    expect(screen.queryByText(/Yeni$/)).toBeNull();
  });

  it("shows the count, the dates in Turkish, and service text as text", async () => {
    vi.spyOn(apiClient, "get").mockResolvedValue({
      notifications: [
        {
          id: 1,
          title: "Yeni sürüm",
          message: '<img src=x onerror="alert(1)">Paket güncellendi',
          createdAt: "2025-05-14T22:20:00.000Z",
          isRead: false,
        },
      ],
      unreadCount: 1,
    });
    render(<NotificationsDropdown />);
    fireEvent.click(screen.getByLabelText("Bildirimler"));
    await settle();
    expect(screen.getByTestId("unread-dot")).toBeTruthy();
    expect(screen.getByText("1 Yeni")).toBeTruthy();
    expect(screen.getByText("15.05.2025")).toBeTruthy();
    expect(screen.getByText('<img src=x onerror="alert(1)">Paket güncellendi')).toBeTruthy();
    expect(document.querySelector("img")).toBeNull();
    expect(screen.getByText("Tümünü Gör")).toBeTruthy();
  });

  it("the dot pulses a few times, and again only when the unread count rises", async () => {
    vi.useFakeTimers();
    const counts = [1, 1, 3, 2];
    const get = vi.spyOn(apiClient, "get");
    for (const unreadCount of counts) get.mockResolvedValueOnce({ notifications: [], unreadCount });
    render(<NotificationsDropdown />);
    await settle();
    const rings: Element[] = [];
    for (let i = 0; i < counts.length; i++) {
      if (i > 0) {
        await act(async () => {
          vi.advanceTimersByTime(NOTIFICATIONS_REFRESH_MS);
        });
      }
      const ring = screen.getByTestId("unread-pulse");
      // Never the utility that pulses for ever.
      expect(ring.className).not.toMatch(/animate-ping/);
      expect(ring.className).toMatch(/kavrin-pulse-few/);
      rings.push(ring);
    }
    // The same count and a fall keep the ring (it has come to rest); a rise starts a new one.
    expect(rings[1]).toBe(rings[0]);
    expect(rings[2]).not.toBe(rings[1]);
    expect(rings[3]).toBe(rings[2]);
  });
});

describe("TeamsDropdown", () => {
  it("loads when first opened, keeps a loaded list, and asks again while it is empty", async () => {
    const get = vi
      .spyOn(apiClient, "get")
      .mockResolvedValueOnce([])
      .mockResolvedValue([
        {
          id: 1,
          slug: "isik-studyo",
          name: "işitme stüdyosu",
          myMembership: { authorityRole: "ADMIN" },
        },
        {
          id: 2,
          slug: "ceviri-kalesi",
          name: "Çeviri Kalesi",
          logoUrl: "teams/ck.svg",
          role: "EDITOR",
        },
        { id: 3, slug: "yeni", name: "Yeni", myMembership: {} },
      ]);
    const onTeam = vi.fn();
    const onStudio = vi.fn();
    render(<TeamsDropdown onNavigateToTeam={onTeam} onNavigateToStudio={onStudio} />);
    expect(get).not.toHaveBeenCalled();
    const button = screen.getByRole("button", { name: /Ekiplerim/ });

    fireEvent.click(button);
    await settle();
    expect(screen.getByText("Henüz bir ekibe dahil değilsin.")).toBeTruthy();
    fireEvent.click(button);
    fireEvent.click(button);
    await settle();
    expect(get).toHaveBeenCalledTimes(2);
    expect(screen.getByText("İ")).toBeTruthy(); // the first letter, upper-cased the Turkish way
    expect(screen.getByText("ADMIN")).toBeTruthy();
    expect(screen.getByText("EDITOR")).toBeTruthy();
    expect(screen.getByText("Üye")).toBeTruthy();

    // Every team's row has its studio button beside it.
    expect(screen.getAllByTitle("Stüdyoyu Aç")).toHaveLength(3);
    fireEvent.click(screen.getAllByTitle("Stüdyoyu Aç")[0]);
    expect(onStudio).toHaveBeenCalledWith("isik-studyo");
    fireEvent.click(button);
    await settle();
    fireEvent.click(screen.getByText("Çeviri Kalesi"));
    expect(onTeam).toHaveBeenCalledWith("ceviri-kalesi");
    expect(get).toHaveBeenCalledTimes(2);
  });

  it("closes on a press outside", async () => {
    vi.spyOn(apiClient, "get").mockResolvedValue([]);
    render(<TeamsDropdown onNavigateToTeam={vi.fn()} onNavigateToStudio={vi.fn()} />);
    fireEvent.click(screen.getByRole("button", { name: /Ekiplerim/ }));
    await settle();
    expect(screen.getByText("Henüz bir ekibe dahil değilsin.")).toBeTruthy();
    fireEvent.mouseDown(document.body);
    await settle();
    expect(screen.queryByText("Henüz bir ekibe dahil değilsin.")).toBeNull();
  });
});

import clsx from "clsx";
import { Bell } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { apiClient } from "../../api/client.ts";
import { notificationDate, readNotifications, type NotificationsAnswer } from "./notifications.ts";
import { useMenu } from "./useOutsideClose.ts";
import { DropdownPanel } from "../../components/DropdownPanel";

export const NOTIFICATIONS_REFRESH_MS = 60_000;

export function NotificationsDropdown() {
  const { open, setOpen, ref } = useMenu();
  const [data, setData] = useState<NotificationsAnswer>({ notifications: [], unreadCount: 0 });
  // Bumped when the unread count rises, which pulses the dot again.
  const [news, setNews] = useState(0);
  const lastCount = useRef(0);

  const load = useCallback(async () => {
    try {
      const answer = readNotifications(await apiClient.get("/notifications"));
      if (answer.unreadCount > lastCount.current) setNews((k) => k + 1);
      lastCount.current = answer.unreadCount;
      setData(answer);
    } catch (e) {
      console.error("Notifications fetch failed:", e);
    }
  }, []);

  useEffect(() => {
    void load();
    const timer = setInterval(() => void load(), NOTIFICATIONS_REFRESH_MS);
    return () => clearInterval(timer);
  }, [load]);

  function toggle() {
    const opening = !open;
    setOpen(opening);
    if (opening) void load();
  }

  const { notifications, unreadCount } = data;

  return (
    <div ref={ref} className="relative">
      <button
        type="button"
        onClick={toggle}
        aria-label="Bildirimler"
        aria-expanded={open}
        className="relative rounded-full p-2.5 text-kavrin-text-light transition-colors hover:bg-white/10"
      >
        <Bell className="h-5 w-5" />
        {unreadCount > 0 && (
          <span data-testid="unread-dot" className="absolute top-2 right-2 flex h-2.5 w-2.5">
            {/* A few pulses, then still: a ring that pulses for ever keeps the page drawing. */}
            <span
              key={news}
              data-testid="unread-pulse"
              className="kavrin-pulse-few absolute inline-flex h-full w-full rounded-full bg-kavrin-purple-bright opacity-75"
            />
            <span className="relative inline-flex h-2.5 w-2.5 rounded-full bg-kavrin-purple-bright" />
          </span>
        )}
      </button>
      <DropdownPanel open={open} className="w-80">
        <div className="flex items-center justify-between border-b border-white/5 px-4 py-3">
          <p className="text-sm font-bold text-white">Bildirimler</p>
          {unreadCount > 0 && (
            <span className="rounded-full bg-kavrin-purple-bright/20 px-2 py-0.5 text-[11px] font-bold text-kavrin-purple-bright">
              {unreadCount} Yeni
            </span>
          )}
        </div>
        {notifications.length === 0 ? (
          <p className="px-4 py-8 text-center text-sm text-kavrin-text-dark">Henüz mesajın yok.</p>
        ) : (
          <>
            <ul className="max-h-96 overflow-y-auto">
              {notifications.map((n) => (
                <li
                  key={n.id}
                  className={clsx(
                    "border-b border-white/5 px-4 py-3",
                    n.isRead === false && "bg-kavrin-purple-bright/10",
                  )}
                >
                  <p className="text-sm font-semibold text-white">{n.title}</p>
                  <p className="mt-1 line-clamp-2 text-xs text-kavrin-text-dark">{n.message}</p>
                  <p className="mt-1.5 text-[10px] text-white/30">
                    {notificationDate(n.createdAt)}
                  </p>
                </li>
              ))}
            </ul>
            <button
              type="button"
              className="w-full py-3 text-xs font-bold text-kavrin-text-dark transition-colors hover:bg-white/5 hover:text-white"
            >
              Tümünü Gör
            </button>
          </>
        )}
      </DropdownPanel>
    </div>
  );
}

import { formatDate } from "../../lib/format.ts";

export interface UserNotification {
  id: string | number;
  title?: string;
  message?: string;
  createdAt?: string;
  isRead?: boolean;
}

export interface NotificationsAnswer {
  notifications: UserNotification[];
  unreadCount: number;
}

// A missing list counts as empty and a missing count as 0.
export function readNotifications(answer: unknown): NotificationsAnswer {
  const a = (answer && typeof answer === "object" ? answer : {}) as Record<string, unknown>;
  return {
    notifications: Array.isArray(a.notifications) ? (a.notifications as UserNotification[]) : [],
    unreadCount: typeof a.unreadCount === "number" ? a.unreadCount : 0,
  };
}

export function notificationDate(createdAt: string | undefined): string {
  return formatDate(createdAt);
}

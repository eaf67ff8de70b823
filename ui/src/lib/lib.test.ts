import { describe, expect, it, vi } from "vitest";
import {
  formatDate,
  formatLongDateTime,
  formatMonthYear,
  formatNumber,
  formatShortDate,
  formatTime,
  formatYear,
} from "./format.ts";
import { formatRelativeTime } from "./relativeTime.ts";
import { makeSwrApiFetcher } from "./swrFetcher.ts";
import { makeTranslator } from "./translator.ts";

describe("makeTranslator", () => {
  const t = makeTranslator();
  it.each([
    ["complete_stage", undefined, "Aşamayı Tamamla"],
    ["task_remaining", { count: 5 }, "5 replik miksaj bekliyor"],
    ["Teams.Studio.Mixing.LineList.toasts.id_copied", { defaultValue: "42" }, "ID Kopyalandı: 42"],
    ["Teams.Studio.Vitals.stages_count", { count: 0 }, "0 farklı aşamada"],
    ["no.such.key", undefined, "no.such.key"],
    ["no.such.key {count}", { count: 3 }, "no.such.key 3"],
    // Values go in literally, replacement patterns included.
    ["task_remaining", { count: "$&" }, "$& replik miksaj bekliyor"],
    ["task_remaining", { count: "$1$$`$'" }, "$1$$`$' replik miksaj bekliyor"],
    ["task_remaining", { other: 1 }, "{count} replik miksaj bekliyor"],
    ["toString", undefined, "toString"],
  ])("t(%j, %j) is %j", (key, vars, expected) => {
    expect(t(key, vars)).toBe(expected);
  });

  it("replaces only the first occurrence of each placeholder", () => {
    const own = makeTranslator({ twice: "{count} ve {count}, {name}" });
    expect(own("twice", { count: 2, name: "{count}" })).toBe("2 ve {count}, {count}");
  });

  it("has a text for every dashboard key", () => {
    const keys = [
      "Teams.Studio.Vitals.active_projects",
      "Teams.Studio.Vitals.stages_count",
      "Teams.Studio.Vitals.overall_progress",
      "Teams.Studio.Vitals.weekly_activity",
      "Teams.Studio.Vitals.last_7_days",
      "Teams.Studio.Vitals.urgent_tasks",
      "Teams.Studio.Vitals.revision_pending",
      "Teams.Studio.Portfolio.title",
      "Teams.Studio.Portfolio.empty",
      "Teams.Studio.ActivityCenter.title",
      "Teams.Studio.ActivityCenter.recent_activity",
      "Teams.Studio.ActivityCenter.no_activity",
      "Teams.Studio.ActivityCenter.weekly_mvps",
      "Teams.Studio.ActivityCenter.no_mvps",
      "Teams.Studio.Strategy.title",
      "Teams.Studio.Strategy.skill_distribution",
      "Teams.Studio.Strategy.member",
      "Teams.Studio.Strategy.empty",
      "Teams.Studio.Dashboard.error_loading",
    ];
    for (const key of keys) expect(t(key), key).not.toBe(key);
    expect(t("Teams.Studio.Vitals.stages_count")).toContain("{count}");
  });
});

describe("formatRelativeTime (Europe/Istanbul)", () => {
  const now = Date.parse("2025-06-15T12:00:00+03:00");
  const ago = (seconds: number) => new Date(now - seconds * 1000).toISOString();
  it.each([
    [null, "hiçbir zaman"],
    [undefined, "hiçbir zaman"],
    ["", "hiçbir zaman"],
    ["bozuk tarih", "hiçbir zaman"],
    [ago(30), "az önce"],
    [ago(60), "az önce"],
    [ago(61), "1 dakika önce"],
    [ago(90), "1 dakika önce"],
    [ago(119), "1 dakika önce"],
    [ago(3600), "60 dakika önce"],
    [ago(3601), "1 saat önce"],
    [ago(86_400), "24 saat önce"],
    [ago(48 * 3600), "2 gün önce"],
    [ago(45 * 86_400), "1 ay önce"],
    [ago(400 * 86_400), "1 yıl önce"],
    [ago(-3600), "az önce"],
    // A local date text without a zone is read in the pinned zone.
    ["2025-06-15T11:58:00", "2 dakika önce"],
  ])("%j gives %j", (date, expected) => {
    expect(formatRelativeTime(date, now)).toBe(expected);
  });
});

describe("swrApiFetcher", () => {
  it("asks the service client for the key without its first /api", async () => {
    const get = vi.fn(async (path: string) => ({ path }));
    const fetcher = makeSwrApiFetcher({ get: get as never });
    await expect(fetcher("/api/teams/7/studio-vitals")).resolves.toEqual({
      path: "/teams/7/studio-vitals",
    });
    await fetcher("/api/teams/7/api/x");
    expect(get).toHaveBeenLastCalledWith("/teams/7/api/x");
  });
});

describe("Turkish formats whatever the machine's locale and zone", () => {
  // 2026-12-17 04:21:37 UTC is 07:21:37 in Istanbul.
  const at = Date.UTC(2026, 11, 17, 4, 21, 37);
  it.each([
    ["formatNumber", () => formatNumber(12500), "12.500"],
    ["formatNumber of a missing value", () => formatNumber(undefined), "0"],
    ["formatNumber of text", () => formatNumber("15555"), "15.555"],
    ["formatNumber of garbage", () => formatNumber("x"), "0"],
    ["formatDate", () => formatDate(at), "17.12.2026"],
    ["formatTime", () => formatTime(at), "07:21:37"],
    ["formatShortDate", () => formatShortDate(at), "17 Ara"],
    ["formatMonthYear", () => formatMonthYear(at), "Aralık 2026"],
    ["formatLongDateTime", () => formatLongDateTime(at), "17 Aralık 2026 07:21"],
    // 23:30 UTC on New Year's Eve is already the next year in Istanbul.
    ["formatYear across midnight", () => formatYear("2021-12-31T23:30:00Z"), "2022"],
    ["formatDate of garbage", () => formatDate("yarın"), ""],
    ["formatShortDate of nothing", () => formatShortDate(null), null],
  ])("%s", (_name, run, expected) => {
    expect(run()).toBe(expected);
  });
});

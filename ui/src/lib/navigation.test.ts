import { describe, expect, it } from "vitest";
import {
  initialNavigation,
  navigate,
  screenFor,
  type NavigationAction,
  type NavigationState,
} from "./navigation.ts";

const at = (over: Partial<NavigationState>): NavigationState => ({ ...initialNavigation, ...over });

describe("screenFor", () => {
  it.each([
    [at({}), { screen: "store" }],
    [at({ tab: "detail" }), { screen: "store" }],
    [at({ tab: "detail", contentSlug: "col-kervani" }), { screen: "detail", slug: "col-kervani" }],
    [at({ tab: "team" }), { screen: "store" }],
    [at({ tab: "team", teamSlug: "isik-studyo" }), { screen: "team", slug: "isik-studyo" }],
    [at({ tab: "studio" }), { screen: "store" }],
    [at({ tab: "studio", teamSlug: "isik-studyo" }), { screen: "studio", teamSlug: "isik-studyo" }],
    [at({ tab: "profile" }), { screen: "profile", username: null }],
    [
      at({ tab: "profile", profileUsername: "zentiko" }),
      { screen: "profile", username: "zentiko" },
    ],
    [at({ tab: "library" }), { screen: "library" }],
    [at({ tab: "settings" }), { screen: "settings" }],
    [at({ tab: "login" }), { screen: "login" }],
    [at({ tab: "register" }), { screen: "register" }],
    [at({ tab: "kesfet" }), { screen: "store" }],
  ])("%j", (state, screen) => expect(screenFor(state)).toEqual(screen));
});

describe("navigate", () => {
  const run = (...actions: NavigationAction[]) => actions.reduce(navigate, initialNavigation);

  it("going back from a team page leads to the detail tab, which shows the store without a content", () => {
    const s = run({ type: "team", slug: "isik-studyo" }, { type: "backFromTeam" });
    expect(s).toMatchObject({ tab: "detail", teamSlug: null });
    expect(screenFor(s)).toEqual({ screen: "store" });
  });

  it("going back from a team page returns to the content it came from", () => {
    const s = run(
      { type: "detail", slug: "col-kervani" },
      { type: "team", slug: "isik-studyo" },
      { type: "backFromTeam" },
    );
    expect(screenFor(s)).toEqual({ screen: "detail", slug: "col-kervani" });
  });

  it("the studio goes back to its team, which stays chosen", () => {
    const s = run({ type: "studio", slug: "isik-studyo" }, { type: "backFromStudio" });
    expect(screenFor(s)).toEqual({ screen: "team", slug: "isik-studyo" });
  });

  it("a download link opens the detail page and asks it to open the download once", () => {
    const s = run({ type: "detail", slug: "col-kervani", autoOpenDownload: true });
    expect(s).toMatchObject({ tab: "detail", contentSlug: "col-kervani", autoOpenDownload: true });
    expect(navigate(s, { type: "autoOpenDone" }).autoOpenDownload).toBe(false);
    expect(run({ type: "backFromDetail" })).toMatchObject({ tab: "store", contentSlug: null });
  });

  it("choices stay until they are replaced", () => {
    const s = run(
      { type: "profile", username: "zentiko" },
      { type: "detail", slug: "col-kervani" },
      { type: "tab", tab: "profile" },
    );
    expect(screenFor(s)).toEqual({ screen: "profile", username: "zentiko" });
  });
});

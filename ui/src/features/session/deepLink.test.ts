import { describe, expect, it } from "vitest";
import { parseDeepLink } from "./deepLink.ts";

const TOKEN = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl"; // 48 characters

describe("parseDeepLink", () => {
  it.each([
    ["kavrin://auth?token=" + TOKEN, TOKEN, null],
    ["kavrin://auth?token=" + TOKEN + "&next=store", TOKEN, null],
    ["kavrin://auth?x=1&token=" + TOKEN, TOKEN, null],
    ['kavrin://auth?token="' + TOKEN + '"', TOKEN, null],
    ["kavrin://auth?token='" + TOKEN + "'", TOKEN, null],
    ["kavrin://auth?token= " + TOKEN + " ", TOKEN, null],
    ["kavrin://auth/" + TOKEN, TOKEN, null],
    // Only the last segment counts, and only when it looks like a token.
    ["kavrin://auth/" + TOKEN + "/store", null, null],
    ["kavrin://auth/notatoken" + "x".repeat(30), null, null],
    // 20 characters or fewer is no token; 21 is one.
    ["kavrin://auth?token=" + "a".repeat(20), null, null],
    ["kavrin://auth?token=" + "a".repeat(21), "a".repeat(21), null],
    ["kavrin://auth/ey" + "a".repeat(18), null, null],
    // The length is counted before trimming.
    ["kavrin://auth?token=" + "  " + "a".repeat(19), "a".repeat(19), null],
    ["kavrin://download?slug=istanbul-gecesi", null, "istanbul-gecesi"],
    ["kavrin://download?slug=istanbul-gecesi&token=short", null, "istanbul-gecesi"],
    ["kavrin://download?slug=col-kervani&token=" + TOKEN, TOKEN, "col-kervani"],
    ["kavrin://download?slug=%C3%A7%C3%B6l", null, "çöl"],
    ["kavrin://download?slug=%E0%A4%A", null, "%E0%A4%A"],
    ["kavrin://open?slug=istanbul-gecesi", null, null],
    ["kavrin://", null, null],
    ["", null, null],
  ])("%s", (link, token, slug) => {
    expect(parseDeepLink(link)).toEqual({ token, slug });
  });

  it("reads nothing from a payload that is not text", () => {
    expect(parseDeepLink(42)).toEqual({ token: null, slug: null });
    expect(parseDeepLink(null)).toEqual({ token: null, slug: null });
  });
});

// @vitest-environment jsdom
// The sanitiser needs a complete DOM; the page engines and jsdom are, happy-dom is not.
import { describe, expect, it } from "vitest";
import { sanitizeHtml } from "./safeHtml.ts";

describe("sanitizeHtml", () => {
  it.each([
    ["<p>a<script>window.x=1</script></p>", "<p>a</p>"],
    ['<img src="a.png" onerror="window.x=1">', '<img src="a.png">'],
    ['<iframe src="https://e.invalid"></iframe><p>b</p>', "<p>b</p>"],
    ['<object data="x.swf"></object><embed src="x">c', "c"],
    ['<a href="javascript:window.x=1">d</a>', '<a target="_blank" rel="noopener noreferrer">d</a>'],
    ['<p style="position:fixed;inset:0">e</p>', "<p>e</p>"],
    ["<style>body{display:none}</style>f", "f"],
    ['<form action="https://e.invalid"><input name="p"></form>g', "g"],
    ['<svg onload="window.x=1"><circle/></svg>h', "h"],
    [
      "<p><strong>B</strong> <em>i</em><br><ul><li>l</li></ul><ol><li>o</li></ol></p>",
      "<p><strong>B</strong> <em>i</em><br></p><ul><li>l</li></ul><ol><li>o</li></ol><p></p>",
    ],
    [
      '<a href="https://kavrin.app/x">site</a>',
      '<a href="https://kavrin.app/x" target="_blank" rel="noopener noreferrer">site</a>',
    ],
    [
      '<a href="mailto:destek@kavrin.app" target="_self">mail</a>',
      '<a href="mailto:destek@kavrin.app" target="_blank" rel="noopener noreferrer">mail</a>',
    ],
  ])("%s", (html, clean) => {
    expect(sanitizeHtml(html)).toBe(clean);
  });

  it("nothing in, nothing out", () => {
    expect(sanitizeHtml(null)).toBe("");
    expect(sanitizeHtml("")).toBe("");
  });
});

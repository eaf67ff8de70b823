import { describe, expect, it } from "vitest";
import { sanitizeHtml } from "./safeHtml.ts";

// happy-dom's DOM defeats the sanitiser (it would keep scripts); then only text is shown.
describe("sanitizeHtml where the DOM cannot be trusted", () => {
  it("shows the text and no markup", () => {
    const out = sanitizeHtml('<p>Metin <b>kalın</b><img src="x" onerror="window.x=1"></p>');
    expect(out).toBe("Metin kalın");
    expect(sanitizeHtml("<i>1 &lt; 2</i>")).toBe("1 &lt; 2");
  });
});

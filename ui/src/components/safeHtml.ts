import DOMPurify from "dompurify";

// Service HTML (descriptions, system requirements) is shown as markup, never trusted: no
// scripts, handlers, frames, objects, forms or styles; formatting, lists, images and links stay.
const FORBID_TAGS = [
  "script",
  "style",
  "link",
  "meta",
  "base",
  "iframe",
  "frame",
  "frameset",
  "object",
  "embed",
  "applet",
  "form",
  "input",
  "button",
  "textarea",
  "select",
  "option",
  "svg",
  "math",
];
// "style" could lay a description over the whole window.
const FORBID_ATTR = ["style", "srcdoc", "formaction", "action"];
const LINK_SCHEMES = /^(https?:|mailto:)/i;

type Purifier = ReturnType<typeof DOMPurify>;
let purifier: Purifier | null | undefined;

const CONFIG = {
  USE_PROFILES: { html: true },
  FORBID_TAGS,
  FORBID_ATTR,
  ALLOW_DATA_ATTR: false,
};

// A DOM the sanitiser cannot work with (some test DOMs) must not let markup through: such a
// page gets the text only.
const PROBE = '<p>a<script>b</script><img src="c" onerror="d"></p>';
const PROBE_CLEAN = '<p>a<img src="c"></p>';

function instance(): Purifier | null {
  if (purifier !== undefined) return purifier;
  const made = DOMPurify(window);
  // A link in service text never replaces the program's page: it opens outside, where the
  // program hands http(s) and mail links to the system.
  made.addHook("afterSanitizeAttributes", (node) => {
    if (node.tagName !== "A") return;
    const href = node.getAttribute("href") ?? "";
    if (!LINK_SCHEMES.test(href.trim())) node.removeAttribute("href");
    node.setAttribute("target", "_blank");
    node.setAttribute("rel", "noopener noreferrer");
  });
  purifier = made.isSupported && made.sanitize(PROBE, CONFIG) === PROBE_CLEAN ? made : null;
  return purifier;
}

function escapeText(html: string): string {
  const box = document.createElement("div");
  box.textContent = new DOMParser().parseFromString(html, "text/html").body.textContent ?? "";
  return box.innerHTML;
}

export function sanitizeHtml(html: string | null | undefined): string {
  if (!html) return "";
  const p = instance();
  return p ? (p.sanitize(html, CONFIG) as string) : escapeText(html);
}

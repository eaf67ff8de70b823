#!/usr/bin/python3
"""The first run as a user sees it, in the program's own 800 × 600 window against the local
service: every modal and overlay fits the window (its close button inside the viewport and
clickable), the drop-down lists are readable in the dark theme, colour emoji are drawn and
upper-cased labels keep the dot of "İ".

    screens_e2e.py --kavrin BUILD/kavrin --client BUILD/tests/kavrin_e2e_client --log-dir DIR

Screenshots are named by what they show: "<modal>-800x600.png", "dropdown-800x600.png",
"emoji-800x600.png", "upper-case-labels-800x600.png". The interface talks to the development
hosts (localhost:3000 and :3001), so the run takes a network namespace of its own.
"""

import json
import os
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import kavrin_e2e as k  # noqa: E402
import road_e2e as road  # noqa: E402
from kavrin_e2e import Failure, check, wait_for  # noqa: E402

BUDGET_SECONDS = 150

# The button (found by `pick`, a script answering an element) as the user meets it: fully
# inside the viewport and the topmost element at its centre, so a click lands on it.
REACHABLE = r"""
const b = arguments[0];
if (!b) return "no such button";
const r = b.getBoundingClientRect();
const w = window.innerWidth, h = window.innerHeight;
if (r.width === 0 || r.height === 0) return "not drawn";
if (r.left < 0 || r.top < 0 || r.right > w || r.bottom > h)
  return `outside the ${w}×${h} viewport: ${Math.round(r.left)},${Math.round(r.top)} – ` +
         `${Math.round(r.right)},${Math.round(r.bottom)}`;
const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
if (!top || !(top === b || b.contains(top)))
  return "covered by " + (top ? top.outerHTML.slice(0, 120) : "nothing");
return "ok";
"""

# The innermost visible button under `scope` whose text or label is `text`.
BUTTON = r"""
const [text, scope] = arguments;
const root = scope ? document.querySelector(scope) : document;
if (!root) return null;
const hits = [...root.querySelectorAll("button")].filter((e) =>
  ((e.getAttribute("aria-label") || "") === text || (e.innerText || "").trim() === text) &&
  e.getClientRects().length > 0);
return hits.length ? hits[hits.length - 1] : null;
"""


class Run(road.Run):
    SUITES = {"screens": ["start", "session_prompt", "sign_in", "labels_and_emoji",
                          "search_and_drawer", "download_modal_and_form", "game_search",
                          "install_console_and_archive", "lightbox"]}
    NEEDS_PROGRAM = {"start"}

    # ── helpers ──────────────────────────────────────────────────────────────────────────

    def button(self, text, scope=None):
        return self.session.execute(BUTTON, text, scope)

    def press(self, text, scope=None, timeout=10):
        """Clicks the button through WebDriver once it is there and settled."""
        element = wait_for(lambda: self.button(text, scope), timeout, 0.1, f"the button {text!r}")
        k.click_settled(self.session, element, f"the button {text!r}")

    def open_modal(self):
        """The hero's button, pressed once the page's entrance animations let it be hit."""
        def pressed():
            element = self.session.find("[data-testid=hero-actions] button")[k.ELEMENT_KEY]
            try:
                self.session.call("POST", f"/element/{element}/click", {})
                return True
            except k.WebDriverError as e:
                if e.error != "element click intercepted":
                    raise
                return False

        wait_for(pressed, k.SETTLE_LIMIT, 0.2, "the hero's button to take the click")
        self.present("[data-testid=install-panel]", "the install panel in the modal")

    def reachable(self, text, scope, shot, timeout=10):
        """Waits until the button is on screen and reachable, saves the screenshot `shot`,
        and clicks it through WebDriver (a real pointer click, refused when covered)."""
        def probe():
            state = self.session.execute(REACHABLE, self.button(text, scope))
            if state != "ok":
                raise Failure(f"{text!r} in {scope}: {state}")
            return True

        wait_for(probe, timeout, 0.2, f"{text!r} to be reachable")
        element = self.wait_settled(self.button(text, scope), f"{text!r} in {scope}", opaque=True)
        probe()
        self.save_screenshot(shot)
        k.click_settled(self.session, element, f"{text!r} in {scope}")

    def gone(self, css, what):
        wait_for(lambda: not self.session.execute(
            "return !!document.querySelector(arguments[0]);", css), k.SETTLE_LIMIT, 0.1,
            f"{what} to close")

    def present(self, css, what, timeout=10):
        wait_for(lambda: self.session.execute(
            "return !!document.querySelector(arguments[0]);", css), timeout, 0.1, what)

    def shot(self, name):
        data = self.save_screenshot(name)
        return k.decode_png(data)

    def rect(self, css):
        return self.session.execute(
            "const r = document.querySelector(arguments[0]).getBoundingClientRect();"
            "return [r.left, r.top, r.width, r.height];", css)

    # ── scenarios ────────────────────────────────────────────────────────────────────────

    def scenario_start(self):
        """The service on the development ports; the program in its default window."""
        self.start_service()
        self.desktop.env["KAVRIN_TEST_FETCH_PORTS"] = "3000,3001"
        self.start_program()
        size = self.session.execute("return [window.innerWidth, window.innerHeight];")
        check(size == [800, 600], f"the page sees a {size[0]}×{size[1]} viewport")

    def scenario_session_prompt(self):
        """Nobody signed in: a handed-over session asks "Oturum Aktarma"; "Hayır" is reachable."""
        wait_for(lambda: self.button("Giriş Yap", "header"), 20, 0.2,
                 "the frame, nobody signed in")
        with open(os.path.join(road.SOURCE, "tools", "service", "seed", "users.json")) as f:
            token = next(u for u in json.load(f) if u["email"] == "demo@kavrin.local")[
                "accessToken"]
        second = self.launch(f"kavrin://auth?token={token}")
        check(second.wait(timeout=10) == 0, "the second launch did not hand over")
        self.present("[aria-labelledby=session-transfer-title]", "the session prompt")
        self.reachable("Hayır", "[aria-labelledby=session-transfer-title]",
                       "session-prompt-800x600.png")
        self.gone("[aria-labelledby=session-transfer-title]", "the session prompt")

    def scenario_sign_in(self):
        """The login form signs the demo account in."""
        self.press("Giriş Yap", "header")
        wait_for(lambda: self.session.execute(
            "return !!document.querySelector('input[type=email]');"), 10, 0.1, "the sign-in form")
        self.fill("input[type=email]", "demo@kavrin.local")
        self.fill("input[type=password]", "kavrin123")
        self.click("Giriş Yap", "button[type=submit]")
        wait_for(lambda: self.session.execute(
            "return !!document.querySelector('header [aria-label=\"Kullanıcı menüsü\"]');"),
            20, 0.2, "the signed-in frame")
        self.page.install()  # the page reloaded

    def scenario_labels_and_emoji(self):
        """lang="tr": "Oyun Kütüphanesi" upper-cases to "OYUN KÜTÜPHANESİ"; "🔑" is drawn in
        colour, not as an empty box."""
        check(self.session.execute("return document.documentElement.lang;") == "tr",
              "the page does not declare Turkish")
        label = wait_for(lambda: self.session.execute(
            "const e = [...document.querySelectorAll('p')].find((p) =>"
            "  p.textContent.trim() === 'Oyun Kütüphanesi');"
            "if (!e) return null; e.scrollIntoView({block: 'center'}); return e.innerText;"),
            15, 0.2, "the store's \"Oyun Kütüphanesi\" label")
        check(label.strip() == "OYUN KÜTÜPHANESİ", f"the label reads {label!r}")
        self.wait_settled(self.session.execute(
            "return [...document.querySelectorAll('p')].find((p) =>"
            "  p.textContent.trim() === 'Oyun Kütüphanesi');"), "the label", opaque=True)
        self.save_screenshot("upper-case-labels-800x600.png")
        self.session.execute("window.scrollTo(0, 0);")

        self.session.execute(
            "const d = document.createElement('div'); d.id = 'emoji-probe';"
            "d.textContent = '🔑 ⏳ ✅';"
            "d.style.cssText = 'position:fixed;left:40px;top:200px;z-index:9999;font-size:72px;"
            "line-height:1;padding:12px;background:#000';"
            "document.body.appendChild(d);")
        try:
            x, y, w, h = (int(v) for v in self.rect("#emoji-probe"))

            def coloured():
                # An empty box is drawn in one grey; the colour glyphs have gold, red and green.
                shot = self.shot("emoji-800x600.png")
                n = 0
                for py in range(y, min(y + h, shot.height), 2):
                    for px in range(x, min(x + w, shot.width), 2):
                        r, g, b = shot.pixel(px, py)
                        n += max(r, g, b) - min(r, g, b) > 80
                if n <= 200:
                    raise Failure(f"only {n} coloured pixels where the emoji are drawn")
                return n

            wait_for(coloured, k.SETTLE_LIMIT, 0.3, "the emoji to be drawn in colour")
        finally:
            self.session.execute("document.getElementById('emoji-probe').remove();")

    def scenario_search_and_drawer(self):
        """The global search and the narrow window's menu drawer: each closes from in sight."""
        self.press("Ara", "header")
        self.present("[role=dialog][aria-label=Ara]", "the search")
        self.reachable("Kapat", "[role=dialog][aria-label=Ara]", "search-800x600.png")
        self.gone("[role=dialog][aria-label=Ara]", "the search")

        self.press("Menü", "header")
        wait_for(lambda: self.button("Kapat", "body") is not None, k.SETTLE_LIMIT, 0.1,
                 "the drawer")
        self.reachable("Kapat", None, "menu-drawer-800x600.png")

    def scenario_download_modal_and_form(self):
        """The download modal, then the proposal form with its native drop-down lists drawn
        dark: the list box's own pixels are dark under its light text."""
        self.open_content()
        self.open_modal()
        self.reachable("Kapat", "[role=dialog] header", "download-modal-800x600.png")
        self.gone("[data-testid=install-panel]", "the download modal")
        self.open_modal()

        self.press("Yeni Proje Başlat", "[role=dialog] header")
        self.present("select[aria-label='İçerik Versiyonu']", "the proposal form")
        self.session.execute(
            "document.querySelector(\"select[aria-label='İçerik Versiyonu']\")"
            ".scrollIntoView({block: 'center'});")
        self.wait_settled("select[aria-label='İçerik Versiyonu']", "the version list", opaque=True)
        x, y, w, h = (int(v) for v in self.rect("select[aria-label='İçerik Versiyonu']"))
        state = {}

        def painted():
            # A loaded machine's web view paints the settled form a while after the page has
            # it: the shot is taken again until the list's text is drawn.
            shot = self.shot("dropdown-800x600.png")
            state["samples"] = [shot.pixel(px, py) for py in range(y + 2, y + h - 2, 2)
                                for px in range(x + 2, x + w - 2, 3)]
            return any(sum(p) / 3 > 170 for p in state["samples"])
        try:
            wait_for(painted, 15, 0.3, "the drop-down to be painted")
        except Failure:
            pass  # the checks below say what the picture shows
        samples = state["samples"]
        light = sum(1 for p in samples if sum(p) / 3 > 170)
        check(samples and light * 10 < len(samples),
              f"{light} of {len(samples)} pixels of the drop-down are light: not the dark theme")
        check(any(sum(p) / 3 > 170 for p in samples), "the drop-down shows no readable text")
        # The form's own close button (the last "Kapat" of the modal) ends the form.
        self.reachable("Kapat", "[role=dialog]", "proposal-form-800x600.png")
        self.present("[data-testid=install-panel]", "the project view after the form")
        self.reachable("Kapat", "[role=dialog] header", "download-modal-closed-800x600.png")
        self.gone("[data-testid=install-panel]", "the download modal")

    def scenario_game_search(self):
        """The game search over the modal, then a game started by the user: the prompt
        "Oyun Algılandı!" (on the full-screen window) answers from in sight."""
        exe = self.prepare_game()
        self.open_modal()
        self.click("KAVRIN ENGINE", "button", "[data-testid=install-panel]")
        self.present("[data-testid=game-search]", "the game search")
        wait_for(lambda: self.session.execute(REACHABLE, self.button(
            "İptal Et", "[data-testid=game-search]")) == "ok", 5, 0.2,
            "\"İptal Et\" of the search to be reachable")
        self.wait_settled(self.button("İptal Et", "[data-testid=game-search]"), "the game search",
                          opaque=True)
        self.save_screenshot("game-search-800x600.png")
        game = self.game_takes_focus(exe)
        try:
            wait_for(self.prompt_shown, k.SETTLE_LIMIT, 0.1, "the prompt \"Oyun Algılandı!\"")
            self.reachable("Hayır, Bu Değil", "[role=alertdialog]", "game-detected-prompt-full-screen.png")
        finally:
            game.terminate()
        wait_for(lambda: self.session.execute("return window.innerWidth;") == 800, 10, 0.2,
                 "the window to leave full screen")
        self.reachable("İptal Et", "[data-testid=game-search]", "game-search-again-800x600.png")
        self.reachable("Kapat", "[role=dialog] header", "download-modal-closed.png")

    def scenario_install_console_and_archive(self):
        """A saved game starts the install at once; the console's "Kapat ve Oyna" and the
        patch archive's close button are reachable at 800 × 600."""
        slug = self.session.execute(
            "return document.querySelector('[data-testid=content-detail]').dataset.slug;")
        exe = os.path.join(self.game_dir, "SessizLiman")
        self.page.call("save_game_path", {"slug": slug, "path": exe})
        self.open_modal()
        # The modal reads the saved location as it opens; the start needs it.
        wait_for(lambda: "SessizLiman" in self.session.execute(
            "return document.querySelector('[data-testid=install-panel]').innerText;"), 10, 0.1,
            "the install panel to show the saved location")
        self.click("KAVRIN ENGINE", "button", "[data-testid=install-panel]")
        end = self.wait_console_end("console-running-800x600.png")
        check(end == "KURULUM TAMAMLANDI", f"the install ended in {end}")
        # The console's log and animated title paint a moment after its last line.
        self.reachable("Kapat ve Oyna", '[role=dialog][aria-label="KURULUM SİSTEMİ"]',
                       "console-finished-800x600.png")
        wait_for(lambda: self.console_state() is None, 5, 0.1, "the console to close")

        self.click("Yamalar", "button", "[data-testid=install-panel]", timeout=15)
        self.present('[aria-label="Yama Arşivi"]', "the patch archive")
        wait_for(lambda: "Veritabanı taranıyor" not in self.session.execute(
            "return document.querySelector('[aria-label=\"Yama Arşivi\"]').innerText;"), 10,
            0.1, "the patch history to load")
        self.reachable("Kapat", '[aria-label="Yama Arşivi"]', "patch-archive-800x600.png")
        self.gone('[aria-label="Yama Arşivi"]', "the patch archive")
        self.reachable("Kapat", "[role=dialog] header", "download-modal-after-install.png")

    def scenario_lightbox(self):
        """The gallery's enlarged view closes from "Kapat [esc]" in sight."""
        element = wait_for(lambda: self.button("Büyüt"), 10, 0.2, "the gallery")
        self.session.execute("arguments[0].scrollIntoView({block: 'center'});", element)
        k.click_settled(self.session, element, "the gallery's \"Büyüt\"")
        self.present("[data-testid=gallery-lightbox]", "the lightbox")
        self.reachable("Kapat [esc]", "[data-testid=gallery-lightbox]", "lightbox-800x600.png")
        self.gone("[data-testid=gallery-lightbox]", "the lightbox")


def main(argv):
    return k.run_suite(__file__, argv, BUDGET_SECONDS, k.parse_suite_args(argv, "screens", __doc__),
                       Run, network='require')


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

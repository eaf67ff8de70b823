#!/usr/bin/python3
"""The team side for a member signed in through the website's token hand-over, in the real
window under the C locale (LC_ALL=C, TZ=UTC), at the default 800 × 600 and at 1440 × 900:
the kitchen panels, the proposal form's teams and the own profile are found for the token
session; numbers, dates and times are Turkish ("12.500", 24-hour times, Istanbul dates) in
the profile and the cook console; and the register page, the team menu, the studio
dashboard, its compact sidebar with a label, the skill chart's tooltip, the team page and the
profile each have their elements inside the viewport and not covered.

    members_e2e.py --kavrin BUILD/kavrin --client BUILD/tests/kavrin_e2e_client --log-dir DIR

Screenshots are named by what they show and the window size ("studio-dashboard-800x600.png").
The interface talks to the development hosts, so the run takes a network namespace of its own.
"""

import datetime
import json
import os
import re
import subprocess
import sys
import time
import zoneinfo

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import kavrin_e2e as k  # noqa: E402
import kitchen_e2e as kitchen  # noqa: E402
import road_e2e as road  # noqa: E402
from kavrin_e2e import Failure, check, wait_for  # noqa: E402

BUDGET_SECONDS = 260
SIZES = [(800, 600), (1440, 900)]

# The elements of `css` (or the one element given) as the user meets them: drawn, wholly
# inside the viewport, and the topmost element at their centre and near their corners, so
# nothing covers or clips them. A text element must also show its whole text.
IN_VIEW = r"""
const [what, whole] = arguments;
const els = typeof what === "string" ? [...document.querySelectorAll(what)] : [what];
const shown = els.filter((e) => e && e.getClientRects().length > 0);
if (!shown.length) return "not drawn";
const w = window.innerWidth, h = window.innerHeight;
// Tooltips and hover labels let the pointer through; for the probe they take hits like the
// rest, and are put back before the script ends (no pointer event runs in between).
const through = shown.filter((e) => getComputedStyle(e).pointerEvents === "none");
for (const e of through) e.style.pointerEvents = "auto";
try {
for (const e of shown) {
  const r = e.getBoundingClientRect();
  const name = (e.innerText || e.getAttribute("aria-label") || e.tagName).trim().slice(0, 40);
  if (r.width === 0 || r.height === 0) return `${name}: no size`;
  if (r.left < 0 || r.top < 0 || r.right > w + 0.5 || r.bottom > h + 0.5)
    return `${name}: outside the ${w}×${h} viewport at ${Math.round(r.left)},` +
           `${Math.round(r.top)} – ${Math.round(r.right)},${Math.round(r.bottom)}`;
  // Far enough in that a rounded corner is no miss.
  const inset = Math.min(8, r.width / 4, r.height / 4);
  const points = [[r.left + r.width / 2, r.top + r.height / 2], [r.left + inset, r.top + inset],
                  [r.right - inset, r.top + inset], [r.left + inset, r.bottom - inset],
                  [r.right - inset, r.bottom - inset]];
  for (const [x, y] of points) {
    const top = document.elementFromPoint(x, y);
    if (!top || !(top === e || e.contains(top)))
      return `${name}: covered at ${Math.round(x)},${Math.round(y)} by ` +
             (top ? top.outerHTML.slice(0, 100) : "nothing");
  }
  if (whole && e.scrollWidth > e.clientWidth + 1)
    return `${name}: cut (${e.scrollWidth} px of text in ${e.clientWidth} px)`;
}
} finally {
  for (const e of through) e.style.pointerEvents = "";
}
return "ok";
"""

# Two elements' boxes overlap.
OVERLAP = r"""
const [a, b] = arguments;
const r = a.getBoundingClientRect(), s = b.getBoundingClientRect();
return r.left < s.right && s.left < r.right && r.top < s.bottom && s.top < r.bottom;
"""


class Run(kitchen.Run):
    SUITES = {"members": ["start", "register_page", "token_session", "profile_in_c_locale",
                          "kitchen_and_proposal", "cook_console_in_c_locale", "team_screens"]}
    NEEDS_PROGRAM = {"start"}
    SCREEN = "1600x1000x24"  # room for a 1440 × 900 window

    def __init__(self, args):
        super().__init__(args)
        with open(os.path.join(road.SOURCE, "tools", "service", "seed", "users.json")) as f:
            self.token = next(u for u in json.load(f) if u["username"] == "demo")["accessToken"]

    # ── helpers ──────────────────────────────────────────────────────────────────────────

    def js(self, script, *args):
        return self.session.execute(script, *args)

    def size_name(self):
        w, h = self.js("return [window.innerWidth, window.innerHeight];")
        return f"{w}x{h}"

    def resize(self, width, height):
        subprocess.run(["xdotool", "windowsize", str(self.main_window), str(width), str(height)],
                       check=True, stdin=subprocess.DEVNULL)
        wait_for(lambda: self.js("return [window.innerWidth, window.innerHeight];")
                 == [width, height], 10, 0.1, f"the page to see {width}×{height}")
        time.sleep(0.3)  # the layout's own transitions

    def in_view(self, what, label, whole=False, timeout=10):
        """Waits until `what` (a CSS selector or an element) is in sight and uncovered."""
        state = {"last": None}

        def probe():
            state["last"] = self.js(IN_VIEW, what, whole)
            return state["last"] == "ok"

        try:
            wait_for(probe, timeout, 0.2, label)
        except Failure:
            raise Failure(f"{label}: {state['last']}") from None

    def shot(self, name):
        """The window a moment after the checks: the web view paints behind the page's tree,
        and the pulsing notification dot means no two grabs are ever alike to wait on."""
        size = self.size_name()
        time.sleep(1.2)
        png = k.decode_png(self.save_screenshot(f"{name}-{size}.png"))
        check(f"{png.width}x{png.height}" == size, f"{name}: a {png.width}×{png.height} shot")
        print(f"screenshot: {os.path.join(self.log_dir, f'{name}-{size}.png')}", flush=True)

    def present(self, css, what, timeout=10):
        wait_for(lambda: self.js("return !!document.querySelector(arguments[0]);", css),
                 timeout, 0.1, what)

    def press(self, css, what, timeout=10):
        """Clicks the element through WebDriver, as a pointer does (refused when covered)."""
        def attempt():
            found = self.js("return document.querySelector(arguments[0]);", css)
            if not found:
                return False
            try:
                self.session.call("POST", f"/element/{found[k.ELEMENT_KEY]}/click", {})
                return True
            except k.WebDriverError as e:
                if e.error not in ("element click intercepted", "element not interactable",
                                   "stale element reference"):
                    raise
                return False

        wait_for(attempt, timeout, 0.2, what)

    def hover(self, element, x=0, y=0):
        self.session.call("POST", "/actions", {"actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "origin": "viewport", "x": 5, "y": 300},
                        {"type": "pointerMove", "origin": element, "x": int(x), "y": int(y),
                         "duration": 120}]}]})

    def reload_to_store(self):
        """A reload starts on the store, whatever screen covers the frame."""
        self.session.call("POST", "/refresh", {})
        self.page.install()
        self.present("[data-testid=content-grid]", "the store after a reload", 20)

    def go_store(self):
        self.reload_to_store()

    # ── scenarios ────────────────────────────────────────────────────────────────────────

    def scenario_start(self):
        """The local service; the program under the C locale in its default window."""
        self.start_service()
        self.desktop.env["KAVRIN_TEST_FETCH_PORTS"] = "3000,3001"
        self.desktop.env.update({"LC_ALL": "C", "LANG": "C", "TZ": "UTC"})
        self.start_program()
        check(self.size_name() == "800x600", f"the page sees {self.size_name()}")

    def scenario_register_page(self):
        """Signed out, the register page at both sizes: its title (the top of the form) and
        "Giriş Yap" at its end are reachable; the latter shows a sign, then the sign-in page."""
        for width, height in SIZES:
            self.resize(width, height)
            self.click("Kayıt Ol", "button", "header", timeout=20)
            self.present("form input[type=password]", "the register page")
            self.js("const h = [...document.querySelectorAll('h1')].find((e) =>"
                    "  e.textContent.trim() === 'Kayıt Ol');"
                    "let p = h.parentElement;"
                    "while (p && p.scrollHeight <= p.clientHeight) p = p.parentElement;"
                    "if (p) p.scrollTop = 0;")
            title = wait_for(lambda: self.js(
                "return [...document.querySelectorAll('h1')].find((e) =>"
                "  e.textContent.trim() === 'Kayıt Ol');"), 5, 0.1, "the title")
            self.in_view(title, "the register page's title")
            self.shot("register-page-top")
            switch = self.js("return [...document.querySelectorAll('button')].find((b) =>"
                             "  b.textContent.trim() === 'Giriş Yap' && !b.closest('header'));")
            self.js("arguments[0].scrollIntoView({block: 'center'});", switch)
            self.in_view(switch, "the register page's \"Giriş Yap\"")
            self.shot("register-page-end")
            self.session.call("POST", f"/element/{switch[k.ELEMENT_KEY]}/click", {})
            self.present("form input[name=email]", "the sign-in page")
            self.reload_to_store()
        self.resize(800, 600)

    def scenario_token_session(self):
        """A session token handed over from the website (stored, then the page reloaded): the
        frame shows the user's menu."""
        self.js("localStorage.setItem('kavrin_token', arguments[0]);", self.token)
        self.session.call("POST", "/refresh", {})
        self.page.install()
        self.present("header [aria-label='Kullanıcı menüsü']", "the signed-in frame", 20)
        logged = self.control("GET", "/__fake/log?path=/api/auth/verify-token")
        check(logged, "the page never asked for the token check")

    def open_profile(self):
        # A press that lands while the header is still re-rendering may not open the menu:
        # pressed again, as a user would.
        menu = ("return [...document.querySelectorAll('button')]"
                ".some((b) => b.innerText.includes('Profilim') && b.getClientRects().length > 0);")
        for attempt in range(3):
            self.press("header [aria-label='Kullanıcı menüsü']", "the user's menu")
            try:
                wait_for(lambda: self.js(menu), 10, 0.2, "the user's menu to open")
                break
            except Failure:
                if attempt == 2:
                    raise
        self.click("Profilim", "button", timeout=5)
        self.present("[data-testid=profile-page][data-username=demo]", "the own profile", 15)

    def scenario_profile_in_c_locale(self):
        """"Profilim" for the token session loads demo's profile; its figures are Turkish
        ("12.500") under the C locale."""
        self.open_profile()
        stats = wait_for(lambda: self.js(
            "return document.querySelector('[data-testid=profile-stats]')?.innerText;"), 10, 0.1,
            "the profile's figures")
        check("12.500" in stats, f"the figures read {stats!r}")
        for width, height in SIZES:
            self.resize(width, height)
            self.js("window.scrollTo(0, 0);")
            self.in_view("[data-testid=profile-stats] > *", "the profile's figures")
            self.shot("profile-token-session")
        self.resize(800, 600)

    def scenario_kitchen_and_proposal(self):
        """The token session's member sees the kitchen panels of the team's project, and the
        proposal form lists the member's two teams."""
        self.go_store()
        self.open_kitchen()
        heading = "[data-testid=version-build-panel] h3, [data-testid=version-build-panel] h2"
        # The hotfix panel above it may fill the modal's first screen: scrolled to, as a user would.
        wait_for(lambda: self.js("const h = document.querySelector(arguments[0]);"
                                 "if (h) h.scrollIntoView({block: 'center'}); return !!h;",
                                 heading), 10, 0.2, "the kitchen panel")
        self.in_view(heading, "the kitchen panel's heading")
        self.shot("kitchen-panels-token-session")
        self.press("[role=dialog] header button[aria-label='Yeni Proje Başlat']",
                   "the proposal form's button")
        teams = wait_for(lambda: self.js(
            "const s = document.querySelector(\"select[aria-label='Ekip']\");"
            "return s ? [...s.options].map((o) => o.text) : null;"), 10, 0.1, "the teams")
        check(teams == ["Ekip seçiniz...", "Anadolu Ses Atölyesi", "Çeviri Kalesi"],
              f"the form offers {teams}")
        self.shot("proposal-form-token-session")
        self.click("İptal", "button", "[role=dialog]")
        self.present("[data-testid=version-build-panel]", "the project view again")

    def scenario_cook_console_in_c_locale(self):
        """Under the C locale the cook console names the patch with Istanbul's date in its
        Turkish short form and stamps its lines with 24-hour times."""
        manifest = {
            "authConfig": {"colabFinishAuthToken": kitchen.KITCHEN_TOKEN,
                           "callbackUrl": "http://localhost:3000/api/kitchen/callback"},
            "project": {"slug": kitchen.SLUG}, "packageType": "FULL_TR",
            "databaseDump": {"assets": []},
        }
        self.control("POST", "/__fake/faults",
                     {"path": "/api/projects/501/hotfix/mutfak-manifest", "json": manifest})
        try:
            self.click("Sürümü Derle (Cook)", "button", "[data-testid=version-tile-11]")
            wait_for(lambda: self.cook_state() == "IDLE", 10, 0.05, "the cook console")
            self.in_view("[data-testid=cook-console] [role=dialog]", "the cook console")
            name = self.js("return document.querySelector("
                           "'[data-testid=cook-console] input').value;")
            today = datetime.datetime.now(zoneinfo.ZoneInfo("Europe/Istanbul")).strftime(
                "%d.%m.%Y")
            check(today in name, f"the patch name {name!r} lacks {today}")
            self.shot("cook-console-idle-c-locale")
            self.click("Derlemeyi / Cloud Worker'ı Başlat", "button",
                       "[data-testid=cook-console]")
            wait_for(lambda: self.cook_state() in ("SUCCESS", "ERROR"), 40, 0.1,
                     "the cook to end")
            time.sleep(0.5)
            text = self.cook_text()
            stamps = re.findall(r"\[(\d\d:\d\d:\d\d)\]", text)
            check(stamps, f"no 24-hour line times in {text[:400]!r}")
            check(not re.search(r"\b(AM|PM)\b", text), f"a 12-hour time in {text[:400]!r}")
            now = datetime.datetime.now(zoneinfo.ZoneInfo("Europe/Istanbul"))
            first = datetime.datetime.strptime(stamps[0], "%H:%M:%S").replace(
                year=now.year, month=now.month, day=now.day, tzinfo=now.tzinfo)
            check(abs((now - first).total_seconds()) < 300 or
                  abs((now - first).total_seconds()) > 86100,
                  f"line time {stamps[0]} is not Istanbul's ({now:%H:%M:%S})")
            self.shot("cook-console-ended-c-locale")
            self.close_console()
        finally:
            self.control("DELETE", "/__fake/faults")

    def open_team_menu(self):
        """The frame's "Ekiplerim": in the drawer below 1024 px, in the header above."""
        if self.js("return window.innerWidth;") < 1024:
            self.press("header button[aria-label='Menü']", "the drawer's button")
        self.click("Ekiplerim", "button", timeout=5)
        wait_for(lambda: self.js(
            "return [...document.querySelectorAll('button')].some((b) =>"
            "  b.innerText.includes('Anadolu Ses Atölyesi') && b.getClientRects().length);"),
            10, 0.1, "the teams in the menu")
        team = self.js("return [...document.querySelectorAll('button')].find((b) =>"
                       "  b.innerText.includes('Anadolu Ses Atölyesi') && b.getClientRects().length);")
        self.wait_settled(team, "the team menu", opaque=True)

    def scenario_team_screens(self):
        """At both sizes: the team menu, the team page, the studio dashboard (activity rows,
        contributors, the pull-tab), its compact sidebar with a label and the skill chart's
        tooltip, each in sight and uncovered."""
        for width, height in SIZES:
            self.resize(width, height)
            self.go_store()
            self.open_team_menu()
            rows = self.js("return [...document.querySelectorAll('button')].filter((b) =>"
                           "  ['Anadolu Ses Atölyesi', 'Çeviri Kalesi'].some((n) =>"
                           "    b.innerText.includes(n)) && b.getClientRects().length);")
            check(len(rows) == 2, f"{len(rows)} team rows")
            for row in rows:
                self.in_view(row, "a team in the menu")
            studio = self.js("return document.querySelectorAll("
                             "'button[aria-label=\"Stüdyoyu Aç\"]').length;")
            check(studio == 2, f"{studio} studio buttons for one ADMIN and one MEMBER team")
            self.shot("team-menu")
            self.session.call("POST", f"/element/{rows[0][k.ELEMENT_KEY]}/click", {})

            self.present("[data-testid=team-page][data-slug=anadolu-ses]", "the team page", 15)
            self.present("[data-testid=team-member] button", "the member rows", 10)
            self.js("document.querySelector('[data-testid=team-members]')"
                    ".scrollIntoView({block: 'center'});")
            self.in_view("[data-testid=team-member] button", "the member rows")
            self.shot("team-page")

            self.click("Stüdyo", "button", "[data-testid=team-page]")
            self.present("[data-testid=studio-dashboard]", "the studio dashboard", 20)
            # The frame's bar enters once the main header has left.
            handle = wait_for(lambda: self.js(
                "return document.querySelector('[data-testid=hover-handle]');"), 10, 0.1,
                "the studio's pull-tab")
            band = self.js("const m = document.querySelector('[data-testid=team-studio] main');"
                           "return m.getBoundingClientRect().top + m.clientTop;")
            bottom = self.js("return arguments[0].getBoundingClientRect().bottom;", handle)
            check(band >= bottom - 0.5,
                  f"the content scrolls under the pull-tab ({band} < {bottom})")
            self.shot("studio-dashboard")
            self.js("document.querySelector('[data-testid=activity-center]')"
                    ".scrollIntoView({block: 'start'});")
            self.wait_settled("[data-testid=activity-center]", "the activity centre",
                              uncovered=False)
            for row in self.js("return [...document.querySelectorAll("
                               "'[data-testid=activity-row]')];"):
                text, when = self.js("return [arguments[0].children[1], "
                                     "arguments[0].children[2]];", row)
                check(not self.js(OVERLAP, text, when),
                      f"the time overlaps the text: {self.js('return arguments[0].innerText;', row)!r}")
            for name in self.js("return [...document.querySelectorAll("
                                "'[data-testid=mvp-row] > span:nth-of-type(1)')];"):
                self.js("arguments[0].scrollIntoView({block: 'center'});", name)
                self.in_view(name, "a contributor's name", whole=True)
            self.shot("studio-activity")

            self.js("document.querySelector('[data-testid=skill-distribution] canvas')"
                    ".scrollIntoView({block: 'center'});")
            self.wait_settled("[data-testid=skill-distribution] canvas", "the skill chart",
                              uncovered=False)
            canvas = self.js("return document.querySelector("
                             "'[data-testid=skill-distribution] canvas');")
            # On the ring: 176 px across with a 70 % hole, so 75 px from the centre.
            for x, y in ((-75, 0), (0, -75), (75, 0), (0, 75)):
                self.hover(canvas, x, y)
                if self.js("return !!document.querySelector('[data-testid=skill-tooltip]');"):
                    break
            self.in_view("[data-testid=skill-tooltip]", "the skill chart's tooltip", whole=True)
            self.shot("skill-chart-tooltip")

            mode = self.js("return document.querySelector("
                           "'[data-testid=studio-sidebar]').dataset.mode;")
            if mode != "compact":
                self.press("[data-testid=studio-sidebar] button[aria-label='Genişlet/Daralt']",
                           "the sidebar's width button")
                wait_for(lambda: self.js("return document.querySelector("
                                         "'[data-testid=studio-sidebar]').dataset.mode;")
                         == "compact", 5, 0.1, "the compact sidebar")
                self.wait_settled("[data-testid=studio-sidebar]", "the compact sidebar")
            item = self.js("return document.querySelector("
                           "'[data-testid=studio-sidebar] button[aria-label=Projeler]');")
            self.hover(item)
            label = wait_for(lambda: self.js(
                "const s = [...arguments[0].querySelectorAll('span')].find((e) =>"
                "  e.textContent.trim() === 'Projeler' && e.getClientRects().length);"
                "return s || null;", item), 5, 0.1, "the hover label")
            self.in_view(label, "the compact sidebar's hover label", whole=True)
            self.shot("studio-compact-sidebar-label")

            # Every shortcut of a project tile carries its icon, "Kürasyon" included.
            self.session.call("POST", f"/element/{item[k.ELEMENT_KEY]}/click", {})
            self.present("[data-testid=studio-projects] [data-testid=project-tile]",
                         "the studio's projects", 15)
            bare = self.js(
                "const tile = document.querySelector('[data-testid=project-tile]');"
                "return [...tile.querySelectorAll('button')].filter((b) =>"
                "  ['Kürasyon', 'Çeviri', 'Dublaj', 'Miksaj'].includes(b.innerText.trim()))"
                "  .filter((b) => { const i = b.querySelector('svg');"
                "    return !i || i.getBoundingClientRect().width === 0; })"
                "  .map((b) => b.innerText.trim());")
            check(bare == [], f"shortcuts without an icon: {bare}")
        self.resize(800, 600)


def main(argv):
    return k.run_suite(__file__, argv, BUDGET_SECONDS,
                       k.parse_suite_args(argv, "members", __doc__), Run, network='require')


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

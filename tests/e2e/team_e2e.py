#!/usr/bin/python3
"""End-to-end walk of the team side in the real window against the local service: a team
member signs in, opens their team's page from the frame's team menu, the studio from that
page and each of its sections, the workshop shortcuts, and their own profile from the user
menu. Each screen is saved at the default 800 × 600 window.

    team_e2e.py --kavrin BUILD/kavrin --client BUILD/tests/kavrin_e2e_client
                 --log-dir DIR [--only NAME ...]
"""

import os
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import frame_e2e as frame  # noqa: E402
import kavrin_e2e as k  # noqa: E402
from kavrin_e2e import check, wait_for  # noqa: E402

BUDGET_SECONDS = 110
MENU = "//button[@aria-label='Kullanıcı menüsü']"
# On the studio tab the frame's bar hides behind this handle at the top.
HANDLE = "//*[@data-testid='hover-handle']"


class Run(frame.Run):
    SUITES = {"team": ["start", "sign_in", "team_page", "studio_sections", "workshop_shortcuts",
                       "profile"]}
    NEEDS_PROGRAM = {"start"}

    def testid(self, name, extra=""):
        return f"//*[@data-testid='{name}'{extra}]"

    def wait_visible(self, xpath, timeout, what):
        """The first element of `xpath` that takes up room on the screen."""
        def probe():
            for e in self.elements(xpath):
                if self.session.execute("const r = arguments[0].getBoundingClientRect();"
                                        "return r.width > 0 && r.height > 0;", e):
                    return e
            return None

        return wait_for(probe, timeout, 0.1, what)

    def text_of(self, xpath):
        return self.session.execute(
            "const r = document.evaluate(arguments[0], document, null, 9, null).singleNodeValue;"
            "return r ? r.innerText.replace(/\\s+/g, ' ').trim() : null;", xpath)

    def shot(self, name, xpath):
        """A screenshot of the window once the view of `xpath` has faded in (the one that
        leaves may still be on the page a moment); it must be 800 × 600."""
        def settled():
            try:
                self.wait_shown(self.wait_element(xpath, 5, name), name)
                return True
            except k.WebDriverError:  # the view was replaced while it was looked at
                return False

        wait_for(settled, k.SETTLE_LIMIT, 0.2, f"{name} to settle")
        png = k.decode_png(self.save_screenshot(name))
        check((png.width, png.height) == (800, 600), f"{name}: {png.width}×{png.height}")
        print(f"screenshot: {os.path.join(self.log_dir, name)}", flush=True)

    def section(self, label, testid):
        self.click(self.element(f"//*[@data-testid='studio-sidebar']//button[@aria-label='{label}']"))
        return self.wait_element(self.testid(testid), 15, f"the studio's {label} view")

    # ── scenarios ────────────────────────────────────────────────────────────────────────

    def scenario_start(self):
        """The local service on :3000; the program starts."""
        self.urls = self.start_fixed_service({})
        self.start_program()

    def click_when_ready(self, find, timeout, what):
        """Clicks what `find` gives once it takes the click (it may still be settling in)."""
        def attempt():
            try:
                self.click(find())
                return True
            except Exception:
                return False
        wait_for(attempt, timeout, 0.2, what)

    def scenario_sign_in(self):
        """The demo user (ADMIN of one team, MEMBER of another) signs in through the form."""
        self.click_when_ready(self.loaded_frame, 20, "the frame's sign-in button to take a click")
        self.wait_element("//form[.//input[@name='email']]", 10, "the login form")
        self.type_into(self.element("//input[@name='email']"), "demo@kavrin.local")
        self.type_into(self.element("//input[@name='password']"), "kavrin123")
        self.click(self.element("//form//button[@type='submit']"))
        self.wait_element(MENU, 15, "the user's menu after signing in")

    def scenario_team_page(self):
        """The team menu of the header leads to the team page with its seed figures."""
        # At 800 px the header keeps its menus in the drawer behind "Menü".
        self.click(self.wait_element("//header//button[@aria-label='Menü']", 5, "the menu button"))
        self.click(self.wait_visible("//button[contains(., 'Ekiplerim')]", 5, "the team menu"))
        self.click(self.wait_visible("//button[.//span[normalize-space(.)='Anadolu Ses Atölyesi']]",
                                     10, "the team in the menu"))
        self.wait_element(self.testid("team-page", " and @data-slug='anadolu-ses'"), 15,
                                 "the team page")
        figures = self.text_of(self.testid("team-figures"))
        check(figures == "3 ÜYE SAYISI 3 PROJELER 2022 KURULUŞ", f"figures: {figures!r}")
        cards = self.elements(self.testid("team-projects") + "//*[@data-testid='content-card']")
        check(len(cards) == 3, f"{len(cards)} project cards")
        self.shot("team-page.png", self.testid("team-page"))

    def scenario_studio_sections(self):
        """The " Stüdyo" button of the team page opens the studio; each section renders."""
        self.click(self.element(self.button("Stüdyo")))
        self.wait_element(self.testid("studio-dashboard"), 20, "the studio dashboard")
        vitals = self.text_of(self.testid("studio-vitals"))
        check("3 farklı aşamada" in vitals and "78%" in vitals, f"vitals: {vitals!r}")
        self.shot("studio-dashboard.png", self.testid("studio-dashboard"))

        self.section("Analitik", "studio-analytics")
        wait_for(lambda: self.session.execute(
            "return document.querySelector('[data-testid=custom-analytics]')"
            "?.dataset.points === '30';"), 15, 0.1, "the custom chart's points")
        funnel = self.text_of(self.testid("funnel-card"))
        check("12.480" in funnel, f"funnel: {funnel!r}")
        self.shot("studio-analytics.png", self.testid("studio-analytics"))

        self.section("Projeler", "studio-projects")
        wait_for(lambda: len(self.elements(self.testid("project-tile"))) == 4, 15, 0.1,
                 "four project tiles (the team's three and the studio's own)")
        self.shot("studio-projects.png", self.testid("studio-projects"))

        for label in ("Ekip Üyeleri", "Depolama", "Ayarlar"):
            self.section(label, "studio-not-ready")
            check("Henüz Hazır Değil" in self.text_of(self.testid("studio-not-ready")), label)
        self.shot("studio-not-ready.png", self.testid("studio-not-ready"))

    def scenario_workshop_shortcuts(self):
        """"Çeviri" leads to the website page; "Miksaj" opens the workshop full-window, and a
        section from the drawer brings the frame's header back."""
        self.section("Projeler", "studio-projects")
        tile = self.testid("project-tile", " and @data-project-id='506'")
        self.click(self.wait_element(tile + "//button[contains(., 'Çeviri')]", 10, "Çeviri"))
        self.wait_element(self.testid("workshop-coming-soon"), 10, "the website page")
        check("Çeviri Modülü" in self.text_of(self.testid("workshop-coming-soon")), "title")
        self.shot("studio-workshop-coming-soon.png", self.testid("workshop-coming-soon"))
        self.click(self.element(self.testid("workshop-coming-soon") + "//button"))

        self.click(self.wait_element(tile + "//button[contains(., 'Miksaj')]", 10, "Miksaj"))
        self.wait_element(self.testid("team-studio", " and @data-view='mixing'"), 10,
                                   "the mixing workshop")
        wait_for(lambda: not self.elements(HANDLE), 5, 0.1, "the frame's bar to hide")
        self.shot("studio-mixing.png", self.testid("team-studio", " and @data-view='mixing'"))
        self.click(self.element("//button[@aria-label='Stüdyo Menüsü']"))
        self.click(self.wait_element(self.testid("studio-drawer") + "//button[@aria-label='Stüdyo']",
                                     5, "the drawer's dashboard entry"))
        self.wait_element(self.testid("studio-dashboard"), 15, "the dashboard again")
        wait_for(lambda: self.elements(HANDLE), 5, 0.1, "the frame's bar to come back")

    def scenario_profile(self):
        """The user menu's "Profilim" shows the demo user's profile."""
        # As a hand does: from elsewhere on the page onto the handle, in steps, then a click on
        # the menu once its bar has stopped sliding in. A pointer that did not move while the
        # bar faded in, or a click that met the bar mid-slide, is tried again.
        def hover():
            handle = (self.elements(HANDLE) or [None])[0]
            if handle is None:
                return
            self.session.call("POST", "/actions", {"actions": [{
                "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
                "actions": [{"type": "pointerMove", "origin": "viewport", "x": 400, "y": 400},
                            {"type": "pointerMove", "origin": handle, "x": 0, "y": 0,
                             "duration": 150}]}]})

        def open_menu():
            try:
                menu = (self.elements(MENU) or [None])[0]
                if menu is None:
                    hover()
                    return None
                self.wait_shown(menu, "the user's menu")
                if self.session.execute("return arguments[0].getAttribute('aria-expanded');",
                                        menu) != "true":
                    self.click(menu)
                return wait_for(lambda: (self.elements(self.button("Profilim")) or [None])[0],
                                1.5, 0.1, "Profilim")
            except k.WebDriverError:  # the bar went while it was looked at
                return None

        self.click(wait_for(open_menu, 20, 0.2, "the user's menu with Profilim"))
        self.wait_element(self.testid("profile-page", " and @data-username='demo'"), 15,
                                    "the profile page")
        stats = self.text_of(self.testid("profile-stats"))
        check("Tercüme Satırı" in stats, f"stats: {stats!r}")
        self.shot("profile.png", self.testid("profile-page"))


def main(argv):
    return k.run_suite(__file__, argv, BUDGET_SECONDS, k.parse_suite_args(argv, "team", __doc__),
                       Run, network='prefer')


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

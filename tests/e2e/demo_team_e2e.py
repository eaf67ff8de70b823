#!/usr/bin/python3
"""The demo's team side and its update road in the real program against the local service and
its own seed, as a user walks them: the demo account signs in through the login form and, by
the interface's own navigation, cooks "Gölgelerin Şarkısı" 1.0.4 (a text injected, audio
converted, dubbed takes fetched), merges the two hotfixes of its 1.1.0 and publishes a hotfix of
"İstanbul Gecesi"; each console ends "COMPLETED" and the package is stored by the service. Then
every project of both teams' studios opens its mixing workshop, or says why not with a way
back; and "Sessiz Liman" 1.0 is installed (its hotfix replaces the game's readme) and updated to
1.1 (its bridge and hotfix arrive, the clean-up gives the readme back) and the patch archive
names both versions.

    demo_team_e2e.py --kavrin BUILD/kavrin --client BUILD/tests/kavrin_e2e_client --log-dir DIR

Screenshots (800 × 600): cook-version-completed.png, merge-completed.png,
hotfix-completed.png, workshop-<project id>.png, update-offered.png, update-completed.png,
patch-archive-after-update.png. In a network namespace of its own, as the install road.
"""

import json
import os
import sys
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import kavrin_e2e as k  # noqa: E402
import road_e2e as road  # noqa: E402
from kavrin_e2e import check, wait_for  # noqa: E402

SEED = os.path.join(road.SOURCE, "tools", "service", "seed")
PACKAGES = os.path.join(SEED, "packages", "504")
BUDGET_SECONDS = 280
# A kitchen log line of a file that could not be made.
FAILED_MARKS = ("❌", "⚠️")

# Sets a <select>'s value as a user's choice does (React listens to the change event).
CHOOSE = r"""
const [css, value] = arguments;
const s = document.querySelector(css);
if (!s) return false;
Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(s, value);
s.dispatchEvent(new Event("change", { bubbles: true }));
return s.value === value;
"""


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


class Run(road.Run):
    SUITES = {"demo_team": ["start", "cook_version", "merge_hotfixes", "publish_hotfix",
                            "workshops", "update"]}
    NEEDS_PROGRAM = {"start"}

    # ── helpers ──────────────────────────────────────────────────────────────────────────

    def js(self, script, *args):
        return self.session.execute(script, *args)

    def settled_shot(self, name):
        """A screenshot of what the page shows: on a loaded machine the view's frames lag
        behind its document, so the frame waited for is the next one that differs from the
        frame of the moment the state was seen (at most a few seconds: it may have been
        painted already)."""
        first = self.session.screenshot()
        give_up = time.monotonic() + 8
        while time.monotonic() < give_up and self.session.screenshot() == first:
            time.sleep(0.4)
        time.sleep(0.5)
        self.save_screenshot(name)

    def cook_state(self):
        return self.js("const c = document.querySelector('[data-testid=cook-console]');"
                       "return c ? c.dataset.state : null;")

    def cook_text(self):
        return self.js("const c = document.querySelector('[data-testid=cook-console]');"
                       "return c ? c.innerText : '';")

    def go_home(self):
        """The header's logo leads back to the store (a modal closed first). In the studio the
        header hides behind the handle at the top, which the pointer reveals."""
        self.js("const m = document.querySelector('[role=dialog] button[aria-label=Kapat]');"
                "if (m) m.click(); return true;")

        def press():
            if self.js("const l = document.querySelector('button img[alt=\"Kavrin Logo\"]');"
                       "if (!l) return false; l.closest('button').click(); return true;"):
                return True
            if self.js("return !!document.querySelector('[data-testid=hover-handle]');"):
                handle = self.session.find("[data-testid=hover-handle]")
                self.session.call("POST", "/actions", {"actions": [{
                    "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
                    "actions": [{"type": "pointerMove", "origin": "viewport", "x": 400, "y": 400},
                                {"type": "pointerMove", "origin": handle, "x": 0, "y": 0,
                                 "duration": 150}]}]})
            return False
        wait_for(press, k.SETTLE_LIMIT, 0.3, "the header's logo")
        wait_for(lambda: self.js(
            "return !!document.querySelector('[data-testid=content-grid]');"), 15, 0.2,
            "the store")

    def open_modal_of(self, slug):
        """The store card, the detail page and its download modal."""
        card = (f'[data-testid=content-grid] [data-testid=content-card][data-slug="{slug}"]'
                " [role=button]")
        wait_for(lambda: self.js(
            "const c = document.querySelector(arguments[0]);"
            "if (!c) return false; c.scrollIntoView({block: 'center'}); c.click(); return true;",
            card), 30, 0.2, f"the store card of {slug}")
        wait_for(lambda: self.js(
            "return !!document.querySelector('[data-testid=hero-actions] button');"), 10, 0.1,
            "the detail page")
        self.open_modal()

    def run_cook(self, shot):
        """The console from "IDLE" to its end; its text, checked for a clean success."""
        wait_for(lambda: self.cook_state() == "IDLE", 10, 0.1, "the cook console")
        self.wait_settled("[data-testid=cook-console]", "the cook console", opaque=True)
        self.click("Derlemeyi / Cloud Worker'ı Başlat", "button", "[data-testid=cook-console]")
        end = wait_for(lambda: next((s for s in ("SUCCESS", "ERROR")
                                     if self.cook_state() == s), None), 90, 0.2,
                       "the cook to end")
        self.js("document.querySelector('[data-testid=cook-success], [data-testid=cook-error]')"
                "?.scrollIntoView({block: 'end'}); return true;")
        self.settled_shot(shot)
        text = self.cook_text()
        check(end == "SUCCESS" and "COMPLETED" in text, f"the job ended in {end}: {text[-1200:]!r}")
        failed = [line for line in text.splitlines() if any(m in line for m in FAILED_MARKS)]
        check(not failed, f"the job reported failed files: {failed}")
        check("colab-finish" not in text and "X-Signature" not in text, "a secret in the log")
        return text

    def stored(self, kind, version_id):
        """The callback of `kind` for the version and the package the service stored for it."""
        kitchen = self.control("GET", "/__fake/kitchen")
        callbacks = [r["body"] for r in kitchen["requests"]
                     if r["kind"] == kind and r["body"].get("targetVersionId") == version_id]
        check(len(callbacks) == 1, f"{kind} callbacks: {kitchen['requests']}")
        uploads = [u for u in kitchen["uploads"] if u["key"] == callbacks[0]["fileUrl"]]
        check(uploads and uploads[0]["size"] > 22, f"uploads: {kitchen['uploads']}")
        print(f"       stored package: {uploads[0]}")
        return callbacks[0]

    def finish_cook(self):
        self.click("Kapat", "button", "[data-testid=cook-success]")
        wait_for(lambda: self.cook_state() is None, 5, 0.1, "the console to close")

    # ── scenarios ────────────────────────────────────────────────────────────────────────

    def scenario_cook_version(self):
        """1.0.4 of "Gölgelerin Şarkısı" has no package: "Sürümü Derle (Cook)" builds one."""
        self.control("DELETE", "/__fake/kitchen")
        self.open_modal_of("golgelerin-sarkisi")
        wait_for(lambda: self.js(
            "return !!document.querySelector('[data-testid=version-tile-11]');"), 10, 0.1,
            "the version tiles")
        self.click("Sürümü Derle (Cook)", "button", "[data-testid=version-tile-11]")
        text = self.run_cook("cook-version-completed.png")
        for line in ("Host Grand Packer motoru başlatıldı", "İndirilecek dublaj (Drive) adedi: 2"):
            check(line in text, f"the console lacks {line!r}: {text[-1200:]!r}")
        callback = self.stored("callback", 11)
        check(callback["type"] == "VERSION_UPGRADE", f"callback: {callback}")
        self.finish_cook()

    def scenario_merge_hotfixes(self):
        """1.1.0 (the modal's default target) has two hotfixes: the merge button merges them."""
        self.control("DELETE", "/__fake/kitchen")
        wait_for(lambda: len(self.js(
            "return [...document.querySelectorAll('[data-testid=published-hotfix]')];")) == 2,
                 10, 0.1, "the two published hotfixes")
        self.click("Hotfixleri Birleştir (Merge)", "button", "[data-testid=hotfix-engine-panel]")
        self.run_cook("merge-completed.png")
        callback = self.stored("merge-callback", 12)
        check(callback["oldHotfixIds"] == [9001, 9002], f"callback: {callback}")
        self.finish_cook()

    def scenario_publish_hotfix(self):
        """"İstanbul Gecesi" has changed files: "Hotfix Yayınla" publishes them onto 2.0."""
        self.control("DELETE", "/__fake/kitchen")
        self.go_home()
        self.open_modal_of("istanbul-gecesi")
        wait_for(lambda: self.js(
            "return !!document.querySelector('[data-testid=hotfix-engine-panel]');"), 10, 0.1,
            "the kitchen panels")
        self.click("Hotfix Yayınla", "button", "[data-testid=hotfix-engine-panel]")
        self.run_cook("hotfix-completed.png")
        callback = self.stored("callback", 21)
        check(callback["type"] == "MANDATORY_FIX", f"callback: {callback}")
        self.finish_cook()

    def scenario_workshops(self):
        """Both teams' studios, "Projeler", and "Miksaj" on every project: the workshop opens
        (its panels, or its sync dialog for a project with files), or its start screen says
        why with "Geri Dön", which leads back to the projects."""
        self.go_home()
        with open(os.path.join(SEED, "studio.json"), encoding="utf-8") as f:
            studio = json.load(f)
        with open(os.path.join(SEED, "contents.json"), encoding="utf-8") as f:
            contents = json.load(f)
        names = {p["name"]: p["id"] for c in contents for v in c.get("versions") or []
                 for p in v.get("projects") or []}
        names.update({p["name"]: p["id"] for t in studio["teams"].values()
                      for p in t.get("extraProjects") or []})
        seen = []
        for team_index in range(2):
            self.open_studio(team_index)
            self.studio_section("Projeler")
            tiles = self.stable_tiles()
            for index, tile in enumerate(tiles):
                project_id = next((i for n, i in names.items() if n in tile), None)
                check(project_id is not None, f"an unknown project tile: {tile!r}")
                self.open_mixing(index)
                state = wait_for(lambda: self.js(
                    "if (document.querySelector('[data-testid=workshop-load-failed]'))"
                    " return 'failed';"
                    "if (document.querySelector('[data-testid=mixing-workshop]')) return 'open';"
                    "return null;"), 20, 0.2, f"the workshop of project {project_id}")
                self.settled_shot(f"workshop-{project_id}.png")
                if str(project_id) in studio["projects"]:
                    check(state == "open", f"project {project_id}'s workshop did not open")
                    self.studio_section("Projeler")
                else:
                    check(state == "failed", f"project {project_id}: {state}")
                    text = self.js("return document.querySelector("
                                   "'[data-testid=workshop-load-failed]').innerText;")
                    check("Miksaj Atölyesi açılamadı" in text, f"the message reads {text!r}")
                    self.click("Geri Dön", "button", "[data-testid=workshop-load-failed]")
                wait_for(lambda: self.js(
                    "return !!document.querySelector('[data-testid=studio-projects]');"),
                         10, 0.1, "the projects again")
                seen.append((project_id, state))
            self.go_home()
        print(f"       workshops: {seen}")
        check(len(seen) >= 5 and any(s == "failed" for _, s in seen), f"workshops: {seen}")

    def open_studio(self, team_index):
        """"Ekiplerim" (in the narrow window's menu drawer), then the team's "Stüdyoyu Aç";
        the studio's projects once the studio's own figures have come."""
        before = len(self.service_log("/api/teams/"))
        step = r"""
const shown = (e) => e.getClientRects().length > 0;
const studio = [...document.querySelectorAll('button[title="Stüdyoyu Aç"]')].filter(shown);
if (studio.length > arguments[0]) { studio[arguments[0]].click(); return true; }
const open = [...document.querySelectorAll('p')].some(
  (p) => shown(p) && p.textContent.trim() === 'Ekiplerim');
if (open) return false;  // its teams are still loading
const teams = [...document.querySelectorAll('button')].find(
  (e) => shown(e) && (e.textContent || '').trim() === 'Ekiplerim');
if (teams) { teams.click(); return false; }
const menu = [...document.querySelectorAll('button[aria-label="Menü"]')].find(shown);
if (menu) menu.click();
return false;
"""
        wait_for(lambda: self.js(step, team_index), 20, 0.5,
                 f"the studio button of team {team_index + 1}")
        wait_for(lambda: self.js("return !!document.querySelector('[data-testid=team-studio]');"),
                 15, 0.2, "the team studio")

        def vitals():
            log = self.service_log("/api/teams/")[before:]
            return any(r["path"].endswith("/studio-vitals") and r["status"] == 200 for r in log)
        wait_for(vitals, 15, 0.2, "the studio's figures")

    def studio_section(self, label):
        """A section of the studio's side bar, or of its drawer when the workshop has the
        window."""
        wait_for(lambda: self.js(
            "const all = [...document.querySelectorAll('button[aria-label=\"' + arguments[0] +"
            " '\"]')];"
            "const b = all.find((e) => e.getClientRects().length > 0);"
            "if (b) { b.click(); return true; }"
            "const menu = document.querySelector('button[aria-label=\"Stüdyo Menüsü\"]');"
            "if (menu) menu.click(); return false;", label), 10, 0.3,
            f"the studio's {label!r}")

    def service_log(self, prefix):
        log = self.control("GET", f"/__fake/log?path={prefix}")
        return log if isinstance(log, list) else log.get("requests", [])

    def stable_tiles(self):
        """The project tiles once they show the studio's list (the same on two looks)."""
        last = None

        def settled():
            nonlocal last
            now = self.js("return [...document.querySelectorAll('[data-testid=project-tile]')]"
                          ".map((t) => t.innerText);")
            done = bool(now) and now == last
            last = now
            return now if done else None
        return wait_for(settled, 15, 0.5, "the studio's project tiles")

    def open_mixing(self, index):
        wait_for(lambda: self.js(
            "const t = document.querySelectorAll('[data-testid=project-tile]')[arguments[0]];"
            "if (!t) return false;"
            "const b = [...t.querySelectorAll('button')].find((e) => e.innerText.includes("
            "'Miksaj')); if (!b) return false; b.scrollIntoView({block: 'center'}); b.click();"
            "return true;", index), 10, 0.2, f"the Miksaj shortcut of tile {index}")

    def scenario_update(self):
        """"Sessiz Liman" 1.0 installed, then 1.1 offered and installed over it."""
        exe = self.prepare_game()
        self.go_home()
        self.open_modal_of("sessiz-liman")
        wait_for(lambda: self.js(CHOOSE, "select[aria-label=Sürüm]", "71"), 10, 0.2,
                 "choosing 1.0")
        self.detect_and_confirm(exe)
        end = self.wait_console_end("install-1.0-running.png")
        check(end == "KURULUM TAMAMLANDI", f"the 1.0 install ended in {end}")
        readme = os.path.join(self.game_dir, "readme.txt")
        check(read(readme) == read(os.path.join(PACKAGES, "hotfix-9401", "readme.txt")),
              "1.0.1 did not replace the game's readme.txt")
        self.click("Kapat", "button", '[role=dialog][aria-label="KURULUM SİSTEMİ"]')
        wait_for(lambda: self.console_state() is None, 5, 0.1, "the console to close")

        wait_for(lambda: self.js(CHOOSE, "select[aria-label=Sürüm]", "72"), 10, 0.2,
                 "choosing 1.1")
        self.js("[...document.querySelectorAll('[data-testid=install-panel] button')].find((b) =>"
                " b.innerText.includes('KAVRIN ENGINE'))?.scrollIntoView({block: 'center'});"
                " return true;")
        self.settled_shot("update-offered.png")
        self.click("KAVRIN ENGINE", "button", "[data-testid=install-panel]")
        # A known game folder needs no search; otherwise the game is found again.
        first = wait_for(lambda: "console" if self.console_state() is not None else (
            "search" if self.js("return !!document.querySelector('[data-testid=game-search]');")
            else None), 15, 0.1, "the update to start")
        if first == "search":
            game = self.game_takes_focus(exe)
            wait_for(self.prompt_shown, k.SETTLE_LIMIT, 0.1, "the prompt \"Oyun Algılandı!\"")
            self.click("Evet, Kur", "button", "[role=alertdialog]")
            wait_for(lambda: game.poll() is not None, 5, 0.1, "the confirmed game to end")
        end = self.wait_console_end("update-running.png")
        self.settled_shot("update-completed.png")
        check(end == "KURULUM TAMAMLANDI", f"the update ended in {end}: "
              f"{(self.console_state() or '')[-800:]}")
        kule = os.path.join(self.game_dir, "data", "kule_tr.json")
        check(read(kule) == read(os.path.join(PACKAGES, "hotfix-9403", "data", "kule_tr.json")),
              "the bridge's file, corrected by 1.1.1, is not in the folder")
        check(read(readme) == road.ORIGINAL_FILES["readme.txt"],
              "the clean-up did not give readme.txt back to the game")
        self.click("Kapat", "button", '[role=dialog][aria-label="KURULUM SİSTEMİ"]')
        wait_for(lambda: self.console_state() is None, 5, 0.1, "the console to close")

        self.click("Yamalar", "button", "[data-testid=install-panel]", timeout=15)
        archive = "[aria-label=\"Yama Arşivi\"]"
        wait_for(lambda: "Veritabanı taranıyor" not in (self.js(
            "const a = document.querySelector(arguments[0]); return a ? a.innerText : "
            "'Veritabanı taranıyor';", archive)), 10, 0.1, "the patch history to load")
        self.settled_shot("patch-archive-after-update.png")
        text = self.js("return document.querySelector(arguments[0]).innerText;", archive)
        check("V2.0" not in text, f"the archive still names a 2.0: {text!r}")
        for name in ("1.0", "1.1", "1.1.1"):
            check(name in text, f"the archive does not name {name}: {text!r}")


def main(argv):
    return k.run_suite(__file__, argv, BUDGET_SECONDS,
                       k.parse_suite_args(argv, "demo_team", __doc__), Run, network='require')


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

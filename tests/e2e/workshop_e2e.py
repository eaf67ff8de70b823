#!/usr/bin/python3
"""The mixing workshop in the real window against the local service: a fresh folder syncs
project 501 (its Opus stem converted to WAV, its Drive take fetched with the app token), the
path store gains "project-501", a re-open shows no sync dialog, one deleted file brings the
dialog back with its count, and a popped-out panel opens a second window and docks back
when that window is closed.

    workshop_e2e.py --kavrin BUILD/kavrin --client BUILD/tests/kavrin_e2e_client
                    --log-dir DIR [--only NAME ...]

The interface talks to the development service on localhost:3000 and :3001; the run takes a
network namespace of its own where it can (root). Screenshots: "workshop-sync-dialog.png",
"workshop-synced.png", "workshop-sync-dialog-one-missing.png", "workshop-popped-out.png".
"""

import json
import os
import sys
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import frame_e2e as frame  # noqa: E402
import kavrin_e2e as k  # noqa: E402
import services_e2e as services  # noqa: E402
from kavrin_e2e import Failure, check, wait_for  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(HERE))
BUDGET_SECONDS = 170
PROJECT = 501
PROJECT_NAME = "Gölgelerin Şarkısı Türkçe Dublaj"
SEQUENCE = "Sequences/Liman Girişi"
FILES = {
    f"{SEQUENCE}/References/sahne-01.wav": "tools/service/seed/cdn/projects/501/Reference/sahne-01.wav",
    f"{SEQUENCE}/References/Liman_Line1_backing.wav": None,  # converted from the Opus stem
    f"{SEQUENCE}/Raw_Recordings/00003_Ozan_Elif_Liman_Line1_L41_R901_Take1.wav":
        "tools/service/seed/cdn/projects/501/Raw_Recordings/ozan-elif-001.opus",
    f"{SEQUENCE}/Raw_Recordings/00008_Kara_Baron_Liman_Line2_L42_R902_Take1.wav":
        "tools/service/seed/studio/drive/1KavrinDriveKaraBaron002TakeAbc.mp3",
}
DIALOG = "[role=dialog]"
WORKSHOP = "[data-testid=mixing-workshop]"
STARTING = "Miksaj Atölyesi Başlatılıyor..."


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Run(frame.Run):
    SUITES = {"workshop": ["start", "fresh_folder_syncs", "reopen_without_dialog",
                           "deleted_file_brings_dialog", "popped_out_panel_docks_back"]}
    NEEDS_PROGRAM = {"start"}

    # ── helpers ──────────────────────────────────────────────────────────────────────────

    def open_workshop(self):
        self.session.execute("window.__kavrinOpenWorkshop(arguments[0], arguments[1]);",
                             PROJECT, PROJECT_NAME)

    def shown(self, css):
        """Whether the page has an element for `css`, asked in one script (the workshop's
        tree changes under a WebDriver element search and leaves stale references)."""
        return self.session.execute("return !!document.querySelector(arguments[0]);", css)

    def screenshot_when_painted(self, name):
        """A screenshot once the page has drawn two frames since its last change."""
        self.session.execute_async(
            "const done = arguments[0];"
            "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
        time.sleep(0.3)
        return self.save_screenshot(name)

    def starting(self):
        return self.session.execute(
            "return document.body.innerText.includes(arguments[0]);", STARTING)

    def close_workshop(self):
        self.session.execute("window.__kavrinCloseWorkshop();")
        wait_for(lambda: not self.shown(WORKSHOP) and not self.starting(), 10,
                 what="the workshop to close")

    def test_id_text(self, test_id):
        """The text of the element with that test id, read in one step (the dialog re-renders
        as the counts arrive)."""
        return self.session.execute(
            "const e = document.querySelector(`[data-testid=\"${arguments[0]}\"]`);"
            "return e ? e.textContent : null;", test_id)

    def info_text(self):
        return self.test_id_text("sync-info")

    def wait_info(self, text, timeout=20):
        wait_for(lambda: self.info_text() == text, timeout, 0.1,
                 f"the dialog to say {text!r} (it says {self.info_text()!r})")

    def sync_and_wait(self):
        self.click(self.element(self.button("SENKRONİZASYONU BAŞLAT")))
        wait_for(lambda: self.shown(WORKSHOP) and not self.shown(DIALOG), 60, 0.2,
                 "the sync to end and the workshop to show")

    def path_store(self):
        try:
            with open(os.path.join(self.data_folder(), "game_paths.json")) as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def zone_titles(self, zone):
        return self.session.execute(
            "const z = document.querySelector(`[data-zone=${arguments[0]}]`);"
            "return z ? [...z.querySelectorAll('[data-panel-handle]')].map(e => e.innerText.trim())"
            " : null;", zone)

    # ── scenarios ────────────────────────────────────────────────────────────────────────

    def scenario_start(self):
        """The local service on :3000/:3001 and the program, with the demo user's handed-over
        token in the page's storage (the studio requests need a signed-in user)."""
        self.urls = self.start_fixed_service({})
        with open(os.path.join(SOURCE, "tools", "service", "seed", "users.json")) as f:
            users = json.load(f)
        users = users if isinstance(users, list) else users["users"]
        demo = next(u for u in users if u["email"] == "demo@kavrin.local")
        self.start_program()
        self.session.execute("localStorage.setItem('kavrin_token', arguments[0]);",
                             demo["accessToken"])
        self.state["folder"] = os.path.join(os.environ["HOME"], "Kavrin", "Projects",
                                            f"mix_{PROJECT}")

    def scenario_fresh_folder_syncs(self):
        """No folder saved: the dialog offers the default folder with all four files missing;
        the sync fills it (the Opus stem as WAV, the Drive take with the app token) and the
        path store keeps the folder under "project-501"."""
        check(not os.path.exists(self.state["folder"]), "the workspace exists before the sync")
        self.open_workshop()
        wait_for(lambda: self.session.execute(
            "const h = document.querySelector('[role=dialog] h2');"
            "return h ? h.textContent : null;") == f"{PROJECT_NAME} Atölyesi Hazırlanıyor",
            20, 0.1, "the sync dialog and its title")
        # The takes arrive after the studio data: the list grows to four files.
        self.wait_info("Toplam 4 dosyadan 4 tanesi eksik veya güncel değil.")
        shown = self.test_id_text("workspace-folder")
        check(shown == self.state["folder"], f"the dialog offers {shown!r}")
        self.screenshot_when_painted("workshop-sync-dialog.png")
        self.sync_and_wait()

        folder = self.state["folder"]
        for name, seed in FILES.items():
            path = os.path.join(folder, name)
            check(os.path.isfile(path), f"{name} is not in the workspace")
            if seed is not None:
                check(read(path) == read(os.path.join(SOURCE, seed)), f"{name} differs from the seed")
        stem = read(os.path.join(folder, f"{SEQUENCE}/References/Liman_Line1_backing.wav"))
        check(stem[:4] == b"RIFF" and stem[8:12] == b"WAVE", "the Opus stem was not converted")
        check(not os.path.exists(os.path.join(folder, f"{SEQUENCE}/References/"
                                              "Liman_Line1_backing.opus")), "the Opus stem stayed")
        manifest = json.loads(read(os.path.join(folder, ".kavrin_manifest.json")))
        check(len(manifest.get("files", {})) == 4, f"manifest entries: {list(manifest.get('files', {}))}")
        store = wait_for(lambda: (self.path_store() or {}).get(f"project-{PROJECT}") and
                         self.path_store(), 10, 0.2, "game_paths.json to gain project-501")
        check(store[f"project-{PROJECT}"] == folder, f"the path store holds {store}")
        check(self.session.execute("return window.__KAVRIN_WORKSPACE__;") == folder,
              "the page's workspace variable is not the folder")
        self.screenshot_when_painted("workshop-synced.png")

    def scenario_reopen_without_dialog(self):
        """Closing and opening the workshop again: the saved folder verifies, no dialog."""
        self.close_workshop()
        self.open_workshop()
        wait_for(lambda: self.shown(WORKSHOP), 20, 0.1, "the workshop after the re-open")
        time.sleep(1.5)  # the takes' list arrives after the data and is checked again
        check(not self.shown(DIALOG), "the sync dialog came back on a complete workspace")

    def scenario_deleted_file_brings_dialog(self):
        """One file gone from the workspace: the dialog again, on the saved folder, counting 1
        of 4 missing; a second sync brings the file back."""
        missing = os.path.join(self.state["folder"], f"{SEQUENCE}/References/sahne-01.wav")
        os.remove(missing)
        self.close_workshop()
        self.open_workshop()
        wait_for(lambda: self.shown(DIALOG), 20, 0.1, "the sync dialog for the missing file")
        self.wait_info("Toplam 4 dosyadan 1 tanesi eksik veya güncel değil.")
        shown = self.test_id_text("workspace-folder")
        check(shown == self.state["folder"], f"the re-sync starts on {shown!r}")
        self.screenshot_when_painted("workshop-sync-dialog-one-missing.png")
        check(self.shown(DIALOG), "the dialog went away by itself")
        self.sync_and_wait()
        check(os.path.isfile(missing), "the second sync did not bring the file back")

    def scenario_popped_out_panel_docks_back(self):
        """The line list popped out: a second window of this process named after the panel,
        the left zone gone from the page; closing the window docks the panel back."""
        check(self.zone_titles("left") == ["Replik Listesi"], f"left zone {self.zone_titles('left')}")
        header = self.element("//*[@data-zone='left']//button[@aria-label='Ayrı pencerede aç']")
        self.click(header)
        popup = wait_for(lambda: next((w for w in k.client_windows() if w != self.main_window),
                                      None), 10, 0.1, "the pop-out window")
        wait_for(lambda: k.window_name(popup) == "MIKSAJ_REPLIK_LISTESI", 5, 0.1,
                 "the pop-out's title")
        check(k.window_pid(popup) == self.main_pid, "the pop-out belongs to another process")
        wait_for(lambda: self.zone_titles("left") is None, 5, 0.1, "the left zone to go")
        self.screenshot_when_painted("workshop-popped-out.png")
        services.close_window(popup)
        wait_for(lambda: k.client_windows() == [self.main_window], 5, 0.1, "one window again")
        wait_for(lambda: self.zone_titles("left") == ["Replik Listesi"], 5, 0.1,
                 "the line list back in the left zone")


def main(argv):
    return k.run_suite(__file__, argv, BUDGET_SECONDS,
                       k.parse_suite_args(argv, "workshop", __doc__), Run, network="prefer")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

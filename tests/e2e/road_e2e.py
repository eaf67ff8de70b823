#!/usr/bin/python3
"""The install road in the real program against the local service: sign in, open "Sessiz
Liman", start the install, a stand-in game takes the focus and is confirmed, the console runs
to its end, the folder holds the package, and "Modu Kaldır" gives the folder back byte for
byte; a broken base archive ends in "KURULUM BAŞARISIZ".

    road_e2e.py --kavrin BUILD/kavrin --client BUILD/tests/kavrin_e2e_client --log-dir DIR

The interface talks to the development hosts (localhost:3000 and :3001), so the run gets a
network namespace of its own (loopback only): those ports are ours and nothing leaves.
"""

import ctypes
import hashlib
import json
import os
import subprocess
import sys
import urllib.request

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import kavrin_e2e as k  # noqa: E402
import run_e2e as base  # noqa: E402
from kavrin_e2e import Failure, check, wait_for  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(HERE))
SERVICE = os.path.join(SOURCE, "tools", "service", "server.mjs")
SEED_BASE = os.path.join(SOURCE, "tools", "service", "seed", "packages", "504", "base")
BUDGET_SECONDS = 110
# The game's own files before any install; strings_tr.json is one the package replaces.
ORIGINAL_FILES = {
    "data/strings_tr.json": b'{"menu.start": "Start"}\n',
    "data/level1.pak": bytes(range(256)) * 64,
    "readme.txt": "Sessiz Liman — orijinal dosyalar\n".encode(),
}

# The innermost visible element under `scope` matching `css` whose text holds `text`, or why not.
FIND_TEXT = r"""
const [css, text, scope] = arguments;
const root = scope ? document.querySelector(scope) : document;
if (!root) return "no " + scope;
const hits = [...root.querySelectorAll(css)].filter((e) =>
  (e.innerText || e.textContent || "").includes(text) && e.getClientRects().length > 0);
if (!hits.length) return "none";
return hits.filter((e) => !hits.some((o) => o !== e && e.contains(o)))[0];
"""


def tree_digest(folder):
    """SHA-256 over every path, mode and content under `folder`, and the sorted listing."""
    h = hashlib.sha256()
    listing = []
    for dirpath, dirnames, filenames in os.walk(folder):
        dirnames.sort()
        for name in sorted(filenames) + [d + "/" for d in dirnames]:
            full = os.path.join(dirpath, name.rstrip("/"))
            rel = os.path.relpath(full, folder) + ("/" if name.endswith("/") else "")
            listing.append(rel)
            h.update(rel.encode() + b"\0")
            if not name.endswith("/"):
                h.update(oct(os.stat(full).st_mode).encode() + b"\0")
                with open(full, "rb") as f:
                    h.update(hashlib.sha256(f.read()).digest())
    return h.hexdigest(), sorted(listing)


def press_keys(keysyms, modifiers=()):
    """Presses `modifiers`, taps each of `keysyms`, releases the modifiers (XTest)."""
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    xt = ctypes.cdll.LoadLibrary("libXtst.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XStringToKeysym.restype = ctypes.c_ulong
    x.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x.XKeysymToKeycode.restype = ctypes.c_ubyte
    x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xt.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    display = x.XOpenDisplay(None)
    check(display, "cannot open the display")
    code = lambda name: x.XKeysymToKeycode(display, x.XStringToKeysym(name.encode()))  # noqa
    try:
        for m in modifiers:
            xt.XTestFakeKeyEvent(display, code(m), 1, 0)
        for s in keysyms:
            xt.XTestFakeKeyEvent(display, code(s), 1, 0)
            xt.XTestFakeKeyEvent(display, code(s), 0, 0)
        for m in reversed(modifiers):
            xt.XTestFakeKeyEvent(display, code(m), 0, 0)
        x.XFlush(display)
    finally:
        x.XCloseDisplay(display)


class Run(base.Run):
    SUITES = {"road": ["start", "install_and_uninstall", "broken_archive"]}
    NEEDS_PROGRAM = {"start"}

    def __init__(self, args):
        super().__init__(args)
        self.service = None
        self.game_dir = os.path.join(self.root, "Oyunlar", "Sessiz Liman")

    # ── helpers ──────────────────────────────────────────────────────────────────────────

    def service_args(self):
        """Further arguments for the local service (a bench's seed, say)."""
        return []

    def start_service(self):
        log = open(os.path.join(self.log_dir, "service.log"), "ab")
        p = subprocess.Popen(["node", SERVICE, "--port", "3000", "--cdn-port", "3001",
                              *self.service_args()],
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=log)
        log.close()
        self.desktop.processes.append(p)
        line = p.stdout.readline().decode()
        check(line.startswith("{"), f"the service did not start: {line!r}")
        self.service = json.loads(line)

    def control(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.service["api"] + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=10) as r:
            return json.loads(r.read() or b"null")

    def text(self):
        return self.session.execute("return document.body.innerText;")

    def click(self, text, css="button", scope=None, timeout=k.SETTLE_LIMIT):
        """Clicks the innermost `css` element showing `text` by script once it has settled
        (no fade, slide or scroll of it left)."""
        state = {"last": None}
        limit = max(timeout, k.SETTLE_LIMIT)

        def attempt():
            found = self.session.execute(FIND_TEXT, css, text, scope)
            if not isinstance(found, dict):
                state["last"] = found
                return False
            try:
                state["last"] = self.session.execute_async(k.SETTLED, found, False, False)
                if state["last"] != "ok":
                    return False
                self.session.execute("arguments[0].click(); return true;", found)
            except k.WebDriverError as e:  # replaced while it was looked at
                state["last"] = str(e)
                return False
            return True

        try:
            wait_for(attempt, limit, 0.1, f"{text!r} to click")
        except Failure:
            raise Failure(f"{text!r} could not be clicked in {limit:.0f} s: "
                          f"{state['last']}") from None

    def shows(self, text, timeout=10):
        wait_for(lambda: text in self.text(), timeout, 0.1, f"the page to show {text!r}")

    def fill(self, css, value):
        element = self.session.find(css)[k.ELEMENT_KEY]
        self.session.call("POST", f"/element/{element}/clear", {})
        self.session.call("POST", f"/element/{element}/value", {"text": value})

    def prepare_game(self):
        """The game folder with its original files and the stand-in game executable."""
        for rel, data in ORIGINAL_FILES.items():
            path = os.path.join(self.game_dir, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        return self.copy_client(os.path.relpath(self.game_dir, self.root), "SessizLiman")

    def game_takes_focus(self, exe):
        """Starts the stand-in game (it asks for the focus); its process."""
        report = os.path.join(self.game_dir, "launch-report.txt")
        game = self.desktop.spawn([exe, "--seconds", "60"], "game.log", cwd=self.game_dir)
        win = wait_for(lambda: next((w for w in k.client_windows()
                                     if k.window_pid(w) == game.pid), None), 5, 0.1,
                       "the game's window")
        # The program takes the focus back as soon as it detected the game, so its prompt
        # counts as proof too.
        wait_for(lambda: k.active_window() == win or self.prompt_shown(), 5, 0.05,
                 "the game to take the focus")
        wait_for(lambda: os.path.exists(report), 5, 0.1, "the game's launch report")
        return game

    def prompt_shown(self):
        return self.session.execute(
            "return !!document.querySelector('[role=alertdialog][aria-label=\"Oyun Algılandı!\"]');")

    def open_content(self):
        """The store's "Sessiz Liman" card, then the detail page's download modal."""
        self.click("Sessiz Liman", "*", timeout=15)
        wait_for(lambda: self.session.execute(
            "return !!document.querySelector('[data-testid=hero-actions] button');"), 10, 0.1,
            "the detail page")

    def open_modal(self):
        k.click_settled(self.session, self.session.find("[data-testid=hero-actions] button"),
                        "the hero's button")
        wait_for(lambda: self.session.execute(
            "return !!document.querySelector('[data-testid=install-panel]');"), 10, 0.1,
            "the install panel in the modal")

    def detect_and_confirm(self, exe):
        """Starts the install from the panel; the game takes the focus, is detected, and
        "Evet, Kur" confirms it (the game ends). The game's process."""
        self.click("KAVRIN ENGINE", "button", "[data-testid=install-panel]")
        wait_for(lambda: self.session.execute(
            "return !!document.querySelector('[data-testid=game-search]');"), 10, 0.1,
            "the game search")
        game = self.game_takes_focus(exe)
        wait_for(self.prompt_shown, k.SETTLE_LIMIT, 0.1, "the prompt \"Oyun Algılandı!\"")
        prompt = self.session.execute(
            "return document.querySelector('[role=alertdialog]').innerText;")
        check(exe in prompt, f"the prompt names another game: {prompt!r}")
        before = tree_digest(self.game_dir)
        self.click("Evet, Kur", "button", "[role=alertdialog]")
        wait_for(lambda: game.poll() is not None, 5, 0.1, "the confirmed game to end")
        return before

    def console_state(self):
        return self.session.execute(
            "const c = document.querySelector('[role=dialog][aria-label=\"KURULUM SİSTEMİ\"]');"
            "return c ? c.innerText : null;")

    def wait_console_end(self, shot):
        self.wait_settled('[role=dialog][aria-label="KURULUM SİSTEMİ"]', "the install console",
                          opaque=True)
        self.save_screenshot(shot)
        end = wait_for(lambda: next((t for t in ("KURULUM TAMAMLANDI", "KURULUM BAŞARISIZ")
                                     if t in (self.console_state() or "")), None), 40, 0.1,
                       "the console to finish")
        return end

    # ── scenarios ────────────────────────────────────────────────────────────────────────

    def scenario_start(self):
        """The service on the development ports and the program signed in as demo."""
        self.start_service()
        self.desktop.env["KAVRIN_TEST_FETCH_PORTS"] = "3000,3001"
        self.start_program()
        self.click("Giriş Yap", "button", timeout=15)
        wait_for(lambda: self.session.execute(
            "return !!document.querySelector('input[type=email]');"), 10, 0.1, "the sign-in form")
        self.fill("input[type=email]", "demo@kavrin.local")
        self.fill("input[type=password]", "kavrin123")
        self.click("Giriş Yap", "button[type=submit]")
        wait_for(lambda: not self.session.execute(
            "return !!document.querySelector('input[type=password]');"), 15, 0.1,
            "the sign-in to finish")
        session = self.control("GET", "/__fake/log?path=/api/auth/callback/credentials")
        check(session, "the service saw no sign-in")

    def scenario_install_and_uninstall(self):
        """The road: modal, detected game, console to "KURULUM TAMAMLANDI", package files,
        backup, manifest and marker in the folder, the patch archive, "OYNA"; then "Modu
        Kaldır" restores the folder byte for byte."""
        exe = self.prepare_game()
        self.open_content()
        self.open_modal()
        self.save_screenshot("download-modal.png")
        before, before_list = self.detect_and_confirm(exe)
        end = self.wait_console_end("console-mid-install.png")
        self.save_screenshot("console-finished.png")
        check(end == "KURULUM TAMAMLANDI", f"the console ended in {end}: "
              f"{(self.console_state() or '')[-800:]}")

        after_digest, after = tree_digest(self.game_dir)
        print(f"       after the install: {after}")
        for rel in ("Subtitles/intro_tr.srt", "data/strings_tr.json"):
            with open(os.path.join(SEED_BASE, rel), "rb") as f, \
                    open(os.path.join(self.game_dir, rel), "rb") as g:
                check(f.read() == g.read(), f"{rel} is not the package's file")
        check("Kavrin Dub-Sub_manifest.json" in after, "no manifest")
        check("Kavrin Dub-Sub.txt" in after, "no marker")
        added = set(after) - set(before_list) - {"Subtitles/", "Subtitles/intro_tr.srt",
                                                 "Kavrin Dub-Sub_manifest.json",
                                                 "Kavrin Dub-Sub.txt"}
        backups = [p for p in added if "strings_tr" in p.lower() and not p.endswith("/")]
        check(backups, f"no backup of the replaced data/strings_tr.json among {sorted(added)}")
        backup = os.path.join(self.game_dir, backups[0])
        with open(backup, "rb") as f:
            check(f.read() == ORIGINAL_FILES["data/strings_tr.json"], f"{backups[0]} is not "
                  "the original file")
        check(after_digest != before, "the install changed nothing")

        self.click("Kapat", "button", '[role=dialog][aria-label="KURULUM SİSTEMİ"]')
        wait_for(lambda: self.console_state() is None, 5, 0.1, "the console to close")
        self.click("Yamalar", "button", "[data-testid=install-panel]", timeout=15)
        wait_for(lambda: self.session.execute(
            "return !!document.querySelector('[aria-label=\"Yama Arşivi\"]');"), 5, 0.1,
            "the patch archive")
        wait_for(lambda: "Veritabanı taranıyor" not in self.session.execute(
            "return document.querySelector('[aria-label=\"Yama Arşivi\"]').innerText;"), 10, 0.1,
            "the patch history to load")
        self.session.execute("document.querySelector('[aria-label=\"Yama Arşivi\"]')"
                             ".scrollIntoView({block: 'center'}); return true;")
        self.wait_settled('[aria-label="Yama Arşivi"]', "the patch archive", opaque=True)
        self.save_screenshot("patch-archive.png")
        # The archive's close button is its one icon-only button.
        self.session.execute(
            "for (const e of document.querySelectorAll('[aria-label=\"Yama Arşivi\"] button'))"
            " if (!e.innerText.trim()) { e.click(); break; } return true;")
        wait_for(lambda: not self.session.execute(
            "return !!document.querySelector('[aria-label=\"Yama Arşivi\"]');"), 5, 0.1,
            "the patch archive to close")
        wait_for(lambda: "OYNA" in self.session.execute(
            "const h = document.querySelector('[data-testid=hero-actions]');"
            "return h ? h.innerText : '';"), 15, 0.2, "the detail page to show OYNA")

        self.click("Modu Kaldır", "button", "[data-testid=install-panel]")
        dialog = wait_for(lambda: next((w for w in k.client_windows()
                                        if k.window_name(w) == "Kavrin Hub - Mod Kaldırma"),
                                       None), 10, 0.1, "the uninstall question")
        wait_for(lambda: k.active_window() == dialog, 5, 0.1, "the question to take the focus")
        press_keys(["e"], ["Alt_L"])
        def restored():
            try:
                return tree_digest(self.game_dir)[0] == before
            except FileNotFoundError:  # the uninstall is still removing files
                return False

        wait_for(restored, 15, 0.2, "the folder to be restored byte for byte")
        print(f"       restored: {tree_digest(self.game_dir)[1]}")

    def scenario_broken_archive(self):
        """A broken base archive on the delivery host: the console ends in failure."""
        self.control("POST", "/__fake/faults", {"path": "/packages/504/base.zip",
                                                "server": "cdn", "status": 200,
                                                "body": "PK\u0003\u0004 not an archive",
                                                "contentType": "application/zip"})
        exe = os.path.join(self.game_dir, "SessizLiman")
        wait_for(lambda: self.session.execute(
            "return !!document.querySelector('[data-testid=install-panel]');"), 10, 0.1,
            "the install panel")
        self.detect_and_confirm(exe)
        end = self.wait_console_end("console-broken-archive.png")
        self.save_screenshot("console-failed.png")
        check(end == "KURULUM BAŞARISIZ", f"the console ended in {end}")
        log = self.control("GET", "/__fake/log?path=/packages/504/base.zip")
        records = log if isinstance(log, list) else log.get("requests", [])
        check(records, "the program never asked for the base archive")
        print(f"       after the failed install: {tree_digest(self.game_dir)[1]}")


def main(argv):
    return k.run_suite(__file__, argv, BUDGET_SECONDS, k.parse_suite_args(argv, "road", __doc__), Run, network='require')


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/python3
"""The README's run command as a newcomer meets it: `./dev run` builds the program against the
local service and starts both; the demo account signs in through the login form and the
signed-in frame is saved as signed-in-frame.png; the demo game, started as a user starts it
while the program searches, is detected ("Oyun Algılandı!", demo-game-detected.png); closing
the program ends `./dev run` and its service, and a second `./dev run` starts again, still
signed in (second-run-frame.png), having built neither the interface nor the program.

    demo_e2e.py --log-dir DIR

`./dev run` makes a development build, which has no automation, so the window is driven the
way assistive technology drives it: elements are found and pressed through the accessibility
bus (AT-SPI) and keystrokes are typed into the X server by xdotool. The service takes its
fixed development ports, so the run takes a network namespace of its own where it can.
"""

import argparse
import json
import os
import re
import signal
import socket
import subprocess
import sys
import time
import traceback

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import kavrin_e2e as k  # noqa: E402
from kavrin_e2e import Failure, check, wait_for  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(HERE))
# A fresh clone builds the interface and the whole program first.
BUDGET_SECONDS = 2700
BUILD_SECONDS = 2400
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
DEMO_EMAIL, DEMO_PASSWORD = "demo@kavrin.local", "kavrin123"


def accessibility():
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    return Atspi


class Tree:
    """The program's accessible tree, read afresh on each search (the page reloads)."""

    def __init__(self, atspi, name="kavrin"):
        self.atspi, self.name = atspi, name

    def app(self):
        desktop = self.atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name() == self.name:
                return app
        return None

    def find_all(self, pred, limit=None):
        found, stack = [], [self.app()]
        while stack:
            node = stack.pop()
            if node is None:
                continue
            try:
                if pred(node):
                    found.append(node)
                    if limit and len(found) >= limit:
                        break
                stack.extend(node.get_child_at_index(i)
                             for i in reversed(range(node.get_child_count())))
            except Exception:  # noqa: BLE001 -- a node that went away with a re-render
                continue
        return found

    def find(self, role, name):
        """The first element in document order with this role name and accessible name."""
        hits = self.find_all(lambda n: n.get_role_name() == role and n.get_name() == name, 1)
        return hits[0] if hits else None

    def wait(self, role, name, timeout, what=None):
        return wait_for(lambda: self.find(role, name), timeout, 0.25,
                        what or f"the {role} {name!r}")

    def document(self):
        """The web document's object path: a reload brings a new document."""
        docs = self.find_all(lambda n: n.get_role_name() == "document web", 1)
        return docs[0].path if docs else None

    def press(self, node):
        name = node.get_name()  # a pressed button may go away with its dialog
        check(self.atspi.Action.do_action(node, 0), f"pressing {name!r} failed")

    def focused(self, node):
        return node.get_state_set().contains(self.atspi.StateType.FOCUSED)

    def text(self, node):
        return self.atspi.Text.get_text(node, 0, -1)


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=30)


def window_box(win):
    r = subprocess.run(["xwininfo", "-id", hex(win)], capture_output=True, text=True, timeout=10)
    values = [re.search(rf"{label}:\s+(-?\d+)", r.stdout)
              for label in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
    check(all(values), f"no geometry for window {hex(win)}: {r.stdout!r}")
    return tuple(int(v.group(1)) for v in values)


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--log-dir", required=True)
    return p.parse_args(argv)


class Run:
    def __init__(self, args):
        self.log_dir = os.path.abspath(args.log_dir)
        os.makedirs(self.log_dir, exist_ok=True)
        for name in os.listdir(self.log_dir):
            os.remove(os.path.join(self.log_dir, name))
        self.desktop = k.Desktop(self.log_dir)
        self.dev_log = os.path.join(self.log_dir, "dev-run.log")
        self.demo = os.path.join(os.environ["XDG_DATA_HOME"], "kavrin-demo")
        self.dev = None

    def dev_tail(self, lines=40):
        try:
            with open(self.dev_log, errors="replace") as f:
                return "".join(f.readlines()[-lines:])
        except OSError:
            return ""

    def start_accessibility_bus(self, env):
        self.desktop.spawn([BUS_LAUNCHER, "--launch-immediately"], "at-spi.log", env=env)
        # The launcher announces its bus on the root window once it is up.
        wait_for(lambda: "AT_SPI_BUS(STRING)" in k.xprop("-root", "AT_SPI_BUS"), 10,
                 what="the accessibility bus")

    def start_demo(self, first=True):
        env = dict(self.desktop.env)
        env.pop("NO_AT_BRIDGE", None)
        if first:
            self.start_accessibility_bus(env)
            print("e2e: ./dev run (a fresh clone builds the interface and the program first)")
        else:
            print("e2e: ./dev run again")
        self.log_start = os.path.getsize(self.dev_log) if os.path.exists(self.dev_log) else 0
        self.dev = self.desktop.spawn([os.path.join(SOURCE, "dev"), "run"], "dev-run.log",
                                      env=env, cwd=SOURCE)
        began = time.monotonic()

        def window():
            if self.dev.poll() is not None:
                raise Failure(f"./dev run ended with status {self.dev.returncode}:\n"
                              + self.dev_tail())
            return next(iter(k.client_windows()), None)

        win = wait_for(window, BUILD_SECONDS, 0.5, "the program's window from ./dev run")
        print(f"e2e: the window is up after {time.monotonic() - began:.0f} s")
        return win

    def grab(self, win):
        """The window's pixels as the X server shows them: (x, y, width, height, rgb rows)."""
        x, y, width, height = window_box(win)
        r = subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "x11grab", "-video_size",
                            f"{width}x{height}", "-i", f"{os.environ['DISPLAY']}+{x},{y}",
                            "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                           capture_output=True, check=True, timeout=30)
        check(len(r.stdout) == width * height * 3, "a short grab of the window")
        return x, y, width, height, r.stdout

    def painted(self, win, box, before=None, timeout=10):
        """Waits until the screen area `box` (screen coordinates) has settled, and differs from
        the grab `before` when one is given. The page's accessible tree runs ahead of its
        painting on a loaded machine."""
        left, top, w, h = box
        previous = None

        def crop(g):
            x, y, width, _, data = g
            rows = []
            for row in range(max(0, top - y), min(g[3], top - y + h)):
                start = (row * width + max(0, left - x)) * 3
                rows.append(data[start:start + min(w, width - max(0, left - x)) * 3])
            return b"".join(rows)

        reference = crop(before) if before else None

        def settled():
            nonlocal previous
            now = crop(self.grab(win))
            done = now == previous and now != reference
            previous = now
            return done

        wait_for(settled, timeout, 0.3, f"the window to paint what its page shows at {box}")

    @staticmethod
    def extents(tree, node):
        box = tree.atspi.Component.get_extents(node, tree.atspi.CoordType.SCREEN)
        return box.x, box.y, box.width, box.height

    def screenshot(self, win, name):
        """The window's area of the screen, grabbed from the X server once it shows a page (a
        window just mapped on a loaded machine may still be one colour)."""

        def shows_a_page():
            *_, width, height, rgb = self.grab(win)
            colours = {rgb[i:i + 3] for y in range(0, height, 7)
                       for i in range(y * width * 3, (y + 1) * width * 3, 21)}
            return len(colours) > 16 or None

        wait_for(shows_a_page, k.SETTLE_LIMIT, 0.5, "the window to show its page")
        x, y, width, height = window_box(win)
        path = os.path.join(self.log_dir, name)
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab",
                        "-video_size", f"{width}x{height}", "-i",
                        f"{os.environ['DISPLAY']}+{x},{y}", "-frames:v", "1", path],
                       check=True, timeout=30)
        with open(path, "rb") as f:
            shot = k.decode_png(f.read())
        check((shot.width, shot.height) == (width, height),
              f"screenshot {shot.width}×{shot.height}, window {width}×{height}")
        colours = {shot.pixel(x, y) for y in range(0, height, 7) for x in range(0, width, 7)}
        check(len(colours) > 16, f"the screenshot is nearly blank ({len(colours)} colours)")
        print(f"e2e: screenshot {path}")
        return shot

    def requests(self):
        try:
            with open(os.path.join(self.demo, "requests.jsonl")) as f:
                return [json.loads(line) for line in f if line.strip()]
        except OSError:
            return []

    def sign_in(self, tree, win):
        tree.press(tree.wait("push button", "Giriş Yap", 30,
                             "the frame's \"Giriş Yap\" button after the session load"))
        email = tree.wait("entry", "E-POSTA ADRESİ", 10, "the login form's e-mail field")
        password = tree.find("password text", "ŞİFRE")
        check(password is not None, "the login form has no password field")
        xdotool("windowactivate", "--sync", str(win))
        # Keystrokes reach the page through the window's event queue, later than the focus
        # moves through the accessibility bus: each field is typed into and checked in turn.
        for node, text in ((email, DEMO_EMAIL), (password, DEMO_PASSWORD)):
            check(tree.atspi.Component.grab_focus(node), f"cannot focus {node.get_name()!r}")
            wait_for(lambda: tree.focused(node), 5, 0.1, f"{node.get_name()!r} to take focus")
            xdotool("type", "--delay", "25", text)
            wait_for(lambda: tree.atspi.Text.get_character_count(node) == len(text), 10, 0.1,
                     f"{node.get_name()!r} to hold {len(text)} characters")
        check(tree.text(email) == DEMO_EMAIL, f"the e-mail field holds {tree.text(email)!r}")
        signed_before, document = len(self.requests()), tree.document()
        xdotool("key", "Return")
        # Success reloads the page; the new page's session load carries the cookie. Until the
        # new document is up the old one may still show a menu it never paints.
        outcome = wait_for(lambda: self.reloaded_session(signed_before) or
                           self.sign_in_error(tree), 20, 0.25, "the page to reload signed in")
        check(outcome is True, f"sign-in failed: {outcome}")
        return wait_for(lambda: tree.document() not in (None, document) and
                        tree.find("push button", "Kullanıcı menüsü"), 15, 0.25,
                        "the reloaded frame's user menu")

    def reloaded_session(self, since):
        log = self.requests()[since:]
        posted = next((i for i, r in enumerate(log) if r["method"] == "POST" and
                       r["path"] == "/api/auth/callback/credentials"), None)
        if posted is None or log[posted]["status"] != 200:
            return None
        return any(r["path"] == "/api/auth/session" and "cookie" in r["headers"]
                   for r in log[posted + 1:]) or None

    def sign_in_error(self, tree):
        alerts = tree.find_all(lambda n: n.get_role_name() == "alert", 1)
        return tree.text(alerts[0]) if alerts and tree.text(alerts[0]).strip() else None

    def scenario(self):
        win = self.start_demo()
        pid = k.window_pid(win)
        tree = Tree(accessibility())
        menu = self.sign_in(tree, win)
        self.painted(win, self.extents(tree, menu))  # the header has slid in
        before = self.grab(win)
        tree.press(menu)
        shown = wait_for(lambda: tree.find_all(lambda n: n.get_role_name() in (
            "paragraph", "static", "section", "label") and tree.text(n).strip() == DEMO_EMAIL,
            1), 5, 0.25, "the user's menu naming the demo account")[0]
        self.painted(win, self.extents(tree, shown), before)
        self.screenshot(win, "signed-in-frame.png")

        self.detect_demo_game(tree, win)
        self.close_program(pid)

        # The second run: nothing left over stands in its way, and the session was kept; with
        # nothing changed it builds neither the interface nor the program.
        win = self.start_demo(first=False)
        with open(self.dev_log, errors="replace") as f:
            f.seek(self.log_start)
            second = f.read()
        for built in ("Building the interface", "Embedding", "Linking CXX executable kavrin"):
            check(built not in second, f"the second ./dev run did {built!r}:\n{second[-2000:]}")
        check(second.count("ninja: no work to do.") >= 2,
              f"the second ./dev run did not say it had nothing to build:\n{second[-2000:]}")
        pid = k.window_pid(win)
        menu = tree.wait("push button", "Kullanıcı menüsü", 30,
                         "the second run's frame, still signed in")
        self.painted(win, self.extents(tree, menu))
        self.screenshot(win, "second-run-frame.png")
        self.close_program(pid)

    def close_program(self, pid):
        """Closes the program as its window manager would; `./dev run` ends with it and
        leaves no service behind."""
        began = time.monotonic()
        os.kill(pid, signal.SIGTERM)
        try:
            self.dev.wait(timeout=15)
        except subprocess.TimeoutExpired:
            raise Failure("./dev run did not end after the program was closed") from None
        log = self.dev_tail(200)
        check("unbound variable" not in log, f"./dev run failed on its way out:\n{log}")
        for port in (3000, 3001):
            with socket.socket() as s:
                s.settimeout(2)
                check(s.connect_ex(("127.0.0.1", port)) != 0,
                      f"the local service still listens on port {port} after ./dev run ended")
        print(f"e2e: ./dev run ended {time.monotonic() - began:.1f} s after the program was "
              f"closed (status {self.dev.returncode}); ports 3000 and 3001 are free")

    def detect_demo_game(self, tree, win):
        """A deep link opens the demo content's download modal; its install button starts the
        search; the demo game started from the demo folder is detected and named."""
        game = os.path.join(self.demo, "Oyunlar", "Sessiz Liman", "SessizLiman")
        check(os.access(game, os.X_OK), f"no demo game at {game}")
        subprocess.run([os.path.join(SOURCE, "build", "kavrin"), "kavrin://download?slug=sessiz-liman"],
                       env=self.desktop.env, timeout=15, check=True, stdin=subprocess.DEVNULL,
                       capture_output=True)
        start = wait_for(lambda: next(iter(tree.find_all(
            lambda n: n.get_role_name() == "push button" and "KAVRIN ENGINE" in (
                n.get_name() or ""), 1)), None), 20, 0.25, "the install panel's button")
        tree.press(start)
        tree.wait("push button", "İptal Et", 10, "the game search")
        player = self.desktop.spawn([game], "demo-game.log", cwd=os.path.dirname(game))
        try:
            heading = tree.wait("heading", "Oyun Algılandı!", 20,
                                "the program to detect the demo game")
            named = wait_for(lambda: tree.find_all(
                lambda n: n.get_role_name() in ("paragraph", "static", "label") and
                tree.text(n).strip().endswith("Sessiz Liman/SessizLiman"), 1), 5, 0.25,
                "the prompt to name the demo game's path")
            check(named, "the prompt does not name the demo game")
            self.painted(win, self.extents(tree, heading))
            self.screenshot(win, "demo-game-detected.png")
            tree.press(tree.wait("push button", "Hayır, Bu Değil", 5, "the prompt's answer"))
            tree.press(tree.wait("push button", "İptal Et", 10, "the game search again"))
        finally:
            player.terminate()
            player.wait(timeout=10)

    def run(self):
        began = time.monotonic()
        status = 0
        try:
            self.desktop.start()
            self.scenario()
            print(f"[  OK  ] demo_run ({time.monotonic() - began:.1f} s)")
        except Exception as e:  # noqa: BLE001 -- every failure is reported the same way
            status = 1
            print(f"[ FAIL ] demo_run ({time.monotonic() - began:.1f} s): {e}")
            if not isinstance(e, Failure):
                traceback.print_exc()
            try:
                wins = k.client_windows()
                if wins:
                    self.screenshot(wins[0], "failure-demo_run.png")
            except Exception as shot_error:  # noqa: BLE001
                print(f"       (no screenshot: {shot_error})")
        finally:
            self.desktop.stop()
        print(f"e2e demo: logs in {self.log_dir}")
        return status


def main(argv):
    return k.run_suite(__file__, argv, BUDGET_SECONDS, parse_args(argv), Run, network='prefer')


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/python3
"""End-to-end checks of the real program: its window under a private X server with openbox
and a session bus, its page driven through WebKitWebDriver.

    run_e2e.py --suite shell|games --kavrin BUILD/kavrin --client BUILD/tests/kavrin_e2e_client
               --log-dir DIR [--only NAME ...]

Needs a test build of the program (automation is compiled into test builds only). Starts
everything it needs itself, also with no display present, and ends all of it on the way out.
Screenshots and logs go to DIR.
"""

import argparse
import os
import shutil
import socket
import subprocess
import sys
import threading
import time
import traceback

sys.dont_write_bytecode = True  # nothing of a run lands in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kavrin_e2e as k  # noqa: E402
from kavrin_e2e import Failure, check, wait_for  # noqa: E402

BACKGROUND = (0x1D, 0x1D, 0x1F)
BUDGET_SECONDS = 150
IDENTIFIER = "app.kavrin.hub"  # the test build's application identifier


def window_origin(win):
    """The window's upper-left corner on the screen."""
    out = subprocess.run(["xwininfo", "-id", str(win)], capture_output=True, text=True).stdout
    values = {}
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        if key in ("Absolute upper-left X", "Absolute upper-left Y"):
            values[key] = int(value)
    return values["Absolute upper-left X"], values["Absolute upper-left Y"]


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--suite", choices=("shell", "games"), required=True)
    p.add_argument("--kavrin", required=True)
    p.add_argument("--client", required=True)
    p.add_argument("--log-dir", required=True)
    p.add_argument("--only", nargs="*", default=None, help="run just these scenarios")
    return p.parse_args(argv)


class Run:
    def __init__(self, args):
        self.args = args
        self.kavrin = os.path.abspath(args.kavrin)
        self.log_dir = os.path.abspath(args.log_dir)
        if os.path.isdir(self.log_dir):
            shutil.rmtree(self.log_dir)
        os.makedirs(self.log_dir)
        self.desktop = k.Desktop(self.log_dir)
        self.root = os.environ[k.ROOT_VAR]
        self.session = None
        self.page = None
        self.main_window = None
        self.main_pid = None
        self.state = {}

    # ── helpers ──────────────────────────────────────────────────────────────────────────

    def launch(self, *args, log_name="launches.log"):
        """A copy of the program started the way a user or the desktop starts it."""
        return self.desktop.spawn([self.kavrin, *args], log_name)

    def copy_client(self, folder, name):
        folder = os.path.join(self.root, folder)
        os.makedirs(folder, exist_ok=True)
        exe = os.path.join(folder, name)
        shutil.copy2(self.args.client, exe)
        return exe

    def refused_count(self):
        try:
            with open(self.desktop.driver_log, errors="replace") as f:
                return f.read().count("kavrin: bridge message refused")
        except OSError:
            return 0

    def one_window(self):
        wins = k.client_windows()
        check(len(wins) == 1, f"expected exactly one window, found {len(wins)}: "
              + ", ".join(f"{hex(w)} {k.window_name(w)!r}" for w in wins))
        return wins[0]

    def start_program(self):
        driver = self.desktop.start_driver()
        # --print-ready also logs every request the bridge refuses (see refused_count).
        self.session = driver.new_session(self.kavrin, ["--automation", "--print-ready"])
        self.page = k.Page(self.session)
        wait_for(lambda: self.session.execute(
            "const r = document.getElementById('root');"
            "return !!window.__KAVRIN_BRIDGE__ && !!r && r.children.length > 0;"),
            20, 0.1, "the interface to mount into #root")
        self.page.install()
        self.main_window = wait_for(lambda: k.client_windows(), 10, what="the program's window")[0]
        self.main_pid = k.window_pid(self.main_window)

    def wait_settled(self, target, what, opaque=False, timeout=k.SETTLE_LIMIT, uncovered=True):
        """Waits until `target` (a CSS selector or an element) is on the page and has reached
        its final state: no fade, slide or scroll of it left, nothing over it (unless not
        `uncovered`: a scrolled panel whose edge its box's footer hides). With `opaque`, also
        wholly shown, for a screenshot."""
        element = target if isinstance(target, dict) else wait_for(
            lambda: self.session.execute("return document.querySelector(arguments[0]);", target),
            timeout, 0.1, what)
        return k.wait_settled(self.session, element, what, timeout, opaque, uncovered)

    def save_screenshot(self, name):
        if self.session is None:
            return None
        return self.save_screenshot_bytes(name, self.session.screenshot())

    def save_screenshot_bytes(self, name, data):
        with open(os.path.join(self.log_dir, name), "wb") as f:
            f.write(data)
        return data

    def uniform_colour(self):
        """The one colour of the whole screenshot, else None (saved as background.png)."""
        data = self.save_screenshot("background.png")
        shot = k.decode_png(data)
        first = shot.pixel(0, 0)
        for y in range(0, shot.height, 2):
            for x in range(0, shot.width, 2):
                if shot.pixel(x, y) != first:
                    return None
        return first

    def painted_screenshot(self):
        """The screenshot once something other than the background shows, else None."""
        data = self.session.screenshot()
        shot = k.decode_png(data)
        shot.png = data
        for y in range(0, shot.height, 2):
            for x in range(0, shot.width, 2):
                if shot.pixel(x, y) != BACKGROUND:
                    return shot
        return None

    # ── start-up without a display or a session bus ──────────────────────────────────────

    def scenario_no_display(self):
        """Without X11 and Wayland the program says so in one line and ends with status 101."""
        env = {key: value for key, value in self.desktop.env.items()
               if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
        r = subprocess.run([self.kavrin], env=env, stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=20)
        lines = [line for line in (r.stdout + r.stderr).splitlines() if line.strip()]
        check(r.returncode == 101, f"exit status {r.returncode}: {lines}")
        check(len(lines) == 1 and "Ekran bulunamadı" in lines[0], f"the output: {lines}")
        print(f"       {lines[0]}")

    def scenario_no_session_bus(self):
        """The single instance needs no session bus: without one the first copy opens its
        window, listening on its private socket, and a second copy hands its link over through
        it and ends, and no second window opens."""
        # An address nobody listens at: unset, GLib would start a bus of its own through X11.
        env = {**self.desktop.env,
               "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(self.root, "no-bus")}
        first = self.desktop.spawn([self.kavrin, "--print-ready"], "no-bus-first.log", env=env)
        try:
            wait_for(lambda: any(k.window_pid(w) == first.pid for w in k.client_windows()), 20,
                     0.1, "the first copy's window")
            second = subprocess.run([self.kavrin, "kavrin://from-the-second"], env=env,
                                    stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                    timeout=20)
            time.sleep(0.5)  # a second window would have shown by now
            self.one_window()
            check(second.returncode == 0, f"the second copy ended with {second.returncode}")
            check("devredildi" in second.stderr, f"the second copy said {second.stderr!r}")
            sock = os.path.join(os.environ["XDG_RUNTIME_DIR"], "kavrin")
            check(os.stat(sock).st_mode & 0o777 == 0o700, f"the socket folder is {oct(os.stat(sock).st_mode)}")
        finally:
            first.terminate()
            first.wait(timeout=5)
            wait_for(lambda: not k.client_windows(), 5, what="the window to close")

    def scenario_page_cannot_be_made(self):
        """The web view's data folder cannot be made (a file stands where it goes): the window,
        which comes before the page, closes again; the program says why in one line and ends
        with status 101."""
        share = os.path.join(self.root, "blocked-share")
        data = os.path.join(share, "app.kavrin.hub")
        os.makedirs(data)
        with open(os.path.join(data, "webview"), "w") as f:
            f.write("not a folder\n")
        env = {**self.desktop.env, "XDG_DATA_HOME": share}
        r = subprocess.run([self.kavrin], env=env, stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=30)
        lines = [line for line in (r.stdout + r.stderr).splitlines() if line.strip()]
        check(r.returncode == 101, f"exit status {r.returncode}: {lines}")
        said = [line for line in lines if "uygulama çalıştırılamadı" in line]
        check(len(said) == 1 and "webview" in said[0], f"the output: {lines}")
        check(not k.client_windows(), "a window stayed open")
        print(f"       {said[0]}")

    def scenario_token_out_of_process_list(self):
        """A copy started with a `kavrin://auth?token=…` link keeps no trace of the link in its
        /proc/PID/cmdline, which every local user can read, while its window is up."""
        token = "e2e-handed-over-token-0123456789"
        first = self.desktop.spawn([self.kavrin, "--print-ready", f"kavrin://auth?token={token}"],
                                   "token-link.log")
        try:
            wait_for(lambda: any(k.window_pid(w) == first.pid for w in k.client_windows()), 20,
                     0.1, "the copy's window")
            with open(f"/proc/{first.pid}/cmdline", "rb") as f:
                cmdline = f.read()
            args = [a.decode(errors="replace") for a in cmdline.split(b"\0") if a]
            check(token.encode() not in cmdline and b"kavrin://" not in cmdline,
                  f"the process list shows {args}")
            check(args[:2] == [self.kavrin, "--print-ready"], f"the process list shows {args}")
        finally:
            first.terminate()
            first.wait(timeout=5)
            wait_for(lambda: not k.client_windows(), 5, what="the window to close")

    def scenario_reopened_as_the_first_ends(self):
        """A copy started while the running one is ending (its socket still takes connections,
        but it leaves without taking the hand-over) becomes the first copy and opens its
        window."""
        folder = os.path.join(os.environ["XDG_RUNTIME_DIR"], "kavrin")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        path = os.path.join(folder, IDENTIFIER + ".sock")
        if os.path.exists(path):
            os.unlink(path)
        ending = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        asked = threading.Event()

        def leave_at_first_call():
            conn, _ = ending.accept()
            asked.set()
            conn.close()
            ending.close()

        try:
            ending.bind(path)
            ending.listen(4)
            threading.Thread(target=leave_at_first_call, daemon=True).start()
            copy = self.desktop.spawn([self.kavrin, "--print-ready"], "reopened.log")
            try:
                wait_for(lambda: any(k.window_pid(w) == copy.pid for w in k.client_windows()),
                         30, 0.1, "the new copy's window")
                check(asked.is_set(), "the ending copy was never asked")
            finally:
                copy.terminate()
                copy.wait(timeout=10)
                wait_for(lambda: not k.client_windows(), 10, what="the window to close")
        finally:
            if not asked.is_set():
                ending.close()

    # ── the program's first window ───────────────────────────────────────────────────────

    def scenario_five_cold_launches(self):
        """Five copies started at once with none running: one window, four hand over."""
        copies = [self.launch() for _ in range(5)]
        wait_for(lambda: sum(p.poll() is not None for p in copies) >= 4, 20, 0.1,
                 "four of five simultaneous launches to end")
        ended = [p for p in copies if p.poll() is not None]
        running = [p for p in copies if p.poll() is None]
        check(len(ended) == 4 and len(running) == 1,
              f"{len(ended)} launches ended and {len(running)} kept running")
        check(all(p.returncode == 0 for p in ended),
              f"exit statuses of the handed-over launches: {[p.returncode for p in ended]}")
        survivor = running[0]
        wait_for(lambda: k.client_windows(), 15, 0.1, "the window of the first copy")
        time.sleep(0.5)  # a second window would have shown by now
        win = self.one_window()
        check(k.window_pid(win) == survivor.pid, "the window belongs to another process")
        survivor.terminate()
        survivor.wait(timeout=5)
        wait_for(lambda: not k.client_windows(), 5, what="the window to close")

    def scenario_window(self):
        """Exactly one 800×600 window titled "kavrin"; dark background, then the interface."""
        self.start_program()
        check(self.session.title() == "kavrin", f"page title {self.session.title()!r}")
        win = self.one_window()
        check(k.window_name(win) == "kavrin", f"window title {k.window_name(win)!r}")
        width, height, mapped = k.window_geometry(win)
        check((width, height) == (800, 600), f"window size {width}×{height}")
        check(mapped == "IsViewable", f"window map state {mapped}")

        # The first frames after the window maps can be blank, and the catalogue's loading
        # placeholders are lighter: wait for the interface's own settled frame. It paints on
        # the dark background (its grid pattern and panels only tint it), so most of the
        # window stays within a few steps of #1d1d1f.
        def settled_on_dark():
            shot = self.painted_screenshot()
            if shot is None:
                return None
            samples = [shot.pixel(x, y) for x in range(0, shot.width, 8)
                       for y in range(0, shot.height, 8)]
            dark = sum(1 for px in samples
                       if all(abs(a - b) <= 12 for a, b in zip(px[:3], BACKGROUND[:3])))
            if dark * 2 < len(samples):
                raise Failure(f"only {dark} of {len(samples)} sampled pixels are near #1d1d1f")
            return shot

        shot = wait_for(settled_on_dark, k.SETTLE_LIMIT, 0.1, "the interface to paint")
        self.save_screenshot_bytes("window.png", shot.png)
        check((shot.width, shot.height) == (800, 600), f"screenshot {shot.width}×{shot.height}")

        # What shows before the page's first frame: the view's own colour, seen through a
        # page that paints nothing.
        self.session.execute(
            "for (const e of [document.documentElement, document.body])"
            "  e.style.setProperty('background', 'transparent', 'important');"
            "document.getElementById('root').style.visibility = 'hidden';")
        try:
            colour = wait_for(self.uniform_colour, k.SETTLE_LIMIT, 0.1, "the bare view to show one colour")
            check(colour == BACKGROUND, f"the bare view is #{bytes(colour).hex()}, not #1d1d1f")
        finally:
            self.session.execute(
                "for (const e of [document.documentElement, document.body])"
                "  e.style.removeProperty('background');"
                "document.getElementById('root').style.visibility = '';")

    def scenario_web_process_painting(self):
        """The web process paints by the processor, canvases too: GPU painting threads would
        each keep a GL context with caches of its own, in the process's memory under a
        software renderer. The program asks for it; the run's own environment does not."""
        check("WEBKIT_SKIA_ENABLE_CPU_RENDERING" not in self.desktop.env,
              "the run's environment already names the processor rendering")
        pid = wait_for(lambda: self.web_process(self.main_pid), 10, 0.1, "the web process")
        with open(f"/proc/{pid}/environ", "rb") as f:
            names = dict(entry.partition(b"=")[::2] for entry in f.read().split(b"\0") if entry)
        value = names.get(b"WEBKIT_SKIA_ENABLE_CPU_RENDERING")
        check(value == b"1", f"the web process's processor rendering: {value!r}")

    # ── second launches and deep links ───────────────────────────────────────────────────

    def scenario_second_launch(self):
        """`kavrin a kavrin://x kavrin:/y kavrin://` hands over its links, ends within 3 s and
        brings the window forward."""
        self.page.listen("deep-link")
        other = self.other_client_takes_focus()
        try:
            started = time.monotonic()
            second = self.launch("a", "kavrin://x", "kavrin:/y", "kavrin://")
            try:
                status = second.wait(timeout=3)
            except subprocess.TimeoutExpired:
                second.kill()
                raise Failure("the second launch was still running after 3 s") from None
            took = time.monotonic() - started
            wait_for(lambda: k.active_window() == self.main_window, 3,
                     what="the program's window to take the focus")
        finally:
            self.end_other_client(other)
        check(status == 0, f"the second launch ended with status {status}")
        wait_for(lambda: len(self.page.events("deep-link")) >= 2, 3, what="two deep-link events")
        time.sleep(0.3)  # anything more would come now
        links = [e["payload"] for e in self.page.events("deep-link")]
        check(links == ["kavrin://x", "kavrin://"], f"the page received {links}")
        self.one_window()
        print(f"       the second launch ended after {took:.2f} s")

    def scenario_five_launches_running(self):
        """Five simultaneous launches while the program runs: still one window, every link."""
        self.page.listen("deep-link")
        before = len(self.page.events("deep-link"))
        links = {f"kavrin://five/{i}" for i in range(5)}
        copies = [self.launch(link) for link in sorted(links)]
        for p in copies:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                raise Failure("a launch did not hand over within 10 s") from None
        check(all(p.returncode == 0 for p in copies),
              f"exit statuses {[p.returncode for p in copies]}")
        wait_for(lambda: len(self.page.events("deep-link")) - before >= 5, 3,
                 what="five deep-link events")
        got = [e["payload"] for e in self.page.events("deep-link")[before:]]
        check(sorted(got) == sorted(links), f"the page received {got}")
        self.one_window()

    # ── what the page may not do ─────────────────────────────────────────────────────────

    def scenario_refused_operations(self):
        """Window resizing and hiding and ending the process are refused by the table."""
        attempts = {
            "plugin:window|set_size": {"label": "main",
                                       "value": {"type": "Logical", "width": 300, "height": 200}},
            "plugin:window|hide": {"label": "main"},
            "plugin:process|exit": {"code": 3},
        }
        for cmd, args in attempts.items():
            answer = self.page.invoke(cmd, args)
            check(not answer["ok"], f"{cmd} was answered {answer.get('value')!r}")
            check(answer["error"] == f"{cmd} not allowed", f"{cmd}: {answer['error']!r}")
        check(self.page.call("plugin:window|get_all_windows") == ["main"], "window list")
        check(self.page.call("plugin:app|version") == "0.1.0", "version")
        width, height, mapped = k.window_geometry(self.main_window)
        check((width, height, mapped) == (800, 600, "IsViewable"),
              f"after the refusals the window is {width}×{height}, {mapped}")
        check(os.path.exists(f"/proc/{self.main_pid}"), "the program ended")

    def scenario_window_state(self):
        """Full screen and always-on-top as the window manager records them."""
        win = self.main_window

        def state_is(flag, on):
            return lambda: (flag in k.window_state(win)) == on

        for op, flag in (("set_fullscreen", "_NET_WM_STATE_FULLSCREEN"),
                         ("set_always_on_top", "_NET_WM_STATE_ABOVE")):
            for on in (True, False):
                check(self.page.call(f"plugin:window|{op}", {"label": "main", "value": on}) is None,
                      f"{op} answer")
                wait_for(state_is(flag, on), 3, what=f"{flag} {'set' if on else 'cleared'}")
                if op == "set_fullscreen":
                    size = (1280, 800) if on else (800, 600)
                    wait_for(lambda: k.window_geometry(win)[:2] == size, 3,
                             what=f"the window at {size[0]}×{size[1]}")
        # A page load puts the window back among the others.
        self.page.call("plugin:window|set_always_on_top", {"label": "main", "value": True})
        wait_for(state_is("_NET_WM_STATE_ABOVE", True), 3, what="keep-above set")
        self.reload_page()
        wait_for(state_is("_NET_WM_STATE_ABOVE", False), 3, what="keep-above off after a reload")

    def reload_page(self):
        self.session.execute("window.__e2e_old = true; location.reload();")
        wait_for(lambda: self.session.execute(
            "const r = document.getElementById('root');"
            "return !window.__e2e_old && !!window.__KAVRIN_BRIDGE__ && !!r"
            "  && r.children.length > 0;"), 20, 0.1, "the reloaded interface")
        self.page.install()

    def scenario_prototype_setters(self):
        """Setters and toJSON a page script puts on Object.prototype never see the bridge's
        token, and the bridge still answers."""
        seen = self.session.execute_async(r"""
const done = arguments[0];
const caught = [];
const names = ["token", "id", "cmd", "args", "bytes", "kind", "value"];
for (const name of names)
  Object.defineProperty(Object.prototype, name, { configurable: true,
    set(v) { caught.push(name + "=" + JSON.stringify(v)); Object.defineProperty(this, name,
      { value: v, writable: true, enumerable: true, configurable: true }); } });
Object.prototype.toJSON = function () { caught.push("toJSON:" + Object.keys(this).join(",")); return this; };
const bridge = window.__KAVRIN_BRIDGE__;
const info = { proto: Object.getPrototypeOf(bridge) === null, frozen: Object.isFrozen(bridge) };
window.__e2e.invoke("plugin:app|version", {}).then((answer) => {
  delete Object.prototype.toJSON;
  for (const name of names) delete Object.prototype[name];
  done({ caught, answer, info });
}, (e) => done({ error: String(e) }));
""")
        check("error" not in seen, f"the call failed: {seen}")
        check(seen["answer"] == "0.1.0", f"the answer {seen['answer']}")
        leaked = [c for c in seen["caught"] if "token" in c]
        check(not leaked, f"the page saw the token: {leaked}")
        check(seen["info"] == {"proto": True, "frozen": True}, f"the bridge object: {seen['info']}")

    def other_client_takes_focus(self):
        """Starts another X client and waits until it holds the focus; its process."""
        exe = self.copy_client("other-client", "other-client")
        other = self.desktop.spawn([exe, "--seconds", "30", "--title", "Another program"],
                                   "other-client.log")
        other_win = wait_for(
            lambda: next((w for w in k.client_windows() if k.window_pid(w) == other.pid), None),
            5, what="the other client's window")
        wait_for(lambda: k.active_window() == other_win, 5,
                 what="the other client to take the focus")
        check(k.stacking_order()[-1] == other_win, "the other client is not on top")
        return other

    def end_other_client(self, other):
        other.terminate()
        other.wait(timeout=5)
        wait_for(lambda: len(k.client_windows()) == 1, 3, what="the other client's window to go")

    def scenario_force_focus(self):
        """After another X client took the focus, force_focus brings the window back on top."""
        other = self.other_client_takes_focus()
        try:
            check(self.page.call("force_focus") is None, "force_focus answer")
            wait_for(lambda: k.active_window() == self.main_window, 3,
                     what="the program's window to become active")
            check("_NET_WM_STATE_ABOVE" in k.window_state(self.main_window),
                  f"state {sorted(k.window_state(self.main_window))}")
            check(k.stacking_order()[-1] == self.main_window,
                  "the program's window is not the topmost")
        finally:
            self.end_other_client(other)
            self.page.call("plugin:window|set_always_on_top", {"label": "main", "value": False})

    def scenario_foreign_frame(self):
        """A frame of another origin can neither reach the bridge nor invoke a command."""
        pages = k.LoopbackPages()
        try:
            loaded = self.session.execute_async(
                "const done = arguments[1]; const f = document.createElement('iframe');"
                "f.id = 'e2e-frame'; f.onload = () => done('loaded'); f.src = arguments[0];"
                "document.body.appendChild(f);", pages.origin + "/frame.html")
            check(loaded == "loaded" and "/frame.html" in pages.requests, "the frame did not load")
            refused_before = self.refused_count()
            # Forged requests: no token, a guessed one, a command and a platform operation.
            forged = [
                {"id": 2000000001, "cmd": "save_game_path",
                 "args": {"slug": "e2e-frame", "path": "/from/the/frame"}},
                {"token": "", "id": 2000000002, "cmd": "plugin:app|version", "args": {}},
                {"token": "0" * 64, "id": 2000000003, "cmd": "save_game_path",
                 "args": {"slug": "e2e-frame", "path": "/from/the/frame"}},
            ]
            self.session.switch_to_frame(self.session.find("#e2e-frame"))
            try:
                seen = self.session.execute(
                    "const r = { origin: location.origin, bridge: typeof window.__KAVRIN_BRIDGE__ };"
                    "try { r.parent = typeof window.parent.__KAVRIN_BRIDGE__; }"
                    "catch (e) { r.parent = 'blocked'; }"
                    "const h = window.webkit && window.webkit.messageHandlers"
                    "  && window.webkit.messageHandlers.kavrin;"
                    "r.channel = !!h;"
                    "if (h) for (const m of arguments[0]) h.postMessage(JSON.stringify(m));"
                    "const own = window.__KAVRIN_BRIDGE__;"  # a bridge that should not be here
                    "if (own) own.post({ id: 2000000004, cmd: 'save_game_path',"
                    "  args: { slug: 'e2e-frame', path: '/from/the/frame' } });"
                    "return r;", forged)
            finally:
                self.session.switch_to_top()
            check(seen["origin"] == pages.origin, f"the frame runs in {seen['origin']}")
            if seen["channel"]:
                wait_for(lambda: self.refused_count() - refused_before >= len(forged), 3,
                         what="the host to refuse the frame's requests")
            time.sleep(0.3)
            check(self.page.call("get_saved_game_path", {"slug": "e2e-frame"}) is None,
                  "the frame's save_game_path ran")
            answered = self.session.execute(
                "return window.__e2e.answers.filter((id) => id >= 2000000000);")
            check(answered == [], f"the frame's requests were answered: {answered}")
            check(seen["bridge"] == "undefined", "the frame has a bridge of its own")
            check(seen["parent"] == "blocked", "the frame reached the page's bridge")
            # The same command from the page itself does run: the check above can see a save.
            self.page.call("save_game_path", {"slug": "e2e-page", "path": "/from/the/page"})
            check(self.page.call("get_saved_game_path", {"slug": "e2e-page"}) == "/from/the/page",
                  "a save from the page was not kept")
        finally:
            pages.close()

    def scenario_foreign_navigation(self):
        """A top-level navigation to another origin goes to the system browser instead."""
        pages = k.LoopbackPages()
        try:
            away = pages.origin + "/away.html"
            self.session.execute("location.href = arguments[0];", away)
            wait_for(lambda: os.path.exists(self.state["opened"])
                     and away in open(self.state["opened"]).read().split(), 5,
                     what="the link to reach the system browser")
            check(self.session.url().startswith("kavrin-app://localhost/"),
                  f"the window shows {self.session.url()}")
            check(self.session.execute("return !!window.__e2e;"), "the interface was reloaded")
            check(self.page.call("plugin:app|version") == "0.1.0", "the bridge stopped answering")
        finally:
            pages.close()

    def web_process(self, parent):
        """The pid of the web process `parent` started, or None."""
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            stat = k._proc_stat(int(entry))
            try:
                with open(f"/proc/{entry}/comm") as f:
                    name = f.read().strip()
            except OSError:
                continue
            if stat is not None and stat[1] == parent and name.startswith("WebKitWebProces"):
                return int(entry)
        return None

    def scenario_web_process_crashes(self):
        """A crashed web process is reloaded, later each time; after three crashes in a row
        the view shows a Turkish message (`web-process-gave-up.png`) and tries no more. Runs
        its own copy: the driver ends its session when the page crashes."""
        log = os.path.join(self.log_dir, "crashes.log")
        copy = self.desktop.spawn([self.kavrin, "--print-ready"], "crashes.log")

        def said(text):
            with open(log, errors="replace") as f:
                return f.read().count(text)

        try:
            win = wait_for(lambda: next((w for w in k.client_windows()
                                         if k.window_pid(w) == copy.pid), None), 20, 0.1,
                           "the copy's window")
            wait_for(lambda: said("kavrin: page ready") >= 1, 20, 0.1, "the page to be ready")
            for crash in range(1, 5):
                pid = wait_for(lambda: self.web_process(copy.pid), 10, 0.1, "the web process")
                os.kill(pid, 9)
                wait_for(lambda: said(f"crash {crash} in a row") == 1, 10, 0.1, f"crash {crash}")
                if crash < 4:
                    wait_for(lambda: said("kavrin: page ready") >= crash + 1, 20, 0.1,
                             f"the interface back after crash {crash}")
            time.sleep(4)  # a reload would have come by now
            check(said("kavrin: page ready") == 4, "the page was loaded again after four crashes")
            x, y = window_origin(win)
            shot = os.path.join(self.log_dir, "web-process-gave-up.png")
            r = subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab",
                                "-video_size", "800x600", "-i",
                                f"{os.environ['DISPLAY']}+{x},{y}", "-frames:v", "1", shot],
                               capture_output=True, text=True, timeout=30)
            check(r.returncode == 0, f"ffmpeg: {r.stderr}")
        finally:
            copy.terminate()
            copy.wait(timeout=5)
            wait_for(lambda: not k.client_windows(), 5, what="the window to close")

    # ── game library ─────────────────────────────────────────────────────────────────────

    def scenario_game_window(self):
        """The program starts with its interface (the watcher's scenarios run in it)."""
        self.start_program()
        self.one_window()

    def scenario_launch_game(self):
        """launch_game runs the game in its own folder with no descriptor above 2."""
        self.page.listen("possible-game-detected")
        check(self.page.call("start_game_listener") is None, "start_game_listener answer")
        time.sleep(0.3)  # the watcher's start snapshot comes before the game
        exe = self.copy_client(os.path.join("Games", "Some Game"), "SomeGame")
        report = os.path.join(os.path.dirname(exe), "launch-report.txt")
        self.state["launched_at"] = self.page.now_ms()
        check(self.page.call("launch_game", {"gameExePath": exe}) is None, "launch_game answer")
        wait_for(lambda: os.path.exists(report), 5, what="the game to start")
        lines = open(report).read().splitlines()
        pid = int(next(line.split()[1] for line in lines if line.startswith("pid ")))
        cwd = next(line[4:] for line in lines if line.startswith("cwd "))
        fds = [line[3:] for line in lines if line.startswith("fd ")]
        self.state["game"] = {"exe": exe, "pid": pid}
        check(cwd == os.path.dirname(exe), f"the game's working folder is {cwd!r}")
        extra = [fd for fd in fds if int(fd.split()[0]) > 2]
        check(not extra, f"the game inherited descriptors: {extra}")
        check(sorted(int(fd.split()[0]) for fd in fds) == [0, 1, 2],
              f"the game's standard descriptors: {fds}")
        print(f"       started in {cwd!r} with descriptors {fds}")

    def scenario_game_detected(self):
        """The game's window takes the focus; possible-game-detected arrives within 3 s."""
        game = self.state.get("game")
        check(game, "no game was launched")
        wait_for(lambda: any(k.window_pid(w) == game["pid"] for w in k.client_windows()), 5,
                 what="the game's window")
        wait_for(lambda: any(e["payload"].get("pid") == game["pid"]
                             for e in self.page.events("possible-game-detected")), 4, 0.1,
                 "possible-game-detected")
        event = next(e for e in self.page.events("possible-game-detected")
                     if e["payload"].get("pid") == game["pid"])
        waited = (event["at"] - self.state["launched_at"]) / 1000
        check(waited <= 3, f"the event came {waited:.2f} s after the launch")
        check(event["keys"] == ["name", "path", "pid"], f"payload members {event['keys']}")
        payload = event["payload"]
        check(payload["path"] == game["exe"], f"path {payload['path']!r}")
        check(payload["name"] == "SomeGame", f"name {payload['name']!r}")
        print(f"       detected {waited:.2f} s after the launch")

    def scenario_confirm_game_process(self):
        """confirm_game_process answers the path and ends the game; a second call: "Not found"."""
        game = self.state.get("game")
        check(game, "no game was launched")
        pid = game["pid"]
        answer = self.page.invoke("confirm_game_process", {"pid": pid})
        check(answer == {"ok": True, "value": game["exe"]}, f"first confirmation {answer}")

        def gone():
            stat = k._proc_stat(pid)
            if stat is not None and stat[0] == "Z":
                raise Failure(f"process {pid} is a zombie of {stat[1]}")
            return stat is None

        wait_for(gone, 10, what=f"process {pid} to disappear")
        again = self.page.invoke("confirm_game_process", {"pid": pid})
        check(again == {"ok": False, "error": "Not found"}, f"second confirmation {again}")
        for other in (0, 1, self.main_pid):
            answer = self.page.invoke("confirm_game_process", {"pid": other})
            check(answer == {"ok": False, "error": "Not found"}, f"pid {other}: {answer}")
        check(os.path.exists(f"/proc/{self.main_pid}"), "the program ended")

    SUITES = {
        "shell": ["no_display", "no_session_bus", "page_cannot_be_made", "web_process_crashes",
                  "five_cold_launches",
                  "token_out_of_process_list", "reopened_as_the_first_ends", "window",
                  "web_process_painting", "second_launch", "five_launches_running",
                  "refused_operations", "window_state", "prototype_setters", "force_focus",
                  "foreign_frame", "foreign_navigation"],
        "games": ["game_window", "launch_game", "game_detected", "confirm_game_process"],
    }
    NEEDS_PROGRAM = {"window", "game_window"}
    SCREEN = "1280x800x24"  # the X screen; a suite that needs a larger window sets its own
    WITHOUT_DRIVER = {"no_display", "no_session_bus", "page_cannot_be_made", "web_process_crashes",
                      "five_cold_launches",
                      "token_out_of_process_list",
                      "reopened_as_the_first_ends"}  # they start copies of their own

    # ── running ──────────────────────────────────────────────────────────────────────────

    def run(self):
        began = time.monotonic()
        names = self.SUITES[self.args.suite]
        if self.args.only:
            unknown = set(self.args.only) - set(names)
            if unknown:
                print(f"e2e: no such scenario in {self.args.suite}: {sorted(unknown)}")
                return 2
            # The scenario that starts the program always runs.
            names = [n for n in names if n in self.args.only or n in self.NEEDS_PROGRAM]
        self.state["opened"] = k.install_fake_browser(os.environ)
        failed = []
        try:
            self.desktop.start(self.SCREEN)
            for name in names:
                if self.session is None and name not in self.NEEDS_PROGRAM and \
                        name not in self.WITHOUT_DRIVER:
                    print(f"[ SKIP ] {name}: the program did not start")
                    failed.append(name)
                    continue
                print(f"[ RUN  ] {name}", flush=True)
                t = time.monotonic()
                try:
                    getattr(self, "scenario_" + name)()
                    print(f"[  OK  ] {name} ({time.monotonic() - t:.1f} s)", flush=True)
                except Exception as e:  # noqa: BLE001 -- every failure is reported the same way
                    failed.append(name)
                    detail = str(e) if isinstance(e, (Failure, k.WebDriverError)) else \
                        traceback.format_exc()
                    print(f"[ FAIL ] {name} ({time.monotonic() - t:.1f} s): {detail}", flush=True)
                    self.record_failure(name)
        except Exception as e:  # noqa: BLE001
            print(f"e2e: the desktop could not be set up: {e}", flush=True)
            return 1
        finally:
            if self.session is not None:
                try:
                    self.session.delete()
                except Exception as e:  # noqa: BLE001
                    print(f"e2e: ending the WebDriver session: {e}")
            self.desktop.stop()
        print(f"e2e {self.args.suite}: {len(names) - len(failed)} of {len(names)} scenarios "
              f"passed in {time.monotonic() - began:.1f} s; logs in {self.log_dir}")
        return 1 if failed else 0

    def record_failure(self, name):
        try:
            if self.session is not None:
                self.session.switch_to_top()
                self.save_screenshot(f"failure-{name}.png")
        except Exception as e:  # noqa: BLE001
            print(f"       (no screenshot: {e})")
        with open(os.path.join(self.log_dir, f"failure-{name}.txt"), "w") as f:
            for w in k.client_windows():
                f.write(f"{hex(w)} pid={k.window_pid(w)} name={k.window_name(w)!r} "
                        f"geometry={k.window_geometry(w)} state={sorted(k.window_state(w))}\n")
            f.write(f"active={k.active_window() and hex(k.active_window())}\n")


def main(argv):
    return k.run_suite(__file__, argv, BUDGET_SECONDS, parse_args(argv), Run, network="prefer")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

"""The pieces of an end-to-end run of the real program, standard library only.

A run happens inside its own session (process group) under `dbus-run-session`, with a private
X server (Xvfb), openbox, and WebKitWebDriver, all under temporary HOME and XDG folders. The
supervising parent ends every process of that session, and every process that carries the
run's marker in its environment, however the run ends.
"""

import argparse
import base64
import http.server
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request
import zlib

INNER_FLAG = "KAVRIN_E2E_INNER"
MARKER_VAR = "KAVRIN_E2E_MARKER"
ROOT_VAR = "KAVRIN_E2E_ROOT"
ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"


class Failure(Exception):
    """A check that did not hold."""


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(probe, timeout, interval=0.05, what="condition"):
    """Calls probe() until it returns something truthy; that value, or Failure at timeout."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = probe()
            if value:
                return value
        except Failure as e:
            last_error = e
        if time.monotonic() >= deadline:
            detail = f" ({last_error})" if last_error else ""
            raise Failure(f"timed out after {timeout:.1f} s waiting for {what}{detail}")
        time.sleep(interval)


# How long an element may take to reach its final state. Generous: on a loaded CI machine the
# page's animations run at a few frames a second.
SETTLE_LIMIT = 30

# Whether an element has reached its final state: its box and its opacity (up its ancestors)
# the same over a tenth of a second, no finite animation left on it or an ancestor, and
# nothing laid over its centre, such as an overlay still fading out, which would take a pointer's
# click (with `uncovered`; a script's click reaches the element whatever lies over it). With
# `opaque`, also wholly shown, for a screenshot. "ok", or what is still in the way.
SETTLED = r"""
const [el, opaque, uncovered, done] = arguments;
const sample = () => {
  if (!el.isConnected) return null;
  const r = el.getBoundingClientRect();
  let opacity = 1;
  for (let e = el; e; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity);
  return [r.left, r.top, r.width, r.height, opacity].map((v) => v.toFixed(2)).join(" ");
};
const animated = () => document.getAnimations().some((a) => {
  const target = a.effect && a.effect.target;
  return a.playState === "running" && target && target.contains(el) &&
    a.effect.getComputedTiming().endTime !== Infinity;
});
const first = sample();
setTimeout(() => {
  const second = sample();
  if (first === null || second === null) return done("gone from the page");
  if (first !== second) return done(`still moving (${first} -> ${second})`);
  if (animated()) return done("an animation still runs on it");
  const opacity = Number(second.split(" ").pop());
  if (opaque && opacity < 1) return done(`not wholly shown (opacity ${opacity})`);
  const r = el.getBoundingClientRect();
  if (r.width === 0 || r.height === 0) return done("no size");
  if (!uncovered) return done("ok");
  const x = r.left + r.width / 2, y = r.top + r.height / 2;
  if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) {
    el.scrollIntoView({block: "center", inline: "center"});
    return done("scrolled into view");
  }
  const top = document.elementFromPoint(x, y);
  if (!top || !(top === el || el.contains(top))) {
    // A panel's own footer or header may hide the edge of its scrolled list: brought to the
    // middle of its scroll box, it is out from under them; an overlay stays over it.
    el.scrollIntoView({block: "center", inline: "nearest"});
    return done(`covered at ${Math.round(x)},${Math.round(y)} by ` +
                (top ? top.outerHTML.slice(0, 120) : "nothing"));
  }
  done("ok");
}, 100);
"""


def wait_settled(session, element, what, timeout=SETTLE_LIMIT, opaque=False, uncovered=True):
    """Waits until `element` has reached its final state (see SETTLED); Failure with what was
    last in the way at the ceiling."""
    last = {"state": None}

    def probe():
        try:
            last["state"] = session.execute_async(SETTLED, element, opaque, uncovered)
        except WebDriverError as e:
            # A node that left the page never settles: the caller looks for its successor.
            if e.error == "stale element reference":
                raise
            last["state"] = str(e)
        return last["state"] == "ok"

    try:
        wait_for(probe, timeout, 0.05, f"{what} to settle")
    except Failure:
        raise Failure(f"{what} did not settle in {timeout:.0f} s: {last['state']}") from None
    return element


def click_settled(session, element, what, timeout=SETTLE_LIMIT):
    """Clicks `element` through WebDriver, as a pointer does, once it has settled and nothing
    lies over it; a click another element takes is tried again until the ceiling."""
    deadline = time.monotonic() + timeout
    while True:
        wait_settled(session, element, what, max(1.0, deadline - time.monotonic()))
        try:
            session.call("POST", f"/element/{element[ELEMENT_KEY]}/click", {})
            return
        except WebDriverError as e:
            if e.error not in ("element click intercepted", "element not interactable"):
                raise Failure(f"cannot click {what}: {e}") from None
            if time.monotonic() >= deadline:
                raise Failure(f"the click on {what} was taken by another element: {e}") from None


def serve_bytes(body, headers=()):
    """A threaded HTTP/1.1 server on 127.0.0.1 answering every GET with `body` (a megabyte at a
    time) and the extra `headers` (name, value); the caller shuts it down."""
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(body)))
            for name, value in headers:
                self.send_header(name, value)
            self.end_headers()
            view = memoryview(body)
            for at in range(0, len(body), 1 << 20):
                self.wfile.write(view[at:at + (1 << 20)])

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


# ── Supervision ────────────────────────────────────────────────────────────────────────────


def _proc_stat(pid):
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            text = f.read().decode("latin-1")
    except OSError:
        return None
    fields = text[text.rfind(")") + 2:].split()
    # state, ppid, pgrp, session
    return fields[0], int(fields[1]), int(fields[2]), int(fields[3])


def _has_marker(pid, marker):
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            return f"{MARKER_VAR}={marker}".encode() in f.read().split(b"\0")
    except OSError:
        return False


def _run_processes(session, marker):
    """Live processes of the run: in its session, or marked in their environment."""
    own = os.getpid()
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == own:
            continue
        pid = int(name)
        stat = _proc_stat(pid)
        if stat is None or stat[0] == "Z":
            continue
        if stat[3] == session or _has_marker(pid, marker):
            found.append(pid)
    return found


def _end_run(session, marker):
    """SIGTERM to every process of the run, then SIGKILL to what is left."""
    for sig, grace in ((signal.SIGTERM, 2.0), (signal.SIGKILL, 2.0)):
        pids = _run_processes(session, marker)
        if not pids:
            return []
        for pid in pids:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + grace
        while time.monotonic() < deadline and _run_processes(session, marker):
            time.sleep(0.05)
    return _run_processes(session, marker)


def _private_environment(root, marker):
    home = os.path.join(root, "home")
    env = {
        "PATH": os.environ.get("PATH", "/usr/local/bin:/usr/bin:/bin"),
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
        "XDG_RUNTIME_DIR": os.path.join(root, "runtime"),
        "LANG": "C.UTF-8",
        "LC_ALL": "C.UTF-8",
        "TZ": "UTC",
        # No accessibility bus: it would be one more daemon to start and end.
        "NO_AT_BRIDGE": "1",
        MARKER_VAR: marker,
        ROOT_VAR: root,
    }
    for key in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
        os.makedirs(env[key], exist_ok=True)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    return env


def _bus_config(socket_dir, service_dir):
    # A session bus that starts no services of its own: no desktop portal or accessibility
    # bus appears behind the program's back (they would be daemons outside our control).
    os.makedirs(service_dir, exist_ok=True)
    return f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir={socket_dir}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{service_dir}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def supervise(script, argv, budget):
    """Runs `script argv` as the inner run in a fresh session and private environment, waits
    at most `budget` seconds, ends everything the run started, and returns its exit status.
    Inside the inner run, returns None at once."""
    if os.environ.get(INNER_FLAG):
        return None
    root = tempfile.mkdtemp(prefix="kavrin-e2e-")
    marker = os.urandom(8).hex()
    env = _private_environment(root, marker)
    env[INNER_FLAG] = "1"
    bus_config = os.path.join(root, "session-bus.conf")
    with open(bus_config, "w") as f:
        f.write(_bus_config(env["XDG_RUNTIME_DIR"], os.path.join(root, "bus-services")))
    cmd = ["dbus-run-session", f"--config-file={bus_config}", "--", sys.executable,
           os.path.abspath(script), *argv]
    child = subprocess.Popen(cmd, env=env, start_new_session=True)

    def on_signal(signum, _frame):
        raise KeyboardInterrupt(signum)

    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, on_signal)
    status = 1
    try:
        status = child.wait(timeout=budget)
    except subprocess.TimeoutExpired:
        print(f"e2e: the run took longer than {budget} s and was ended", flush=True)
        status = 124
    except KeyboardInterrupt:
        print("e2e: interrupted; ending the run", flush=True)
        status = 130
    finally:
        left = _end_run(child.pid, marker)
        try:
            child.wait(timeout=2)
        except subprocess.TimeoutExpired:
            pass
        if left:
            print(f"e2e: processes that would not end: {left}", flush=True)
        shutil.rmtree(root, ignore_errors=True)
    return status


# ── The desktop: X server, window manager, WebDriver ───────────────────────────────────────


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Desktop:
    """Xvfb, openbox and WebKitWebDriver for the inner run. Logs go into `log_dir`."""

    def __init__(self, log_dir):
        self.log_dir = log_dir
        self.root = os.environ[ROOT_VAR]
        self.env = dict(os.environ)
        del self.env[INNER_FLAG]
        self.processes = []
        self.driver_url = None
        self.driver_log = os.path.join(log_dir, "webdriver.log")

    def spawn(self, argv, log_name=None, env=None, **kw):
        out = open(os.path.join(self.log_dir, log_name), "ab") if log_name else subprocess.DEVNULL
        p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                             env=env or self.env, **kw)
        if log_name:
            out.close()
        self.processes.append(p)
        return p

    def start(self, screen="1280x800x24"):
        read_fd, write_fd = os.pipe()
        self.spawn(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen, "-nolisten",
                    "tcp", "-noreset"], "xvfb.log", pass_fds=(write_fd,))
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as f:
            deadline = time.monotonic() + 10
            while not number.endswith(b"\n") and time.monotonic() < deadline:
                chunk = f.read(1)
                if not chunk:
                    break
                number += chunk
        check(number.strip().isdigit(), "Xvfb did not report its display")
        self.env["DISPLAY"] = ":" + number.decode().strip()
        os.environ["DISPLAY"] = self.env["DISPLAY"]
        self.spawn(["openbox", "--sm-disable"], "openbox.log")
        wait_for(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in xprop("-root",
                                                                     "_NET_SUPPORTING_WM_CHECK"),
                 10, what="openbox to manage the screen")

    def start_driver(self):
        for _ in range(3):
            port = free_port()
            p = self.spawn(["WebKitWebDriver", f"--port={port}"], "webdriver.log")
            url = f"http://127.0.0.1:{port}"

            def up():
                if p.poll() is not None:
                    return "ended"
                try:
                    with urllib.request.urlopen(url + "/status", timeout=1) as r:
                        return "up" if r.status == 200 else None
                except (urllib.error.URLError, ConnectionError, OSError):
                    return None

            state = wait_for(up, 10, 0.1, "WebKitWebDriver to listen")
            if state == "up":
                self.driver_url = url
                return WebDriver(url)
        raise Failure("WebKitWebDriver did not start")

    def stop(self):
        for p in reversed(self.processes):
            if p.poll() is None:
                p.terminate()
        for p in reversed(self.processes):
            try:
                p.wait(timeout=3)
            except subprocess.TimeoutExpired:
                p.kill()


# ── X11 through xprop / xwininfo ───────────────────────────────────────────────────────────


def xprop(*args):
    r = subprocess.run(["xprop", *args], capture_output=True, text=True, timeout=10)
    return r.stdout


def client_windows():
    text = xprop("-root", "_NET_CLIENT_LIST")
    return [int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", text.partition("#")[2])]


def stacking_order():
    text = xprop("-root", "_NET_CLIENT_LIST_STACKING")
    return [int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", text.partition("#")[2])]


def active_window():
    m = re.search(r"window id # (0x[0-9a-fA-F]+)", xprop("-root", "_NET_ACTIVE_WINDOW"))
    return int(m.group(1), 16) if m else None


def window_pid(win):
    m = re.search(r"= (\d+)", xprop("-id", hex(win), "_NET_WM_PID"))
    return int(m.group(1)) if m else None


def window_name(win):
    m = re.search(r'= "(.*)"', xprop("-id", hex(win), "_NET_WM_NAME"))
    return m.group(1) if m else None


def window_state(win):
    text = xprop("-id", hex(win), "_NET_WM_STATE")
    return set(re.findall(r"_NET_WM_STATE_[A-Z_]+", text.partition("=")[2]))


def window_geometry(win):
    r = subprocess.run(["xwininfo", "-id", hex(win)], capture_output=True, text=True, timeout=10)
    width = re.search(r"Width: (\d+)", r.stdout)
    height = re.search(r"Height: (\d+)", r.stdout)
    mapped = re.search(r"Map State: (\w+)", r.stdout)
    return (int(width.group(1)) if width else None, int(height.group(1)) if height else None,
            mapped.group(1) if mapped else None)


# ── WebDriver over its HTTP JSON protocol ──────────────────────────────────────────────────


class WebDriverError(Exception):
    def __init__(self, status, error, message):
        super().__init__(f"{status} {error}: {message}")
        self.status, self.error, self.message = status, error, message


class WebDriver:
    def __init__(self, url):
        self.url = url

    def call(self, method, path, body=None, timeout=30):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.url + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return json.load(r).get("value")
        except urllib.error.HTTPError as e:
            try:
                value = json.load(e).get("value", {})
            except ValueError:
                value = {}
            raise WebDriverError(e.code, value.get("error", ""), value.get("message", "")) from None

    def new_session(self, binary, args, timeout=60):
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": args}}}}
        value = self.call("POST", "/session", caps, timeout=timeout)
        return Session(self, value["sessionId"])


class Session:
    def __init__(self, driver, sid):
        self.driver, self.sid = driver, sid
        self.call("POST", "/timeouts", {"script": 60000, "pageLoad": 60000, "implicit": 0})

    def call(self, method, path="", body=None, timeout=30):
        return self.driver.call(method, f"/session/{self.sid}{path}", body, timeout)

    def title(self):
        return self.call("GET", "/title")

    def url(self):
        return self.call("GET", "/url")

    def execute(self, script, *args):
        return self.call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args, timeout=30):
        return self.call("POST", "/execute/async", {"script": script, "args": list(args)},
                         timeout=timeout)

    def screenshot(self):
        return base64.b64decode(self.call("GET", "/screenshot"))

    def find(self, css):
        return self.call("POST", "/element", {"using": "css selector", "value": css})

    def switch_to_frame(self, element):
        self.call("POST", "/frame", {"id": element})

    def switch_to_top(self):
        self.call("POST", "/frame", {"id": None})

    def delete(self):
        # The program ends with its window, so the driver may no longer find the window.
        try:
            self.call("DELETE", timeout=15)
        except WebDriverError as e:
            if e.status != 404:
                raise


# ── The page's side: a small bridge client installed through execute-script ────────────────

# Our ids start far above the interface's own, so neither takes the other's answers.
PAGE_CLIENT = r"""
if (!window.__e2e) {
  const bridge = window.__KAVRIN_BRIDGE__;
  if (!bridge) return "no bridge";
  const e2e = { nextId: 1000000000, nextHandler: 1000000000, pending: new Map(),
                answers: [], events: {}, handlers: new Map() };
  bridge.subscribe((m) => {
    if (m.kind === "answer") {
      if (m.id >= 1000000000) e2e.answers.push(m.id);
      const p = e2e.pending.get(m.id);
      if (p) { e2e.pending.delete(m.id); m.ok ? p.resolve(m.value) : p.reject(m.error); }
    } else if (m.kind === "event") {
      for (const h of m.handlers) {
        const name = e2e.handlers.get(h);
        if (name === m.event)
          e2e.events[name].push({ payload: m.payload, at: Date.now(),
            keys: m.payload && typeof m.payload === "object" ? Object.keys(m.payload) : null });
      }
    }
  });
  e2e.invoke = (cmd, args) => new Promise((resolve, reject) => {
    const id = e2e.nextId++;
    e2e.pending.set(id, { resolve, reject });
    bridge.post({ id, cmd, args: args ?? {} });
  });
  e2e.listen = (event) => {
    const handler = e2e.nextHandler++;
    e2e.handlers.set(handler, event);
    e2e.events[event] = e2e.events[event] || [];
    return e2e.invoke("plugin:event|listen", { event, handler });
  };
  window.__e2e = e2e;
}
return "ok";
"""

INVOKE = r"""
const done = arguments[arguments.length - 1];
window.__e2e.invoke(arguments[0], arguments[1]).then(
  (value) => done({ ok: true, value: value === undefined ? null : value }),
  (error) => done({ ok: false, error: error === undefined ? null : error }));
"""


# The interface's own page fetch (ui/src/platform/http.ts), bundled on the spot and set up
# on the harness's bridge client as `window.__e2eFetch`, with the web view's fetch beside it.
PAGE_FETCH_SETUP = r"""
window.__e2eFetch = kavrinHttp.createNativeFetch({
  invoke: (cmd, args) => window.__e2e.invoke(cmd, args),
  inProgram: () => true,
  listen: () => { throw new Error("not used"); },
  convertFileSrc: (path) => path,
  windowLabel: () => "main",
  pathSep: () => "/",
}, (input, init) => window.fetch(input, init));
return "ok";
"""


def page_fetch_script(out_dir):
    """The script that sets up `window.__e2eFetch` (after Page.install)."""
    ui = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__)))), "ui")
    out = os.path.join(out_dir, "page-fetch.js")
    subprocess.run([os.path.join(ui, "node_modules", ".bin", "rolldown"),
                    os.path.join("src", "platform", "http.ts"), "--format", "iife", "--name",
                    "kavrinHttp", "-o", out], cwd=ui, check=True, capture_output=True,
                   timeout=120)
    with open(out) as f:
        return f.read() + PAGE_FETCH_SETUP


class Page:
    """The program's page as the harness drives it."""

    def __init__(self, session):
        self.session = session
        self.listening = set()

    def install(self):
        state = self.session.execute(PAGE_CLIENT)
        check(state == "ok", f"the page has no bridge ({state})")

    def invoke(self, cmd, args=None):
        """{"ok": bool, "value"/"error": ...} as the page received the answer."""
        return self.session.execute_async(INVOKE, cmd, args or {})

    def call(self, cmd, args=None):
        answer = self.invoke(cmd, args)
        check(answer["ok"], f"{cmd} was rejected: {answer.get('error')!r}")
        return answer["value"]

    def listen(self, event):
        """Records `event` from now on (once per event name)."""
        if event in self.listening:
            return
        answer = self.session.execute_async(
            "const done = arguments[1]; window.__e2e.listen(arguments[0])"
            ".then((v) => done({ok: true, value: v}), (e) => done({ok: false, error: e}));",
            event)
        check(answer["ok"], f"listening to {event} failed: {answer.get('error')!r}")
        self.listening.add(event)

    def events(self, event):
        return self.session.execute("return window.__e2e.events[arguments[0]] || [];", event)

    def now_ms(self):
        return self.session.execute("return Date.now();")


# ── PNG (WebDriver screenshots) ────────────────────────────────────────────────────────────


class Image:
    def __init__(self, width, height, channels, rows):
        self.width, self.height, self.channels, self.rows = width, height, channels, rows

    def pixel(self, x, y):
        row = self.rows[y]
        i = x * self.channels
        return tuple(row[i:i + 3])


def decode_png(data):
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "the screenshot is not a PNG")
    pos, idat, header = 8, [], None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    check(depth == 8 and colour in (2, 6) and interlace == 0,
          f"unexpected PNG layout (depth {depth}, colour type {colour}, interlace {interlace})")
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + ((a + b) >> 1)) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
        rows.append(bytes(line))
        prev = line
    return Image(width, height, channels, rows)


# ── Loopback pages and a stand-in for the system browser ───────────────────────────────────


class LoopbackPages:
    """An HTTP server on 127.0.0.1 answering every GET with a small page of its own origin;
    `requests` lists the paths asked for."""

    def __init__(self):
        pages = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                pages.requests.append(self.path)
                name = self.path.strip("/").split(".")[0] or "page"
                body = f"<!doctype html><title>{name}</title><p>a page of another origin</p>"
                data = body.encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        self.requests = []
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.origin = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def install_fake_browser(env):
    """Makes a recorder the desktop's handler of http and https links (in the private XDG
    folders) and returns the file it appends every opened link to."""
    root = env[ROOT_VAR]
    opened = os.path.join(root, "opened-links.txt")
    script = os.path.join(root, "fake-browser")
    with open(script, "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{opened}"\n')
    os.chmod(script, 0o755)
    apps = os.path.join(env["XDG_DATA_HOME"], "applications")
    os.makedirs(apps, exist_ok=True)
    with open(os.path.join(apps, "kavrin-e2e-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Link recorder\n"
                f"Exec={script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n"
                "NoDisplay=true\n")
    with open(os.path.join(env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/http=kavrin-e2e-browser.desktop\n"
                "x-scheme-handler/https=kavrin-e2e-browser.desktop\n")
    return opened


def parse_suite_args(argv, suite, doc):
    """The command line every suite script takes."""
    p = argparse.ArgumentParser(description=doc.split("\n\n")[0])
    p.add_argument("--kavrin", required=True)
    p.add_argument("--client", required=True)
    p.add_argument("--log-dir", required=True)
    p.add_argument("--only", nargs="*", default=None)
    args = p.parse_args(argv)
    args.suite = suite
    return args


NETNS_FLAG = "KAVRIN_E2E_NETNS"


def rerun_in_own_network(script, argv):
    """Re-runs `script` in a network namespace with only loopback up, so its service can take
    the fixed ports the interface is built for. Returns the inner run's exit status, or None
    when this already is the inner run or no namespace can be made."""
    if os.environ.get(NETNS_FLAG) or os.environ.get(INNER_FLAG):
        return None
    for prefix in (["unshare", "--net"], ["unshare", "--net", "--map-root-user"]):
        if subprocess.run([*prefix, "true"], capture_output=True).returncode != 0:
            continue
        cmd = [*prefix, "--", "sh", "-c", 'ip link set lo up && exec "$@"', "sh",
               sys.executable, os.path.abspath(script), *argv]
        child = subprocess.Popen(cmd, env={**os.environ, NETNS_FLAG: "1"})

        # The run inside supervises and cleans up; a stop asked of us is passed on to it.
        def forward(signum, _frame):
            try:
                child.send_signal(signum)
            except ProcessLookupError:
                pass

        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(sig, forward)
        return child.wait()
    return None


def run_suite(script, argv, budget, args, make_run, network=None):
    """The suites' entry point. `network` is None (the machine's), "prefer" (a namespace of
    its own where one can be made) or "require". Returns the exit status."""
    sys.stdout.reconfigure(line_buffering=True)
    if network:
        status = rerun_in_own_network(script, argv)
        if status is not None:
            return status
        if not os.environ.get(NETNS_FLAG) and not os.environ.get(INNER_FLAG):
            if network == "require":
                print("e2e: no network namespace available (unshare --net failed)")
                return 1
            print("e2e: no private network namespace; using the machine's ports")
    status = supervise(script, argv, budget)
    if status is not None:
        return status
    return make_run(args).run()

#!/usr/bin/python3
"""End-to-end checks of the page services in the real window: the native fetch with its
persistent cookie jar, local files by URL, link interception, pop-up windows, and the
self-updater with relaunch.

    services_e2e.py --kavrin BUILD/kavrin --client BUILD/tests/kavrin_e2e_client
                    --log-dir DIR [--only NAME ...]

Built on the harness of run_e2e.py (same private desktop, same supervision).
"""

import ctypes
import hashlib
import json
import math
import os
import shutil
import ssl
import struct
import subprocess
import sys
import threading
import time
import urllib.parse
import urllib.request
import wave

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import kavrin_e2e as k  # noqa: E402
import run_e2e as base  # noqa: E402
from kavrin_e2e import Failure, check, wait_for  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(HERE))
SERVICE = os.path.join(SOURCE, "tools", "service", "server.mjs")
BUDGET_SECONDS = 240
BIG_BODY = 50 * 1024 * 1024
BIG_FILE = 500 * 1024 * 1024

# A fetch through the native service, op by op, as the interface's script does it; the body
# is kept whole and its SHA-256 taken in the page.
NATIVE_FETCH = r"""
const done = arguments[arguments.length - 1];
const [url, init] = [arguments[0], arguments[1] || {}];
(async () => {
  const e2e = window.__e2e;
  const body = init.body === undefined ? null
    : btoa(String.fromCharCode(...new TextEncoder().encode(init.body)));
  const started = performance.now();
  const rid = await e2e.invoke("plugin:http|fetch", { clientConfig: {
    method: init.method || "GET", url, headers: init.headers || [], data: body } });
  const head = await e2e.invoke("plugin:http|fetch_send", { rid });
  const parts = [];
  let size = 0;
  for (;;) {
    const c = await e2e.invoke("plugin:http|fetch_read_body", { rid });
    if (c.done) break;
    const bytes = Uint8Array.fromBase64 ? Uint8Array.fromBase64(c.data)
      : Uint8Array.from(atob(c.data), (ch) => ch.charCodeAt(0));
    parts.push(bytes);
    size += bytes.length;
  }
  const ms = performance.now() - started;
  const all = new Uint8Array(size);
  let at = 0;
  for (const p of parts) { all.set(p, at); at += p.length; }
  const digest = [...new Uint8Array(await crypto.subtle.digest("SHA-256", all))]
    .map((b) => b.toString(16).padStart(2, "0")).join("");
  return { status: head.status, url: head.url, headers: head.headers, size, digest, ms,
           text: size <= 65536 ? new TextDecoder().decode(all) : null };
})().then((v) => done({ ok: true, value: v }), (e) => done({ ok: false, error: String(e) }));
"""

# The interface's fetch of a big body, whole (digest) and then aborted after its first MiB.
STREAMED_FETCH = r"""
const done = arguments[arguments.length - 1];
(async () => {
  const fetch = window.__e2eFetch;
  const sha = async (bytes) => [...new Uint8Array(await crypto.subtle.digest("SHA-256", bytes))]
    .map((b) => b.toString(16).padStart(2, "0")).join("");
  const started = performance.now();
  const res = await fetch(arguments[0]);
  const bytes = new Uint8Array(await res.arrayBuffer());
  const ms = performance.now() - started;
  const digest = await sha(bytes);
  // The same body read as a stream, piece by piece.
  const pieces = [];
  const streamReader = (await fetch(arguments[0])).body.getReader();
  for (;;) {
    const { done, value } = await streamReader.read();
    if (done) break;
    pieces.push(value);
  }
  const streamed = await sha(await new Blob(pieces).arrayBuffer());
  // A whole read that the page aborts.
  const halt = new AbortController();
  const whole = (await fetch(arguments[0], { signal: halt.signal })).arrayBuffer();
  setTimeout(() => halt.abort(), 20);
  const whole_ended = await whole.then(() => "done", (e) => e.name);
  const stop = new AbortController();
  const reader = (await fetch(arguments[0], { signal: stop.signal })).body.getReader();
  let before_end = 0, ended = null;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) { ended = "done"; break; }
      before_end += value.length;
      if (before_end >= 1 << 20 && !stop.signal.aborted) stop.abort();
    }
  } catch (e) { ended = e.name; }
  return { status: res.status, size: bytes.length, digest, streamed, whole_ended, ms, ended,
           before_end };
})().then((v) => done({ ok: true, value: v }), (e) => done({ ok: false, error: String(e) }));
"""

# A frame of another origin tries a body URL: a CORS read and an opaque one.
FOREIGN_BODY_READ = r"""
const done = arguments[arguments.length - 1];
(async () => {
  const r = {};
  try { r.cors = "read " + (await (await fetch(arguments[0])).arrayBuffer()).byteLength; }
  catch (e) { r.cors = "error " + e; }
  try { r.opaque = (await fetch(arguments[0], { mode: "no-cors" })).status; }
  catch (e) { r.opaque = "error"; }
  return r;
})().then(done, (e) => done({ failed: String(e) }));
"""

# The page's own plain read of a body URL, as the interface's fetch makes it.
READ_BODY_URL = r"""
const done = arguments[arguments.length - 1];
fetch(arguments[0], { credentials: "omit", cache: "no-store" })
  .then((r) => r.arrayBuffer()).then((b) => done({ size: b.byteLength }),
                                     (e) => done({ error: String(e) }));
"""


class XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


def close_window(win):
    """Asks the window manager to close `win`, as its title bar's close button does."""
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    check(display, "cannot open the display")
    event = XClientMessage()
    event.type = 33  # ClientMessage
    event.send_event = 1
    event.window = win
    event.message_type = x.XInternAtom(display, b"_NET_CLOSE_WINDOW", 0)
    event.format = 32
    event.data[0] = 0
    event.data[1] = 2  # from a pager: the user's request
    mask = (1 << 19) | (1 << 20)  # SubstructureNotify | SubstructureRedirect
    x.XSendEvent(display, x.XDefaultRootWindow(display), 0, mask, ctypes.byref(event))
    x.XFlush(display)
    x.XCloseDisplay(display)


def write_wav(path, seconds=3.0, rate=8000):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        frames = b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * 440 * i / rate)))
                          for i in range(int(seconds * rate)))
        w.writeframes(frames)


class BulkServer:
    """One body of `size` pseudo-random bytes at every path, over http on 127.0.0.1."""

    def __init__(self, size):
        seed = hashlib.sha256(b"kavrin e2e").digest()
        blocks, have = [], 0
        while have < size:
            seed = hashlib.sha256(seed).digest()
            blocks.append(seed * 2048)  # 64 KiB
            have += 65536
        self.body = b"".join(blocks)[:size]
        self.digest = hashlib.sha256(self.body).hexdigest()
        self.server = k.serve_bytes(self.body, [("Connection", "close")])
        self.port = self.server.server_address[1]

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def gone(pid):
    stat = k._proc_stat(pid)
    return stat is None or stat[0] == "Z"


class Run(base.Run):
    SUITES = {"services": ["start", "sign_in_survives_restart", "large_body", "body_stream", "local_media",
                           "folder_rules", "link_interception", "popup_window",
                           "dialogs_and_paths", "script_dialog", "updater_install"]}
    NEEDS_PROGRAM = {"start"}

    def __init__(self, args):
        super().__init__(args)
        self.program = self.kavrin
        self.extra_env = {}
        self.services = []

    # ── helpers ──────────────────────────────────────────────────────────────────────────

    def start_service(self, *flags, env=None):
        """The local fake service on free ports; its ready line."""
        log = open(os.path.join(self.log_dir, "service.log"), "ab")
        p = subprocess.Popen(["node", SERVICE, "--port", "0", *flags], stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=log, env={**os.environ, **(env or {})})
        log.close()
        self.desktop.processes.append(p)
        self.services.append(p)
        line = p.stdout.readline().decode()
        check(line.startswith("{"), f"the service did not start: {line!r}")
        return json.loads(line)

    def restart_program(self, env=None, program=None):
        """Ends the running copy (its window closes with the session) and starts `program`
        with `env` added to the environment."""
        if self.session is not None:
            old = self.main_pid
            self.session.delete()
            self.session = None
            if old:
                wait_for(lambda: gone(old), 15, what="the running copy to end")
        for key in self.extra_env:
            self.desktop.env.pop(key, None)
        self.extra_env = dict(env or {})
        self.desktop.env.update(self.extra_env)
        self.kavrin = program or self.program
        self.start_program()

    def native_fetch(self, url, **init):
        answer = self.session.execute_async(NATIVE_FETCH, url, init, timeout=120)
        check(answer["ok"], f"fetch {url} failed: {answer.get('error')}")
        return answer["value"]

    def data_folder(self):
        return os.path.join(os.environ["XDG_DATA_HOME"], "app.kavrin.hub")

    def relaunched_copy(self, old, installed):
        """The pid of the one copy that replaced `old`, checked to run `installed`."""
        fresh = wait_for(lambda: next((w for w in k.client_windows()
                                       if k.window_pid(w) not in (None, old)), None),
                         20, 0.2, "the relaunched copy's window")
        new_pid = k.window_pid(fresh)
        time.sleep(0.5)
        check(len(k.client_windows()) == 1, f"{len(k.client_windows())} windows after relaunch")
        check(os.path.realpath(f"/proc/{new_pid}/exe") == os.path.realpath(installed),
              "the relaunched copy is another program")
        return new_pid

    def scenario_start(self):
        """The program starts under the driver and its page has the bridge."""
        self.start_program()

    # ── the page fetch ───────────────────────────────────────────────────────────────────

    def scenario_sign_in_survives_restart(self):
        """Sign-in against the local service, a restart, and the next request carries the
        session cookie from the jar."""
        urls = self.start_service("--cdn-port", "off")
        port = urllib.parse.urlsplit(urls["api"]).port
        api = f"http://localhost:{port}/api"
        self.restart_program({"KAVRIN_TEST_FETCH_PORTS": str(port)})

        csrf = json.loads(self.native_fetch(api + "/auth/csrf")["text"])["csrfToken"]
        body = json.dumps({"email": "demo@kavrin.local", "password": "kavrin123", "csrfToken": csrf,
                           "json": True, "callbackUrl": f"http://localhost:{port}",
                           "redirect": False})
        signed = self.native_fetch(api + "/auth/callback/credentials", method="POST", body=body,
                                   headers=[["Content-Type", "application/json"]])
        check(signed["status"] == 200 and "error=" not in signed["text"], f"sign-in: {signed}")
        names = [n.lower() for n, _ in signed["headers"]]
        check("set-cookie" not in names, "the page saw the session cookie")
        jar = os.path.join(self.data_folder(), "cookies.json")
        check(os.path.exists(jar), "no cookie jar was written")
        check(os.stat(jar).st_mode & 0o777 == 0o600, f"the jar's mode is {oct(os.stat(jar).st_mode)}")

        self.restart_program({"KAVRIN_TEST_FETCH_PORTS": str(port)})
        session = json.loads(self.native_fetch(api + "/auth/session")["text"])
        check(session.get("user", {}).get("username") == "demo", f"after the restart: {session}")
        log = json.loads(urllib.request.urlopen(
            f"{urls['api']}/__fake/log?path=/api/auth/session", timeout=10).read())
        records = log if isinstance(log, list) else log.get("requests", log.get("log", []))
        check(records and "cookie" in records[-1]["headers"],
              "the service saw no cookie on the session request")

        refused = self.session.execute_async(
            "const done = arguments[1]; window.__e2e.invoke('plugin:http|fetch', {clientConfig:"
            "{method: 'GET', url: arguments[0], headers: [], data: null}})"
            ".then((v) => done({ok: true, v}), (e) => done({ok: false, e}));",
            f"http://kavrin.app:{port}/api")
        check(refused == {"ok": False, "e": "url not allowed on the configured scope: "
                          f"http://kavrin.app:{port}/api"}, f"out of scope: {refused}")

    def scenario_large_body(self):
        """A 50 MB body arrives intact (digest); its throughput is printed beside curl's."""
        bulk = BulkServer(BIG_BODY)
        try:
            url = f"http://localhost:{bulk.port}/bulk.bin"
            self.restart_program({"KAVRIN_TEST_FETCH_PORTS": str(bulk.port)})
            got = self.native_fetch(url)
            check(got["size"] == BIG_BODY, f"{got['size']} bytes arrived")
            check(got["digest"] == bulk.digest, "the body arrived altered")
            r = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{time_total}", url],
                               capture_output=True, text=True, timeout=60)
            curl_s = float(r.stdout or "0")
            ours = BIG_BODY / 1e6 / (got["ms"] / 1000)
            theirs = BIG_BODY / 1e6 / curl_s if curl_s > 0 else float("nan")
            print(f"       50 MB: page fetch {ours:.1f} MB/s, curl {theirs:.1f} MB/s, "
                  f"ratio {ours / theirs:.2f}")
        finally:
            bulk.close()

    def scenario_body_stream(self):
        """The interface's fetch reads a 50 MB body from its loopback body URL intact
        (digest), whole and as a stream, and an abort mid-body ends either read; a frame of
        another origin cannot read a body URL, nor use it up, and the page can read it only
        once."""
        bulk = BulkServer(BIG_BODY)
        pages = k.LoopbackPages()
        try:
            url = f"http://localhost:{bulk.port}/bulk.bin"
            self.restart_program({"KAVRIN_TEST_FETCH_PORTS": str(bulk.port)})
            check(self.session.execute(k.page_fetch_script(self.root)) == "ok",
                  "the page fetch could not be set up")
            got = self.session.execute_async(STREAMED_FETCH, url, timeout=120)
            check(got["ok"], f"the page fetch failed: {got.get('error')}")
            got = got["value"]
            check(got["status"] == 200 and got["size"] == BIG_BODY, f"arrived: {got}")
            check(got["digest"] == bulk.digest, "the body arrived altered")
            check(got["streamed"] == bulk.digest, "the body read as a stream arrived altered")
            check(got["whole_ended"] == "AbortError",
                  f"the aborted whole read ended with {got['whole_ended']}")
            check(got["ended"] == "AbortError", f"the aborted read ended with {got['ended']}")
            check(got["before_end"] < BIG_BODY, "the aborted body was read whole")
            print(f"       50 MB through the body URL: {BIG_BODY / 1e6 / (got['ms'] / 1000):.1f} MB/s")

            head = self.page.call("plugin:http|fetch_send", {
                "rid": self.page.call("plugin:http|fetch", {"clientConfig": {
                    "method": "GET", "url": url, "headers": [], "data": None}})})
            body_url = head.get("body", "")
            check(body_url.startswith("http://127.0.0.1:"), f"no body URL in {head}")
            loaded = self.session.execute_async(
                "const done = arguments[1]; const f = document.createElement('iframe');"
                "f.id = 'e2e-body-frame'; f.onload = () => done('loaded'); f.src = arguments[0];"
                "document.body.appendChild(f);", pages.origin + "/frame.html")
            check(loaded == "loaded", "the frame did not load")
            self.session.switch_to_frame(self.session.find("#e2e-body-frame"))
            try:
                foreign = self.session.execute_async(FOREIGN_BODY_READ, body_url, timeout=30)
            finally:
                self.session.switch_to_top()
            check(foreign["cors"].startswith("error"), f"the frame read the body: {foreign}")
            check(foreign["opaque"] in ("error", 0), f"the frame's no-cors read: {foreign}")
            check(self.session.execute_async(READ_BODY_URL, body_url, timeout=60) ==
                  {"size": BIG_BODY}, "the frame used the body up, or the page cannot read it")
            again = self.session.execute_async(READ_BODY_URL, body_url, timeout=30)
            check("error" in again, f"the body URL was read twice: {again}")
        finally:
            pages.close()
            bulk.close()

    # ── local files ──────────────────────────────────────────────────────────────────────

    def scenario_local_media(self):
        """A WAV in a registered folder plays and seeks; a 10-byte range is 206 with those
        bytes; a file outside every registered folder is 403; serving 500 MB keeps memory flat."""
        folder = os.path.join(self.root, "çalışma alanı")
        wav = os.path.join(folder, "Videos", "sahne 1.wav")
        write_wav(wav)
        big = os.path.join(folder, "big.bin")
        with open(big, "wb") as f:
            f.truncate(BIG_FILE)
        outside = os.path.join(self.root, "outside", "secret.txt")
        os.makedirs(os.path.dirname(outside), exist_ok=True)
        with open(outside, "w") as f:
            f.write("secret")
        self.page.call("save_game_path", {"slug": "project-e2e", "path": folder})
        # convertFileSrc: the bridge's asset base and the percent-encoded path.
        base_url = self.session.execute("return window.__KAVRIN_BRIDGE__.assetBase;")
        asset = lambda p: base_url + urllib.parse.quote(p, safe="")  # noqa: E731

        media = self.session.execute_async(r"""
const done = arguments[1];
const a = new Audio();
a.muted = true;
const fail = (what) => done({ error: what + ": " + (a.error ? a.error.code : "?") });
a.onerror = () => fail("error");
a.onloadedmetadata = async () => {
  const duration = a.duration;
  try { await a.play(); } catch (e) { return done({ error: "play: " + e }); }
  const t0 = performance.now();
  while (a.currentTime === 0 && performance.now() - t0 < 5000) await new Promise(r => setTimeout(r, 50));
  const played = a.currentTime;
  a.onseeked = () => done({ duration, played, seekedTo: a.currentTime });
  a.currentTime = 2.0;
};
a.src = arguments[0];
""", asset(wav), timeout=30)
        check("error" not in media, f"the audio element: {media}")
        check(abs(media["duration"] - 3.0) < 0.1, f"duration {media['duration']}")
        check(media["played"] > 0, "playback did not advance")
        check(abs(media["seekedTo"] - 2.0) < 0.25, f"seeked to {media['seekedTo']}")

        ranged = self.session.execute_async(r"""
const done = arguments[2];
(async () => {
  const r = await fetch(arguments[0], { headers: { Range: "bytes=0-9" } });
  const bytes = [...new Uint8Array(await r.arrayBuffer())];
  const o = await fetch(arguments[1]);
  return { status: r.status, range: r.headers.get("content-range"), bytes, outside: o.status };
})().then(done, (e) => done({ error: String(e) }));
""", asset(wav), asset(outside))
        with open(wav, "rb") as f:
            first = list(f.read(10))
        check(ranged.get("status") == 206, f"range answer: {ranged}")
        check(ranged["bytes"] == first, "the range holds other bytes")
        check(ranged["outside"] == 403, f"a file outside answered {ranged['outside']}")

        before = rss_kib(self.main_pid)
        peak = [before]
        stop = threading.Event()

        def sample():
            while not stop.is_set():
                peak[0] = max(peak[0], rss_kib(self.main_pid))
                time.sleep(0.05)

        sampler = threading.Thread(target=sample, daemon=True)
        sampler.start()
        try:
            total = self.session.execute_async(r"""
const done = arguments[1];
(async () => {
  const r = await fetch(arguments[0]);
  const reader = r.body.getReader();
  let n = 0;
  for (;;) { const { done: end, value } = await reader.read(); if (end) break; n += value.length; }
  return n;
})().then(done, (e) => done(String(e)));
""", asset(big), timeout=180)
        finally:
            stop.set()
            sampler.join()
        check(total == BIG_FILE, f"{total} of {BIG_FILE} bytes were served")
        growth = (peak[0] - before) / 1024
        print(f"       500 MB served; the program's memory grew by {growth:.0f} MB at most")
        check(growth < 100, f"memory grew by {growth:.0f} MB while serving 500 MB")

    def scenario_folder_rules(self):
        """Path store entries for the root, the home folder and a folder holding the data
        folder give the page nothing through either route: no /etc/passwd, no home file, no
        cookies.json; a scheme URL without the run's secret is refused too."""
        home = os.environ["HOME"]
        data = self.data_folder()
        jar = os.path.join(data, "cookies.json")
        if not os.path.exists(jar):
            with open(jar, "w") as f:
                f.write("{}")
        note = os.path.join(home, "not.txt")
        with open(note, "w") as f:
            f.write("home")
        workspace = os.path.join(self.root, "çalışma alanı")
        wav = os.path.join(workspace, "Videos", "sahne 1.wav")
        check(os.path.exists(wav), "the media scenario's workspace is missing")
        for slug, path in (("project-root", "/"), ("project-home", home),
                           ("project-data", os.path.dirname(data))):
            self.page.call("save_game_path", {"slug": slug, "path": path})
            check(self.page.call("get_saved_game_path", {"slug": slug}) == path,
                  f"the path store did not keep {slug}")
        bases = self.session.execute("const b = window.__KAVRIN_BRIDGE__;"
                                     "return [b.assetBase, b.assetSchemeBase];")
        check(bases[0].startswith("http://127.0.0.1:"), f"loopback base {bases[0]}")
        check(bases[1].startswith("kavrin-asset://localhost/") and len(bases[1]) > 30,
              f"scheme base {bases[1]}")
        urls = []
        for base_url in bases:
            for path in ("/etc/passwd", note, jar, wav):
                urls.append(base_url + urllib.parse.quote(path, safe=""))
        urls.append("kavrin-asset://localhost/" + urllib.parse.quote(wav, safe=""))
        statuses = self.session.execute_async(r"""
const done = arguments[1];
Promise.all(arguments[0].map((u) => fetch(u).then((r) => r.status, (e) => "error: " + e)))
  .then(done);""", urls)
        # Without the secret the scheme answers a bare 403 the page may not even read.
        check(statuses[:8] == [403, 403, 403, 200] * 2 and statuses[8] != 200,
              f"answers {statuses}, expected 403, 403, 403, 200 twice, then a refusal")
        log = open(self.desktop.driver_log, errors="replace").read()
        check("sayfanın erişimine açılmadı" in log, "the refusals were not logged")

    # ── links and windows ────────────────────────────────────────────────────────────────

    def install_mail_handler(self):
        """The link recorder handles mail and telephone links too."""
        apps = os.path.join(os.environ["XDG_DATA_HOME"], "applications")
        script = os.path.join(self.root, "fake-browser")
        with open(os.path.join(apps, "kavrin-e2e-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Link recorder\n"
                    f"Exec={script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;"
                    "x-scheme-handler/mailto;x-scheme-handler/tel;\nNoDisplay=true\n")
        with open(os.path.join(os.environ["XDG_CONFIG_HOME"], "mimeapps.list"), "a") as f:
            f.write("x-scheme-handler/mailto=kavrin-e2e-browser.desktop\n"
                    "x-scheme-handler/tel=kavrin-e2e-browser.desktop\n")

    def scenario_link_interception(self):
        """A target="_blank" https link and a Ctrl-clicked mailto: reach the desktop's handler
        and the page stays; a plain link navigates in the view."""
        self.install_mail_handler()
        self.restart_program()
        pages = k.LoopbackPages()
        try:
            self.session.execute("""
for (const [id, href, blank] of arguments[0]) {
  const a = document.createElement("a");
  a.id = id; a.href = href; a.textContent = id;
  if (blank) a.target = "_blank";
  a.style.cssText = "position:fixed;left:20px;z-index:2147483647;font-size:24px;background:#fff;"
    + "top:" + (20 + 40 * document.querySelectorAll("a[id^=e2e-]").length) + "px";
  document.body.appendChild(a);
}""", [["e2e-blank", "https://example.test/blank?x=1", True],
       ["e2e-mail", "mailto:destek@kavrin.app?subject=Merhaba", False],
       ["e2e-plain", pages.origin + "/plain.html", False]])
            # A new-window link whose click the page's own handler keeps from bubbling.
            self.session.execute("""
const box = document.createElement("div");
box.addEventListener("click", (e) => e.stopPropagation());
box.style.cssText = "position:fixed;left:20px;top:160px;z-index:2147483647;background:#fff";
const a = document.createElement("a");
a.id = "e2e-stopped"; a.href = "https://example.test/stopped"; a.target = "_blank";
a.textContent = "e2e-stopped"; a.style.fontSize = "24px";
box.appendChild(a); document.body.appendChild(box);""")
            start_url = self.session.url()
            self.session.call("POST", f"/element/{self.session.find('#e2e-blank')[k.ELEMENT_KEY]}/click", {})
            self.session.call("POST", f"/element/{self.session.find('#e2e-stopped')[k.ELEMENT_KEY]}/click", {})
            mail = self.session.find("#e2e-mail")
            self.session.call("POST", "/actions", {"actions": [
                {"type": "key", "id": "keyboard", "actions": [{"type": "keyDown", "value": "\ue009"}]},
                {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
                 "actions": [{"type": "pause", "duration": 0},
                             {"type": "pointerMove", "origin": mail, "x": 0, "y": 0},
                             {"type": "pointerDown", "button": 0},
                             {"type": "pointerUp", "button": 0}]}]})
            self.session.call("POST", "/actions", {"actions": [
                {"type": "key", "id": "keyboard", "actions": [{"type": "keyUp", "value": "\ue009"}]}]})
            self.session.call("DELETE", "/actions")
            opened = self.state["opened"]

            def handled():
                if not os.path.exists(opened):
                    return None
                lines = open(opened).read().split()
                return lines if {"https://example.test/blank?x=1", "https://example.test/stopped",
                                 "mailto:destek@kavrin.app?subject=Merhaba"} <= set(lines) else None

            wait_for(handled, k.SETTLE_LIMIT, what="the three links to reach the desktop's handler")
            time.sleep(0.5)  # a second opening would come now
            lines = open(opened).read().split()
            for link in ("https://example.test/blank?x=1", "https://example.test/stopped"):
                check(lines.count(link) == 1, f"{link} was opened {lines.count(link)} times")
            check(self.session.url() == start_url, f"the page moved to {self.session.url()}")
            check(pages.requests == [], f"the view loaded {pages.requests}")

            self.session.call("POST", f"/element/{self.session.find('#e2e-plain')[k.ELEMENT_KEY]}/click", {})
            wait_for(lambda: self.session.url() == pages.origin + "/plain.html", 5,
                     what="the plain link to navigate the view")
            check(pages.origin + "/plain.html" not in open(opened).read().split(),
                  "the plain link went to the handler")
        finally:
            pages.close()
            self.session.call("POST", "/url", {"url": "kavrin-app://localhost/index.html"})
            wait_for(lambda: self.session.execute("return !!window.__KAVRIN_BRIDGE__;"), 10,
                     what="the interface to come back")
            self.page.install()

    def scenario_popup_window(self):
        """window.open gives a second window the opener writes into; closing it sets closed."""
        seen = self.session.execute("""
window.__e2ePopup = window.open("", "e2e-panel", "width=800,height=600");
const w = window.__e2ePopup;
if (!w) return null;
w.document.title = "e2e-panel";
w.document.body.innerHTML = '<p id="x">panel içeriği</p>';
return { text: w.document.getElementById("x").textContent, closed: w.closed,
         bridge: typeof w.__KAVRIN_BRIDGE__ };""")
        check(seen is not None, "window.open gave no window")
        check(seen == {"text": "panel içeriği", "closed": False, "bridge": "undefined"}, f"{seen}")
        popup = wait_for(lambda: next((w for w in k.client_windows() if w != self.main_window), None),
                         5, what="a second window")
        wait_for(lambda: k.window_name(popup) == "e2e-panel", 3, what="the pop-up's title")
        width, height, mapped = k.window_geometry(popup)
        check((width, height, mapped) == (800, 600, "IsViewable"), f"pop-up {width}×{height} {mapped}")
        check(k.window_pid(popup) == self.main_pid, "the pop-up belongs to another process")
        close_window(popup)
        wait_for(lambda: self.session.execute("return window.__e2ePopup.closed;"), 5,
                 what="the opener to see the pop-up closed")
        wait_for(lambda: k.client_windows() == [self.main_window], 3, what="one window again")

    def dialog_closed(self, title, cmd, args):
        """Opens a dialog through `cmd`, waits for its window titled `title`, closes that
        window as the user would, and returns the page's answer."""
        self.session.execute("window.__e2eDialog = window.__e2e.invoke(arguments[0], arguments[1]);"
                             "return true;", cmd, args)
        win = wait_for(lambda: next((w for w in k.client_windows()
                                     if w != self.main_window and k.window_name(w) == title), None),
                       10, 0.1, f"the dialog {title!r}")
        check(k.window_pid(win) == self.main_pid, "the dialog belongs to another process")
        close_window(win)
        return self.session.execute_async(
            "const done = arguments[0]; window.__e2eDialog.then((v) => done({ok: true, value: v}),"
            "(e) => done({ok: false, error: e}));")

    def scenario_dialogs_and_paths(self):
        """The question dialog and the folder picker are the desktop's own windows; closing them
        answers no and nothing. Paths come in this platform's form."""
        answer = self.dialog_closed("Soru", "plugin:dialog|ask",
                                    {"message": "Emin misiniz?", "title": "Soru", "kind": "warning"})
        check(answer == {"ok": True, "value": False}, f"ask: {answer}")
        start = os.path.join(self.root, "projeler")
        os.makedirs(start, exist_ok=True)
        answer = self.dialog_closed("Çalışma Dizini Seç", "plugin:dialog|open",
                                    {"options": {"directory": True, "title": "Çalışma Dizini Seç",
                                                 "defaultPath": start}})
        check(answer == {"ok": True, "value": None}, f"folder picker: {answer}")
        check(self.session.execute("return window.__KAVRIN_BRIDGE__.pathSep;") == "/", "separator")
        home = os.environ["HOME"]
        check(self.page.call("plugin:path|resolve_directory", {"directory": "home"}) == home, "home")
        check(self.page.call("plugin:path|resolve_directory", {"directory": "document"})
              == os.path.join(home, "Documents"), "documents")
        check(self.page.call("plugin:path|join", {"paths": [home, "Kavrin", "Projects", "mix_7"]})
              == os.path.join(home, "Kavrin", "Projects", "mix_7"), "join")

    def scenario_script_dialog(self):
        """alert and confirm are the program's own dialogs: titled "kavrin", Turkish buttons
        (screenshot `script-dialog.png` of the 800 × 600 window); Return answers Tamam."""
        self.session.execute("window.__e2eConfirm = null;"
                             "setTimeout(() => { window.__e2eConfirm = confirm("
                             "'Değişiklikler kaydedilsin mi?'); }, 0); return true;")
        win = wait_for(lambda: next((w for w in k.client_windows()
                                     if w != self.main_window and k.window_name(w) == "kavrin"),
                                    None), 10, 0.1, "the script dialog")
        check(k.window_pid(win) == self.main_pid, "the dialog belongs to another process")
        time.sleep(0.5)  # painted
        x, y = base.window_origin(self.main_window)
        shot = os.path.join(self.log_dir, "script-dialog.png")
        r = subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab",
                            "-video_size", "800x600", "-i", f"{os.environ['DISPLAY']}+{x},{y}",
                            "-frames:v", "1", shot], capture_output=True, text=True, timeout=30)
        check(r.returncode == 0, f"ffmpeg: {r.stderr}")
        wait_for(lambda: k.active_window() == win, 5, 0.1, "the dialog to take the focus")
        subprocess.run(["xdotool", "key", "Return"], timeout=10)  # through XTest, to the focus
        # While the dialog is open the driver answers nothing but "alert open".
        wait_for(lambda: k.client_windows() == [self.main_window], 5, 0.1, "the dialog to close")
        check(self.session.execute("return window.__e2eConfirm;") is True,
              "confirm did not answer true")

    # ── the updater ──────────────────────────────────────────────────────────────────────

    def scenario_updater_install(self):
        """A flipped byte changes nothing; a good 0.2.0 installs (the file equals the package)
        and relaunch gives a new process with one window."""
        app = os.path.join(self.root, "app")
        os.makedirs(app, exist_ok=True)
        installed = os.path.join(app, "kavrin")
        shutil.copy2(self.program, installed)
        package = os.path.join(self.root, "kavrin-0.2.0")
        with open(self.program, "rb") as f:
            package_bytes = f.read() + b"\n# kavrin 0.2.0 e2e\n"
        with open(package, "wb") as f:
            f.write(package_bytes)
        with open(installed, "rb") as f:
            original = f.read()
        urls = self.start_service("--cdn-port", "off", "--cdn-https-port", "0",
                                  env={"KAVRIN_FAKE_UPDATE_PACKAGE": package})
        ca = ssl.create_default_context(cafile=urls["caFile"])
        key = urllib.request.urlopen(urls["cdnHttps"] + "/hub-updates/updater-public-key.txt",
                                     context=ca, timeout=10).read().decode()
        env = {"KAVRIN_UPDATER_PUBLIC_KEY": key, "KAVRIN_TEST_CA_FILE": urls["caFile"]}

        def offered(feed):
            """The program restarted on `feed`, which offers 0.2.0; that update's rid."""
            self.restart_program({**env, "KAVRIN_UPDATE_ENDPOINT":
                                  urls["cdnHttps"] + "/hub-updates/" + feed}, installed)
            found = self.page.call("plugin:updater|check")
            check(found and found["version"] == "0.2.0", f"check: {found}")
            return found["rid"]

        def refused(feed, error, what):
            """Installing the update of `feed` fails with `error` and leaves the program alone."""
            rid = offered(feed)  # a new program, so a new page
            failed = self.page.invoke("plugin:updater|download_and_install", {"rid": rid})
            check(failed == {"ok": False, "error": error}, f"{what}: {failed}")
            with open(installed, "rb") as f:
                check(f.read() == original, f"{what} changed the program")
            check(sorted(os.listdir(app)) == ["kavrin"],
                  f"left beside the program: {os.listdir(app)}")

        refused("update-flipped.json",
                "Güncellemenin imzası indirilen dosyayla eşleşmiyor; dosya bozuk ya da "
                "değiştirilmiş olabilir. Güncelleme kurulmadı, tekrar deneyebilirsiniz.",
                "a flipped byte")
        # An older package, rightly signed for its own version, offered as 0.2.0.
        refused("update-old-signed.json",
                "Güncellemenin imzası 0.0.9 sürümü için, sunulan sürüm ise 0.2.0; güncelleme "
                "kurulmadı.",
                "an old signed package")

        rid = offered("update.json")
        self.page.listen("updater:e2e")
        check(self.page.call("plugin:updater|download_and_install",
                             {"rid": rid, "onEvent": "updater:e2e"}) is None, "install")
        events = [e["payload"] for e in self.page.events("updater:e2e")]
        kinds = [e["event"] for e in events]
        check(kinds[0] == "Started" and kinds[-1] == "Finished", f"events {kinds}")
        check(events[0]["data"]["contentLength"] == len(package_bytes), f"started {events[0]}")
        total = sum(e["data"]["chunkLength"] for e in events if e["event"] == "Progress")
        check(total == len(package_bytes), f"progress summed to {total}")
        with open(installed, "rb") as f:
            check(f.read() == package_bytes, "the installed program is not the package")

        old = self.main_pid
        # The answer may never arrive: the program ends right after it, and may end before
        # the driver has the script's own result.
        try:
            self.session.execute("window.__e2e.invoke('plugin:process|restart')"
                                 ".catch(() => {}); return true;")
        except k.WebDriverError as e:
            if not gone(old):
                raise Failure(f"asking for the relaunch failed: {e}") from None
        wait_for(lambda: gone(old), 15, what="the old copy to end")
        self.session = None  # the new copy runs without the driver
        new_pid = self.relaunched_copy(old, installed)
        os.kill(new_pid, 15)
        wait_for(lambda: gone(new_pid), 10, what="the relaunched copy to end")


def main(argv):
    return k.run_suite(__file__, argv, BUDGET_SECONDS, k.parse_suite_args(argv, "services", __doc__), Run,
                       network="prefer")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

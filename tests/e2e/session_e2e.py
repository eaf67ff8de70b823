#!/usr/bin/python3
"""End-to-end check of the signed-in session in the real window, against a service whose
session cookie carries no expiry (a browser session cookie): signed in through the login form,
the user is still signed in after a restart; after "Çıkış Yap" and a restart, signed out.

    session_e2e.py --kavrin BUILD/kavrin --client BUILD/tests/kavrin_e2e_client
                   --log-dir DIR [--only NAME ...]

The local service runs on a free port behind a small proxy on the development port the
interface is built for (localhost:3000); the proxy takes the expiry off the session cookie.
The run takes a network namespace of its own where it can (root).
"""

import http.client
import http.server
import json
import os
import re
import sys
import threading
import urllib.parse

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import frame_e2e as frame  # noqa: E402
import kavrin_e2e as k  # noqa: E402
from kavrin_e2e import check, wait_for  # noqa: E402

BUDGET_SECONDS = 110
SESSION_COOKIE = "kavrin.session-token"
USER_MENU = "//header//button[@aria-label='Kullanıcı menüsü']"
EXPIRY = re.compile(r";\s*(max-age|expires)=[^;]*", re.IGNORECASE)


class SessionCookieProxy:
    """Forwards every request on 127.0.0.1:`port` to the service at `upstream`, and answers
    the session cookie without Max-Age or Expires (a cookie that clears it is left alone)."""

    HOP = {"connection", "keep-alive", "transfer-encoding", "content-length"}

    def __init__(self, port, upstream):
        proxy = self
        self.rewritten = []

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def forward(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else None
                conn = http.client.HTTPConnection("127.0.0.1", upstream, timeout=30)
                try:
                    headers = {n: v for n, v in self.headers.items() if n.lower() not in proxy.HOP}
                    conn.request(self.command, self.path, body=body, headers=headers)
                    res = conn.getresponse()
                    data = res.read()
                    self.send_response(res.status, res.reason)
                    for name, value in res.getheaders():
                        if name.lower() in proxy.HOP:
                            continue
                        if name.lower() == "set-cookie" and value.startswith(SESSION_COOKIE + "=") \
                                and not value.startswith(SESSION_COOKIE + "=;"):
                            value = EXPIRY.sub("", value)
                            proxy.rewritten.append(value.split("=", 1)[0])
                        self.send_header(name, value)
                    self.send_header("Content-Length", str(len(data)))
                    self.end_headers()
                    self.wfile.write(data)
                finally:
                    conn.close()

            do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_OPTIONS = do_HEAD = forward

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.server.daemon_threads = True
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Run(frame.Run):
    SUITES = {"session": ["start", "session_cookie_without_expiry"]}
    NEEDS_PROGRAM = {"start"}

    def jar_session(self):
        """The session cookie's record in the program's cookie jar, or None."""
        try:
            with open(os.path.join(self.data_folder(), "cookies.json")) as f:
                cookies = json.load(f)
        except FileNotFoundError:
            return None
        return next((c for c in cookies if c.get("name") == SESSION_COOKIE), None)

    def scenario_start(self):
        """The local service behind the proxy on :3000 (content host on :3001); the program
        starts."""
        urls = self.start_service("--cdn-port", "3001")
        upstream = urllib.parse.urlsplit(urls["api"]).port
        self.proxy = SessionCookieProxy(frame.SERVICE_PORT, upstream)
        self.start_program()

    def scenario_session_cookie_without_expiry(self):
        """Sign-in, restart: still signed in; "Çıkış Yap", restart: signed out."""
        self.click(self.loaded_frame())
        self.wait_element("//form[.//input[@name='email']]", 10, "the login form")
        self.type_into(self.element("//input[@name='email']"), "demo@kavrin.local")
        self.type_into(self.element("//input[@name='password']"), "kavrin123")
        self.click(self.element("//form//button[@type='submit']"))
        self.wait_element(USER_MENU + " | //*[@role='alert']", 15,
                          "the user's menu or an error after signing in")
        alert = self.elements("//*[@role='alert']")
        if alert:
            text = self.session.call("GET", f"/element/{alert[0][k.ELEMENT_KEY]}/text")
            raise k.Failure(f"sign-in failed: {text!r}")
        check(self.proxy.rewritten, "the service set no session cookie through the proxy")
        kept = self.jar_session()
        check(kept is not None, "the jar holds no session cookie after signing in")
        check(kept.get("expires", "missing") is None,
              f"the session cookie is not kept as one without an expiry: {kept.get('expires')!r}")
        jar = os.path.join(self.data_folder(), "cookies.json")
        check(os.stat(jar).st_mode & 0o777 == 0o600, f"the jar's mode is {oct(os.stat(jar).st_mode)}")

        self.restart_program()
        self.loaded_frame()
        self.click(self.wait_element(USER_MENU, 5, "the user's menu after the restart"))
        self.wait_element("//p[normalize-space(.)='Oturum açıldı']/following-sibling::p"
                          "[normalize-space(.)='demo']", 5, "the menu naming the demo user")
        self.wait_shown(self.element("//p[normalize-space(.)='Oturum açıldı']"), "the user's menu")
        self.save_screenshot("signed-in-after-restart.png")

        self.click(self.element(self.button("Çıkış Yap")))
        self.wait_element("//header//button[normalize-space(.)='Giriş Yap']", 15,
                          "the signed-out frame after signing out")
        wait_for(lambda: self.jar_session() is None, 5, what="the jar to drop the session")
        self.restart_program()
        self.loaded_frame()
        check(not self.elements(USER_MENU), "signed in again after signing out and a restart")


def main(argv):
    args = k.parse_suite_args(argv, "session", __doc__)
    return k.run_suite(__file__, argv, BUDGET_SECONDS, args, Run, network="prefer")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/python3
"""End-to-end checks of the application frame in the real window against the local service:
sign-in through the login form surviving a restart, a session handed over by a second launch,
and the update banner installing a signed update and relaunching.

    frame_e2e.py --kavrin BUILD/kavrin --client BUILD/tests/kavrin_e2e_client
                 --log-dir DIR [--only NAME ...]

The interface talks to the development service on localhost:3000, a fixed port; the run takes
a network namespace of its own where it can (root), so it never meets another run's service.
"""

import json
import os
import shutil
import ssl
import subprocess
import sys
import time
import urllib.request

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import kavrin_e2e as k  # noqa: E402
import services_e2e as services  # noqa: E402
from kavrin_e2e import Failure, check, wait_for  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(HERE))
BUDGET_SECONDS = 110
SERVICE_PORT = 3000


def xpath_literal(text):
    return f'"{text}"' if '"' not in text else "concat('" + text.replace("'", "',\"'\",'") + "')"


class Run(services.Run):
    SUITES = {"frame": ["start", "session_transfer", "sign_in_survives_restart",
                        "update_banner_installs"]}
    NEEDS_PROGRAM = {"start"}

    # ── helpers ──────────────────────────────────────────────────────────────────────────

    def start_fixed_service(self, env):
        """The local service on the development ports the interface is built for."""
        log = open(os.path.join(self.log_dir, "service.log"), "ab")
        p = subprocess.Popen(["node", services.SERVICE, "--port", str(SERVICE_PORT),
                              "--cdn-https-port", "0"], stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=log, env={**os.environ, **env})
        log.close()
        self.desktop.processes.append(p)
        line = p.stdout.readline().decode()
        check(line.startswith("{"), f"the service did not start on port {SERVICE_PORT} "
              f"(see service.log): {line!r}")
        return json.loads(line)

    def element(self, xpath):
        return self.session.call("POST", "/element", {"using": "xpath", "value": xpath})

    def elements(self, xpath):
        return self.session.call("POST", "/elements", {"using": "xpath", "value": xpath})

    def wait_element(self, xpath, timeout, what):
        def probe():
            try:
                return (self.elements(xpath) or [None])[0]
            except k.WebDriverError as e:  # the page may be reloading
                raise Failure(str(e)) from None

        return wait_for(probe, timeout, 0.1, what)

    def click(self, element, timeout=k.SETTLE_LIMIT):
        """Clicks `element` as the user would, once it has settled and no overlay (one still
        fading out included) lies over it."""
        k.click_settled(self.session, element, self.describe(element), timeout)

    def describe(self, element):
        return self.session.execute("return arguments[0].outerHTML.slice(0, 120);", element)

    def wait_shown(self, element, what):
        """Waits until `element` and all around it have faded in and stopped, so a screenshot
        shows it."""
        k.wait_settled(self.session, element, what, opaque=True)
        time.sleep(0.2)  # the view paints a moment behind the page's tree

    def type_into(self, element, text):
        self.session.call("POST", f"/element/{element[k.ELEMENT_KEY]}/value", {"text": text})

    def button(self, label):
        return f"//button[normalize-space(.)={xpath_literal(label)}]"

    def loaded_frame(self):
        """Waits until the session load has ended and the frame's header is up."""
        return self.wait_element(
            "//header//button[@aria-label='Kullanıcı menüsü' or normalize-space(.)='Giriş Yap']",
            20, "the frame's header after the session load")

    def service_log(self, path):
        url = f"http://127.0.0.1:{SERVICE_PORT}/__fake/log?path={path}"
        with urllib.request.urlopen(url, timeout=10) as r:
            log = json.load(r)
        return log if isinstance(log, list) else log.get("requests", log.get("log", []))

    # ── scenarios ────────────────────────────────────────────────────────────────────────

    def scenario_start(self):
        """The local service on :3000 with a signed 0.2.0 on its feed; the program starts."""
        app = os.path.join(self.root, "app")
        os.makedirs(app, exist_ok=True)
        self.state["installed"] = os.path.join(app, "kavrin")
        shutil.copy2(self.program, self.state["installed"])
        package = os.path.join(self.root, "kavrin-0.2.0")
        with open(self.program, "rb") as f:
            self.state["package"] = f.read() + b"\n# kavrin 0.2.0 frame e2e\n"
        with open(package, "wb") as f:
            f.write(self.state["package"])
        self.urls = self.start_fixed_service({"KAVRIN_FAKE_UPDATE_PACKAGE": package})
        with open(os.path.join(SOURCE, "tools", "service", "seed", "users.json")) as f:
            users = json.load(f)
        users = users if isinstance(users, list) else users["users"]
        self.state["demo"] = next(u for u in users if u["email"] == "demo@kavrin.local")
        self.start_program()

    def scenario_session_transfer(self):
        """Nobody signed in: a second launch with a kavrin:// link carrying the demo user's
        token shows the "Oturum Aktarma" prompt; declining it leaves the visitor signed out."""
        self.loaded_frame()
        check(not self.elements("//button[@aria-label='Kullanıcı menüsü']"),
              "someone is signed in before the hand-over")
        token = self.state["demo"]["accessToken"]
        second = self.launch(f"kavrin://auth?token={token}")
        try:
            status = second.wait(timeout=10)
        except subprocess.TimeoutExpired:
            second.kill()
            raise Failure("the second launch did not hand over within 10 s") from None
        check(status == 0, f"the second launch ended with status {status}")
        title = self.wait_element("//*[@role='dialog']//h2[normalize-space(.)='Oturum Aktarma']",
                                  5, "the session transfer prompt")
        self.wait_shown(title, "the prompt")
        self.save_screenshot("session-transfer.png")
        self.click(self.element(self.button("Hayır")))
        wait_for(lambda: not self.elements("//*[@role='dialog']"), 5,
                 what="the prompt to close")
        check(self.session.execute("return localStorage.getItem('kavrin_token');") is None,
              "declining stored the handed-over token")
        self.one_window()

    def scenario_sign_in_survives_restart(self):
        """Sign-in through the login form; after a restart the frame shows the demo user.
        The signed-in frame is saved as signed-in-frame.png."""
        self.click(self.loaded_frame())
        form = self.wait_element("//form[.//input[@name='email']]", 10, "the login form")
        check(form, "no login form")
        self.type_into(self.element("//input[@name='email']"), "demo@kavrin.local")
        self.type_into(self.element("//input[@name='password']"), "kavrin123")
        self.click(self.element("//form//button[@type='submit']"))
        # Success reloads the page: the frame comes back with the user's menu.
        menu = "//header//button[@aria-label='Kullanıcı menüsü']"
        self.wait_element(menu + " | //*[@role='alert']", 15,
                          "the user's menu or an error after signing in")
        alert = self.elements("//*[@role='alert']")
        if alert:
            text = self.session.call("GET", f"/element/{alert[0][k.ELEMENT_KEY]}/text")
            raise Failure(f"sign-in failed: {text!r}")

        self.restart_program()
        self.loaded_frame()
        self.click(self.wait_element(menu, 5, "the user's menu after the restart"))
        self.wait_element("//p[normalize-space(.)='Oturum açıldı']/following-sibling::p"
                          "[normalize-space(.)='demo']", 5, "the menu naming the demo user")
        check(self.elements("//p[normalize-space(.)='demo@kavrin.local']"), "no e-mail shown")
        self.wait_shown(self.element("//p[normalize-space(.)='Oturum açıldı']"), "the user's menu")
        shot = k.decode_png(self.save_screenshot("signed-in-frame.png"))
        check((shot.width, shot.height) == (800, 600), f"screenshot {shot.width}×{shot.height}")
        sessions = self.service_log("/api/auth/session")
        check(sessions and "cookie" in sessions[-1]["headers"],
              "the session request after the restart carried no cookie")

    def scenario_update_banner_installs(self):
        """A copy installed in a folder of its own finds 0.2.0 through the banner; "Şimdi
        Güncelle" installs the signed package and the program relaunches as the new file."""
        installed, package = self.state["installed"], self.state["package"]
        ca = ssl.create_default_context(cafile=self.urls["caFile"])
        key = urllib.request.urlopen(self.urls["cdnHttps"] + "/hub-updates/updater-public-key.txt",
                                     context=ca, timeout=10).read().decode()
        self.restart_program({"KAVRIN_UPDATER_PUBLIC_KEY": key,
                              "KAVRIN_TEST_CA_FILE": self.urls["caFile"],
                              "KAVRIN_UPDATE_ENDPOINT":
                              self.urls["cdnHttps"] + "/hub-updates/update.json"}, installed)
        banner = "//*[@role='status' and @data-state='FOUND']"
        offered = self.wait_element(banner + "//span[normalize-space(.)='v0.2.0']", 15,
                                    "the banner offering v0.2.0")
        self.wait_shown(offered, "the banner")
        self.save_screenshot("update-banner.png")
        old = self.main_pid
        self.click(self.element(banner + self.button("Şimdi Güncelle")))
        # READY shows for a moment before the relaunch ends this copy.
        try:
            self.wait_element("//*[@role='status' and @data-state='READY']", 15,
                              "the banner to report the update ready")
        except (Failure, k.WebDriverError) as e:
            if not services.gone(old):
                raise Failure(f"no READY state: {e}") from None
        wait_for(lambda: services.gone(old), 15, what="the old copy to end for the relaunch")
        self.session = None  # the new copy runs without the driver
        with open(installed, "rb") as f:
            check(f.read() == package, "the installed program is not the package")
        new_pid = self.relaunched_copy(old, installed)
        check(sorted(os.listdir(os.path.dirname(installed))) == ["kavrin"],
              f"left beside the program: {os.listdir(os.path.dirname(installed))}")
        os.kill(new_pid, 15)
        wait_for(lambda: services.gone(new_pid), 10, what="the relaunched copy to end")


def main(argv):
    return k.run_suite(__file__, argv, BUDGET_SECONDS, k.parse_suite_args(argv, "frame", __doc__), Run, network='prefer')


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

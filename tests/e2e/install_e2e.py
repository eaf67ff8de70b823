#!/usr/bin/python3
"""The installed program: `cmake --install` of a build into a user prefix (~/.local of a
private HOME), the files it puts there, the desktop launcher as the desktop tools read it, and
a kavrin:// link opened with xdg-open reaching the running installed program through its
single-instance hand-over.

    install_e2e.py --build-dir BUILD --client BUILD/tests/kavrin_e2e_client --log-dir DIR

Needs a test build (the window is driven through WebDriver, compiled into test builds only).
"""

import argparse
import configparser
import os
import stat
import subprocess
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import kavrin_e2e as k  # noqa: E402
import run_e2e  # noqa: E402
from kavrin_e2e import Failure, check, wait_for  # noqa: E402

BUDGET_SECONDS = 100
IDENTIFIER = "app.kavrin.hub"
DESKTOP = IDENTIFIER + ".desktop"
LINK = "kavrin://auth?from=xdg-open"


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--build-dir", required=True)
    p.add_argument("--client", required=True)
    p.add_argument("--log-dir", required=True)
    p.add_argument("--only", nargs="*", default=None)
    args = p.parse_args(argv)
    args.suite = "install"
    args.kavrin = os.path.join(args.build_dir, "kavrin")  # replaced by the installed copy
    return args


def run(argv, log, **kw):
    """Runs `argv` to its end; its output goes to `log`; (status, output)."""
    r = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                       timeout=60, **kw)
    with open(log, "a") as f:
        f.write(f"$ {' '.join(argv)}\n{r.stdout}{r.stderr}[status {r.returncode}]\n")
    return r.returncode, (r.stdout + r.stderr).strip()


class Run(run_e2e.Run):
    SUITES = {"install": ["installed_files", "desktop_database", "xdg_open_hands_over"]}
    # None of them needs a program started before it (the last starts the installed one).
    NEEDS_PROGRAM = set(SUITES["install"])

    def __init__(self, args):
        super().__init__(args)
        self.prefix = os.path.join(os.environ["HOME"], ".local")
        self.share = os.path.join(self.prefix, "share")
        self.log = os.path.join(self.log_dir, "install.log")

    def tool(self, *argv):
        status, out = run(list(argv), self.log, env=self.desktop.env)
        check(status == 0, f"{argv[0]} failed ({status}): {out}")
        return out

    def scenario_installed_files(self):
        """`cmake --install` puts the program, kavrin-invoke, the stand-in packer and sealer,
        the launcher and the icons under the prefix; the launcher runs the installed program."""
        check(os.environ["XDG_DATA_HOME"] == self.share, "the user prefix is not XDG_DATA_HOME")
        self.tool("cmake", "--install", self.args.build_dir, "--prefix", self.prefix)
        expected = {
            "bin/kavrin": True,
            "bin/kavrin-invoke": True,
            "share/kavrin/resources/Kavrin Packer.exe": True,
            "share/kavrin/resources/GameMakerKavrin.exe": True,
            f"share/applications/{DESKTOP}": False,
            "share/icons/hicolor/32x32/apps/kavrin.png": False,
            "share/icons/hicolor/128x128/apps/kavrin.png": False,
            "share/icons/hicolor/256x256/apps/kavrin.png": False,
        }
        for path, executable in expected.items():
            full = os.path.join(self.prefix, path)
            check(os.path.isfile(full), f"not installed: {path}")
            mode = os.stat(full).st_mode
            check(bool(mode & stat.S_IXUSR) == executable,
                  f"{path} is {'not ' if executable else ''}executable ({oct(mode)})")
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(os.path.join(self.share, "applications", DESKTOP), encoding="utf-8")
        launcher = entry["Desktop Entry"]
        program = os.path.join(self.prefix, "bin", "kavrin")
        check(launcher.get("Exec") == f"{program} %u", f"Exec is {launcher.get('Exec')!r}")
        check(launcher.get("MimeType") == "x-scheme-handler/kavrin;",
              f"MimeType is {launcher.get('MimeType')!r}")
        check(launcher.get("Categories") == "Game;", f"Categories is {launcher.get('Categories')!r}")
        check(launcher.get("Icon") == "kavrin", f"Icon is {launcher.get('Icon')!r}")
        self.installed = program

    def scenario_desktop_database(self):
        """desktop-file-validate finds nothing to say; after update-desktop-database the
        launcher is the handler of kavrin:// links."""
        applications = os.path.join(self.share, "applications")
        out = self.tool("desktop-file-validate", os.path.join(applications, DESKTOP))
        check(out == "", f"desktop-file-validate: {out}")
        self.tool("update-desktop-database", applications)
        with open(os.path.join(applications, "mimeinfo.cache"), encoding="utf-8") as f:
            cache = f.read()
        check(f"x-scheme-handler/kavrin={DESKTOP};" in cache, f"mimeinfo.cache: {cache!r}")
        handler = self.tool("xdg-mime", "query", "default", "x-scheme-handler/kavrin")
        check(handler == DESKTOP, f"xdg-mime names {handler!r} for kavrin:// links")

    def scenario_xdg_open_hands_over(self):
        """The installed program runs; `xdg-open kavrin://…` starts a second copy through the
        launcher, which hands the link to the running one and ends."""
        check(getattr(self, "installed", None), "nothing was installed")
        self.kavrin = self.installed
        self.start_program()
        check(os.path.realpath(f"/proc/{self.main_pid}/exe") == os.path.realpath(self.installed),
              "the running program is not the installed one")
        self.page.listen("deep-link")
        opener = self.desktop.spawn(["xdg-open", LINK], "xdg-open.log")
        try:
            status = opener.wait(timeout=20)
        except subprocess.TimeoutExpired:
            opener.kill()
            raise Failure("xdg-open was still running after 20 s") from None
        check(status == 0, f"xdg-open ended with status {status} (see xdg-open.log)")
        wait_for(lambda: self.page.events("deep-link"), 5, what="the deep-link event")
        links = [e["payload"] for e in self.page.events("deep-link")]
        check(links == [LINK], f"the page received {links}")
        self.one_window()


def main(argv):
    args = parse_args(argv)
    return k.run_suite(__file__, argv, BUDGET_SECONDS, args, Run)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

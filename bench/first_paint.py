#!/usr/bin/python3
"""Start to first paint of the real program under Xvfb with openbox and a session bus, beside
a bare WebKitGTK window on the same page files started in turns with it, and the embedded
entry script's size beside the original's (1,117,930 bytes raw, 303,918 stored).

    first_paint.py --bench BUILD/bench/first_paint_bench --kavrin BUILD/kavrin
                   --bare BUILD/bench/bare_page [--runs N] [--shots DIR]

The environment is the end-to-end harness's own (tests/e2e): a private X server, temporary
HOME and XDG folders, everything ended on the way out.
"""

import argparse
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing of a run lands in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import kavrin_e2e as k  # noqa: E402


def main(argv):
    p = argparse.ArgumentParser()
    p.add_argument("--bench", required=True)
    p.add_argument("--kavrin", required=True)
    p.add_argument("--bare", required=True)
    p.add_argument("--runs", default="5")
    p.add_argument("--shots", help="folder for the first frames, as PNG")
    args = p.parse_args(argv)
    status = k.supervise(__file__, argv, 300)
    if status is not None:
        return status
    log_dir = tempfile.mkdtemp(prefix="logs-", dir=os.environ[k.ROOT_VAR])
    desktop = k.Desktop(log_dir)
    try:
        desktop.start()
        command = [args.bench, "--kavrin", os.path.abspath(args.kavrin), "--bare",
                   os.path.abspath(args.bare), "--runs", args.runs]
        if args.shots:
            command += ["--shots", os.path.abspath(args.shots)]
        return subprocess.run(command, env=desktop.env).returncode
    finally:
        desktop.stop()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

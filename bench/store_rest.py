#!/usr/bin/python3
"""What the program costs at rest with the store open, beside a bare WebKitGTK page on the same
files (bench/bare_page.cpp, which shows an empty store): processor time per second over a
stretch where nothing is asked of it, and the memory of all its processes.

    store_rest.py --kavrin BUILD/kavrin --bare BUILD/bench/bare_page --ui UI_DIST
                  [--seconds 10] [--pictures svg|jpeg]

The environment is the end-to-end harness's own (tests/e2e): a private X server with openbox, a
session bus, temporary HOME and XDG folders, a network namespace of its own for the local
service on the development ports. The program's processes are the program and everything it
started (its web and network processes); the WebDriver that waited for the store is not one.

--pictures jpeg serves the seed's pictures as JPEG files of the same pixel size, as a real
catalogue's covers are (made once into a folder beside the bare page's binary, see
raster_seed.py); the default serves the seed as it is, SVG.

--slices prints every half-second figure. Memory is printed per process and beside the decoded
size of the pictures and canvases the store shows in its window.

States of the program, each after a few seconds of settling:
  rest      the pointer on the hero's lower edge below the cards: autoplay paused, nothing moves
  autoplay  the pointer outside the window: a move every 5 s; "between moves" is the mean of the
            quietest third of the half-second slices, the whole figure includes the moves
  hidden    the window minimised, autoplay on
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing of a run lands in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import kavrin_e2e as k  # noqa: E402
import road_e2e as road  # noqa: E402
import raster_seed  # noqa: E402
from kavrin_e2e import check, wait_for  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
SLICE = 0.5
SETTLE = 4.0
# A page's own start-up work (for the store: its pictures softened and greyed ahead, the
# catalogue's images) is done by then, also on a loaded machine.
FIRST_SETTLE = 12.0
SHOW_SLICES = False

# The decoded bytes of what the store shows in its window: each distinct picture in view once
# (an SVG drawn at its shown size, any other picture at its own), and every canvas in view.
# What is hidden or fully transparent costs nothing here: the budget is for what the user sees.
SHOWN_PICTURES = """
const d = devicePixelRatio || 1;
const inView = (e) => {
  const r = e.getBoundingClientRect();
  if (r.width <= 0 || r.height <= 0 || r.bottom <= 0 || r.right <= 0 ||
      r.top >= innerHeight || r.left >= innerWidth) return null;
  if (e.checkVisibility && !e.checkVisibility({opacityProperty: true, visibilityProperty: true}))
    return null;
  return r;
};
const seen = new Set();
let bytes = 0, pictures = 0, canvases = 0;
for (const i of document.images) {
  if (!i.complete || !i.naturalWidth) continue;
  const r = inView(i);
  if (!r) continue;
  const svg = /\\.svg(\\?|#|$)/i.test(i.currentSrc) || i.currentSrc.startsWith('data:image/svg');
  const w = Math.round(svg ? r.width * d : i.naturalWidth);
  const h = Math.round(svg ? r.height * d : i.naturalHeight);
  const key = i.currentSrc + ' ' + w + 'x' + h;
  if (seen.has(key)) continue;
  seen.add(key);
  bytes += w * h * 4;
  pictures += 1;
}
for (const c of document.querySelectorAll('canvas')) {
  if (!inView(c)) continue;
  bytes += c.width * c.height * 4;
  canvases += 1;
}
return [bytes, pictures, canvases];
"""


def tree(root):
    """`root` and all its descendants."""
    parents = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                fields = f.read().rpartition(")")[2].split()
        except OSError:
            continue
        parents.setdefault(int(fields[1]), []).append(int(name))
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(parents.get(pid, []))
    return out


def cpu_ticks(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rpartition(")")[2].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except OSError:
            pass
    return total


def memory(pids):
    """Summed RSS and PSS in MB, and each process's own figures by its name."""
    rss = pss = 0
    each = []
    for pid in pids:
        try:
            own_rss = own_pss = 0
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    key, _, value = line.partition(":")
                    if key == "Rss":
                        own_rss += int(value.split()[0])
                    elif key == "Pss":
                        own_pss += int(value.split()[0])
            with open(f"/proc/{pid}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        rss += own_rss
        pss += own_pss
        each.append((name, own_rss / 1024, own_pss / 1024))
    return rss / 1024, pss / 1024, sorted(each, key=lambda e: -e[1])


def mappings(pids):
    """RSS in MB by kind of mapping, for each process by its name: the C heap, anonymous memory,
    shared memory and each mapped file's own pages."""
    out = []
    for pid in pids:
        kinds = {}
        try:
            with open(f"/proc/{pid}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{pid}/smaps") as f:
                kind = None
                for line in f:
                    first = line.split(None, 1)[0]
                    if "-" in first and not first.endswith(":"):
                        parts = line.split(None, 5)
                        path = parts[5].strip() if len(parts) > 5 else ""
                        if path == "[heap]" or path.startswith("[stack"):
                            kind = path
                        elif not path or path.startswith("[anon"):
                            kind = "anonymous"
                        elif path.startswith(("/memfd:", "/dev/shm", "/SYSV")):
                            kind = "shared memory"
                        elif path.startswith("["):
                            kind = path
                        else:
                            kind = os.path.basename(path.split(" (deleted)")[0])
                    elif first == "Rss:":
                        kinds[kind] = kinds.get(kind, 0) + int(line.split()[1])
        except OSError:
            continue
        out.append((name, sorted(kinds.items(), key=lambda e: -e[1])))
    return out


def print_mappings(side, processes):
    for name, kinds in processes:
        total = sum(kb for _, kb in kinds)
        shown = [f"{kind} {kb / 1024:.1f}" for kind, kb in kinds[:12] if kb >= 512]
        print(f"    {side}, {name} ({total / 1024:.0f} MB): " + ", ".join(shown))


def measure(root, seconds):
    """Processor ms per second over `seconds`: the whole stretch, and the quietest third of its
    half-second slices."""
    pids = tree(root)
    start = time.monotonic()
    first = last = cpu_ticks(pids)
    slices = []
    t = start
    while t - start < seconds - 1e-6:
        time.sleep(max(0.0, start + (len(slices) + 1) * SLICE - time.monotonic()))
        now, ticks = time.monotonic(), cpu_ticks(pids)
        slices.append((ticks - last) * 1000 / TICK / (now - t))
        t, last = now, ticks
    whole = (last - first) * 1000 / TICK / (t - start)
    if SHOW_SLICES:
        print("  slices:", " ".join(f"{x:.0f}" for x in slices), flush=True)
    # The quietest third: a move with its cross-fade fills about three of every five seconds.
    quiet = sorted(slices)[: max(1, len(slices) // 3)]
    return whole, statistics.mean(quiet)


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=30, capture_output=True)


class Run(road.Run):
    def __init__(self, args, seed=None):
        super().__init__(args)
        self.seed = seed

    def service_args(self):
        return [] if self.seed is None else ["--seed", self.seed]

    def hero_edge(self):
        """The screen point on the hero's lower edge, below the cards."""
        x, y, w, h = self.session.execute(
            "const r = document.querySelector('[data-testid=store-hero]').getBoundingClientRect();"
            "return [r.left, r.top, r.width, r.height];")
        ox, oy = road.base.window_origin(self.main_window)
        return int(ox + x + w / 2), int(oy + y + h - 12)


def main(argv):
    p = argparse.ArgumentParser()
    p.add_argument("--kavrin", required=True)
    p.add_argument("--bare", required=True)
    p.add_argument("--ui", required=True, help="the built interface's folder")
    p.add_argument("--seconds", type=float, default=10)
    p.add_argument("--slices", action="store_true", help="print every half-second figure")
    p.add_argument("--mappings", action="store_true",
                   help="print each process's memory by mapping (C heap, anonymous, files)")
    p.add_argument("--pictures", choices=("svg", "jpeg"), default="svg",
                   help="the seed's pictures as they are, or as JPEG files of the same size")
    args = p.parse_args(argv)
    global SHOW_SLICES
    SHOW_SLICES = args.slices
    status = k.rerun_in_own_network(__file__, argv)
    if status is not None:
        return status
    status = k.supervise(__file__, argv, 300)
    if status is not None:
        return status
    log_dir = tempfile.mkdtemp(prefix="logs-", dir=os.environ[k.ROOT_VAR])
    seed = None
    if args.pictures == "jpeg":
        seed = raster_seed.make(os.path.join(road.SOURCE, "tools", "service", "seed"),
                                os.path.join(os.path.dirname(os.path.abspath(args.bare)),
                                             "seed-jpeg"))
    run = Run(argparse.Namespace(kavrin=args.kavrin, log_dir=log_dir), seed)
    secs = args.seconds
    figures = {}
    try:
        run.desktop.start()
        run.start_service()
        run.desktop.env["KAVRIN_TEST_FETCH_PORTS"] = "3000,3001"
        run.start_program()
        wait_for(lambda: run.session.execute(
            "return document.querySelectorAll('[data-testid=hero-card] img').length > 0 &&"
            " [...document.images].filter((i) => i.loading !== 'lazy' ||"
            "   i.getBoundingClientRect().top < innerHeight).every((i) => i.complete);"), 20, 0.2,
            "the store's hero and its pictures")
        root = run.main_pid

        xdotool("mousemove", *map(str, run.hero_edge()))
        time.sleep(FIRST_SETTLE)
        check(run.session.execute(
            "return document.querySelector('[data-testid=store-hero]').matches(':hover');"),
            "the pointer is not on the hero")
        figures["rest"] = measure(root, secs)
        figures["memory"] = memory(tree(root))
        figures["mappings"] = mappings(tree(root))
        figures["shown"] = run.session.execute(SHOWN_PICTURES)

        xdotool("mousemove", "1270", "790")
        time.sleep(SETTLE)
        figures["autoplay"] = measure(root, secs)

        xdotool("windowminimize", "--sync", str(run.main_window))
        time.sleep(SETTLE)
        figures["hidden"] = measure(root, secs)
        run.session.delete()
        run.session = None
        wait_for(lambda: not k.client_windows(), 10, 0.1, "the program's window to close")

        bare = run.desktop.spawn([os.path.abspath(args.bare), os.path.abspath(args.ui)],
                                 "bare-page.log")
        wait_for(lambda: k.client_windows(), 20, 0.1, "the bare page's window")
        time.sleep(FIRST_SETTLE)
        figures["bare"] = measure(bare.pid, secs)
        figures["bare memory"] = memory(tree(bare.pid))
        figures["bare mappings"] = mappings(tree(bare.pid))
    finally:
        if run.session is not None:
            run.session.delete()
        run.desktop.stop()

    bare_ms = figures["bare"][0]

    def ratio(x):
        return f"{x / bare_ms:.1f}" if bare_ms > 0 else "—"

    print(f"the seed's pictures as {args.pictures.upper()}")
    print(f"processor time in ms per second over {secs:g} s (all processes of each side)")
    print(f"  bare page, empty store:                 {bare_ms:7.1f}")
    print(f"  store at rest, pointer on the hero:     {figures['rest'][0]:7.1f}   "
          f"ratio {ratio(figures['rest'][0])}")
    print(f"  store, autoplay on, between moves:      {figures['autoplay'][1]:7.1f}   "
          f"(whole stretch {figures['autoplay'][0]:.1f})")
    print(f"  store, autoplay on, window minimised:   {figures['hidden'][0]:7.1f}")
    rss, pss, each = figures["memory"]
    brss, bpss, bare_each = figures["bare memory"]
    print("memory of all processes, MB            RSS      PSS")
    for side, processes in (("bare page", bare_each), ("store", each)):
        for name, own_rss, own_pss in processes:
            print(f"    {side + ', ' + name + ':':34} {own_rss:6.0f}   {own_pss:6.0f}")
    print(f"  bare page, empty store:              {brss:6.0f}   {bpss:6.0f}")
    print(f"  store with its catalogue, at rest:   {rss:6.0f}   {pss:6.0f}")
    print(f"  ratio store / bare page:             {rss / brss:6.2f}   {pss / bpss:6.2f}")
    if args.mappings:
        print("memory by mapping, MB RSS (at least 0.5)")
        print_mappings("bare page", figures["bare mappings"])
        print_mappings("store", figures["mappings"])
    shown_bytes, pictures, canvases = figures["shown"]
    shown = shown_bytes / (1024 * 1024)
    print(f"  pictures shown, decoded:             {shown:6.0f}   "
          f"({pictures} pictures, {canvases} canvases in view)")
    print(f"  ratio store / (bare page + shown):   {rss / (brss + shown):6.2f}   "
          f"{pss / (bpss + shown):6.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/python3
"""The page's fetch of a 50 MB body in the real program window beside the web view's own
fetch of the same file (the anchor), both in the same page against one keep-alive loopback
server that allows the page's origin (CORS).

    page_fetch.py --kavrin BUILD/kavrin [--runs N] [--stream]

The environment is the end-to-end harness's own (tests/e2e): a private X server with openbox,
a session bus, temporary HOME and XDG folders, everything ended on the way out. The runs
alternate ours and the anchor's after one warm-up of each; it prints the medians in MB/s and
the ratio (ours / anchor's).
"""

import argparse
import hashlib
import os
import statistics
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing of a run lands in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import kavrin_e2e as k  # noqa: E402
import run_e2e as base  # noqa: E402
from kavrin_e2e import check  # noqa: E402

SIZE = 50 * 1024 * 1024

# One whole read, timed in the page from the call to the last byte; `__e2eFetch` is the
# interface's fetch, `fetch` the web view's.
TIMED_READ = r"""
const done = arguments[arguments.length - 1];
const [url, ours, stream] = arguments;
(async () => {
  const fetch = ours ? window.__e2eFetch : window.fetch.bind(window);
  performance.clearResourceTimings();
  const started = performance.now();
  const res = await fetch(url, { cache: "no-store" });
  const head = performance.now() - started;
  let bytes;
  if (stream) {
    const reader = res.body.getReader();
    const pieces = [];
    let size = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      pieces.push(value);
      size += value.length;
    }
    bytes = new Uint8Array(size);
    let at = 0;
    for (const piece of pieces) { bytes.set(piece, at); at += piece.length; }
  } else {
    bytes = new Uint8Array(await res.arrayBuffer());
  }
  const ms = performance.now() - started;
  // The request that carried the bytes (ours: the body URL), as the web view timed it.
  const entries = performance.getEntriesByType("resource");
  const carrier = entries[entries.length - 1];
  const phases = { head, start: carrier.startTime - started, end: carrier.responseEnd - started };
  const digest = [...new Uint8Array(await crypto.subtle.digest("SHA-256", bytes))]
    .map((b) => b.toString(16).padStart(2, "0")).join("");
  return { size: bytes.length, digest, ms, phases };
})().then((v) => done({ ok: true, value: v }), (e) => done({ ok: false, error: String(e) }));
"""


def serve(body):
    # Keep-alive for both sides; any origin may read, as the anchor's page is ours.
    return k.serve_bytes(body, [("Cache-Control", "no-store"),
                                ("Access-Control-Allow-Origin", "*")])


def main(argv):
    p = argparse.ArgumentParser()
    p.add_argument("--kavrin", required=True)
    p.add_argument("--runs", type=int, default=7)
    p.add_argument("--stream", action="store_true",
                   help="both sides read the body as a stream instead of arrayBuffer()")
    args = p.parse_args(argv)
    status = k.supervise(__file__, argv, 600)
    if status is not None:
        return status
    body = os.urandom(SIZE)
    digest = hashlib.sha256(body).hexdigest()
    server = serve(body)
    port = server.server_address[1]
    # Our fetch admits localhost on the given port only; the anchor uses the same URL.
    url = f"http://localhost:{port}/body.bin"
    log_dir = tempfile.mkdtemp(prefix="logs-", dir=os.environ[k.ROOT_VAR])
    run = base.Run(argparse.Namespace(kavrin=args.kavrin, log_dir=log_dir))
    try:
        run.desktop.start()
        run.desktop.env["KAVRIN_TEST_FETCH_PORTS"] = str(port)
        run.start_program()
        check(run.session.execute(k.page_fetch_script(log_dir)) == "ok",
              "the page fetch could not be set up")

        phases = {True: [], False: []}

        def once(ours):
            got = run.session.execute_async(TIMED_READ, url, ours, args.stream, timeout=120)
            check(got["ok"], f"{'ours' if ours else 'anchor'}: {got.get('error')}")
            got = got["value"]
            check(got["size"] == SIZE and got["digest"] == digest, "the body arrived altered")
            phases[ours].append(dict(got["phases"], total=got["ms"]))
            return SIZE / 1e6 / (got["ms"] / 1000)

        once(True)  # warm-up, both sides, not counted
        once(False)
        for side in phases.values():
            side.clear()
        ours, anchor = [], []
        for i in range(args.runs):
            for side in ((True, False) if i % 2 == 0 else (False, True)):
                (ours if side else anchor).append(once(side))
        o, a = statistics.median(ours), statistics.median(anchor)
        how = "read as a stream" if args.stream else "read whole (arrayBuffer)"
        print(f"50 MB page fetch, {how}, median of {args.runs} interleaved runs")
        print(f"  ours   (native fetch, body URL): {o:8.1f} MB/s  "
              f"({', '.join(f'{x:.0f}' for x in ours)})")
        print(f"  anchor (web view's own fetch):   {a:8.1f} MB/s  "
              f"({', '.join(f'{x:.0f}' for x in anchor)})")
        print(f"  ratio ours/anchor: {o / a:.2f}")
        # Where the time went, medians in ms from the call: the answer's head in the page, the
        # carrying request's start and last byte as the web view timed them, the whole read.
        for side, name in ((True, "ours"), (False, "anchor")):
            print(f"  {name:6} head {statistics.median(p['head'] for p in phases[side]):.0f}, "
                  f"request {statistics.median(p['start'] for p in phases[side]):.0f}, "
                  f"last byte in {statistics.median(p['end'] for p in phases[side]):.0f}, "
                  f"read {statistics.median(p['total'] for p in phases[side]):.0f}")
        return 0
    finally:
        if run.session is not None:
            run.session.delete()
        run.desktop.stop()
        server.shutdown()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/python3
"""A release variant of the build, checked without building the window: configures the
project with KAVRIN_RELEASE=ON for a service domain of its own, builds the interface for it,
embeds it and builds the configuration probe, then checks that neither the embedded interface
nor the native configuration names a local host or a development port, that the site, API and
content origins are the configured HTTPS ones, and that the page fetch's scope admits exactly
those. Also checks that a build which cannot tell the origins stops instead of guessing.

    release_variant.py --source SRC --work DIR [--jobs N]
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import time

DOMAIN = "kavrin-yayin.example"
SITE = f"https://{DOMAIN}"
CDN = f"https://cdn.{DOMAIN}"
# A local host named as an address: after "//" or "@", before a port, or a loopback literal
# anywhere. The asset scheme's own host ("kavrin-asset://localhost/", local files by path, no
# network) is the one allowed address; a bare word (a media library's host-name test, the
# Windows web view's virtual asset host in a path rule) names no address to reach.
LOCAL_HOST = re.compile(
    r"(?://|@)(?:localhost|\[::1\])|(?:localhost|\[::1\]):\d|127\.0\.0\.1|0\.0\.0\.0",
    re.IGNORECASE)
ASSET_BASE = "kavrin-asset://localhost/"

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print(f"FAIL: {message}", flush=True)
    return condition


def step(what, argv, **kw):
    print(f"== {what}: {' '.join(argv)}", flush=True)
    began = time.monotonic()
    r = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True, **kw)
    print(f"   ({time.monotonic() - began:.1f} s)", flush=True)
    if r.returncode != 0:
        sys.stdout.write(r.stdout[-4000:] + r.stderr[-4000:])
    return r


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    raise KeyError(name)


def depfile_inputs(path):
    """The files a depfile lists (Make syntax: "out: in in …", "\\ " an escaped space)."""
    with open(path, encoding="utf-8") as f:
        text = f.read().replace("\\\n", " ")
    text = text.split(": ", 1)[1]
    names, current, i = [], "", 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            current += text[i + 1]
            i += 2
            continue
        if c == "$" and text[i + 1:i + 2] == "$":
            current += "$"
            i += 2
            continue
        if c.isspace():
            if current:
                names.append(current)
            current = ""
        else:
            current += c
        i += 1
    if current:
        names.append(current)
    return [n for n in names if os.path.isfile(n)]


def local_mentions(text, dev_ports):
    """What in `text` names a local host or a development port."""
    found = []
    for m in LOCAL_HOST.finditer(text):
        start = m.start() - len("kavrin-asset:")
        if text[start:start + len(ASSET_BASE)] != ASSET_BASE:
            found.append(text[max(0, m.start() - 30):m.end() + 30])
    ports = "|".join(str(p) for p in dev_ports)
    # A port in a URL ("//host:3000") or beside a host ("localhost:3001").
    for m in re.finditer(rf"[\w.\]-]:(?:{ports})(?![0-9])", text):
        before = text[max(0, m.start() - 40):m.start() + 1]
        if "//" in before or LOCAL_HOST.search(before):
            found.append(text[max(0, m.start() - 30):m.end() + 10])
    return found


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--source", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--jobs", default=os.environ.get("JOBS", "2"))
    args = p.parse_args(argv)
    source, work = os.path.abspath(args.source), os.path.abspath(args.work)
    build, dist = os.path.join(work, "build"), os.path.join(work, "dist")
    os.makedirs(work, exist_ok=True)

    # The interface refuses to build without the origins.
    r = step("the interface without origins",
             ["npx", "--prefix", os.path.join(source, "ui"), "vite", "build", "--outDir",
              os.path.join(work, "no-origins")], cwd=os.path.join(source, "ui"),
             env={k: v for k, v in os.environ.items() if not k.startswith("VITE_KAVRIN_")})
    check(r.returncode != 0 and "The service origins are not set" in " ".join(
        (r.stdout + r.stderr).split()),
          f"the interface built without its origins (status {r.returncode})")
    check(not os.path.exists(os.path.join(work, "no-origins", "index.html")),
          "an interface without origins was written")

    r = step("configure", ["cmake", "-S", source, "-B", build, "-G", "Ninja",
                           "-DKAVRIN_RELEASE=ON", "-DKAVRIN_TEST_BUILD=OFF",
                           "-DKAVRIN_BUILD_TESTS=OFF", f"-DKAVRIN_SERVICE_DOMAIN={DOMAIN}",
                           f"-DKAVRIN_CONTENT_HOST=cdn.{DOMAIN}", f"-DKAVRIN_UI_DIST={dist}"])
    if not check(r.returncode == 0, "the release variant does not configure"):
        return 1
    dev_ports = [int(cache_value(build, n)) for n in
                 ("KAVRIN_DEV_SERVICE_PORT", "KAVRIN_DEV_CDN_PORT", "KAVRIN_DEV_UI_PORT")]

    r = step("the interface", ["cmake", "--build", build, "--target", "kavrin_ui"])
    if not check(r.returncode == 0, "the release interface does not build"):
        return 1
    r = step("embedding and the probe", ["cmake", "--build", build, "-j", str(args.jobs),
                                         "--target", "kavrin_ui_assets_embed",
                                         "kavrin-config-probe"])
    if not check(r.returncode == 0, "the release interface is not embedded"):
        return 1

    # ── the embedded interface ──
    files = depfile_inputs(os.path.join(build, "generated", "kavrin_ui_assets.inc.d"))
    outside = [f for f in files if not f.startswith(dist + os.sep)]
    check(not outside, f"embedded from outside {dist}: {outside[:3]}")
    check(any(f.endswith(os.sep + "index.html") for f in files), "no index.html was embedded")
    bundle = ""
    for f in files:
        with open(f, "rb") as fh:
            text = fh.read().decode("utf-8", "replace")
        found = local_mentions(text, dev_ports)
        check(not found, f"{os.path.relpath(f, dist)} names a local host or port: {found[:3]}")
        if f.endswith(".js"):
            bundle += text
    check(SITE in bundle and CDN in bundle, f"the bundle does not carry {SITE} and {CDN}")
    check(f"http://{DOMAIN}" not in bundle, "the bundle names the site over plain http")
    with open(os.path.join(dist, "origins.json"), encoding="utf-8") as f:
        origins = json.load(f)
    check(origins == {"environment": "production", "siteUrl": SITE, "cdnUrl": CDN},
          f"origins.json: {origins}")

    # ── the native configuration ──
    with open(os.path.join(build, "generated", "core", "config.hpp"), encoding="utf-8") as f:
        header = f.read()
    found = local_mentions(header, dev_ports) + re.findall(
        rf"\b(?:{'|'.join(str(p) for p in dev_ports)})\b", header)
    check(not found, f"the native configuration names a local host or port: {found[:3]}")
    probe_urls = {
        f"{SITE}/": True, f"{SITE}/api/auth/session": True, f"{CDN}/covers/a.svg": True,
        f"{CDN}/hub-updates/update.json": True,
        f"http://{DOMAIN}/api": False, f"http://localhost:{dev_ports[0]}/api": False,
        f"http://127.0.0.1:{dev_ports[0]}/api": False, f"http://localhost:{dev_ports[1]}/": False,
        f"https://{DOMAIN}.evil.example/": False, "https://kavrin.app/": False,
    }
    r = step("the probe", [os.path.join(build, "kavrin-config-probe"), *probe_urls])
    if not check(r.returncode == 0, "the probe failed"):
        return 1
    probe = json.loads(r.stdout)
    wanted = {"release": True, "environment": "production", "serviceSiteUrl": SITE,
              "apiBaseUrl": f"{SITE}/api", "cdnBaseUrl": CDN, "contentHost": f"cdn.{DOMAIN}",
              "updateEndpoint": f"{CDN}/hub-updates/update.json", "devServicePort": 0,
              "devUiPort": 0}
    for key, value in wanted.items():
        check(probe.get(key) == value, f"{key} is {probe.get(key)!r}, not {value!r}")
    check(probe["fetchScope"] == [{"scheme": "https", "host": DOMAIN, "port": 443},
                                  {"scheme": "https", "host": f"*.{DOMAIN}", "port": 443}],
          f"the fetch scope is {probe['fetchScope']}")
    for url, admitted in probe_urls.items():
        check(probe["admits"].get(url) is admitted,
              f"the fetch scope {'refuses' if admitted else 'admits'} {url}")

    # ── an interface built for other origins is not embedded ──
    stale = os.path.join(work, "dist-development")
    shutil.rmtree(stale, ignore_errors=True)
    shutil.copytree(dist, stale)
    with open(os.path.join(stale, "origins.json"), "w", encoding="utf-8") as f:
        json.dump({"environment": "development", "siteUrl": f"http://localhost:{dev_ports[0]}",
                   "cdnUrl": f"http://localhost:{dev_ports[1]}"}, f)
    r = step("embedding a development interface",
             ["cmake", f"-DDIST={stale}", f"-DUI={os.path.join(source, 'ui')}",
              "-DENVIRONMENT=production", f"-DSITE_URL={SITE}", f"-DCDN_URL={CDN}", "-P",
              os.path.join(source, "cmake", "EnsureUiDist.cmake")])
    said = " ".join((r.stdout + r.stderr).split())  # CMake wraps its messages
    check(r.returncode != 0 and "was built for development" in said,
          f"an interface built for the local service was not refused as such ({r.returncode})")
    shutil.rmtree(stale, ignore_errors=True)

    print(f"release variant: {len(failures)} failed checks" if failures
          else "release variant: every check passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

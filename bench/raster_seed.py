"""The local service's seed with its pictures as JPEG files of the same pixel size, as a real
catalogue serves them: a copy of the seed whose JSON files name `x.jpg` wherever they named a
picture `x.svg` of the delivery folder. The SVG files stay beside them (pages that name a
picture in their own code still find it). Made with FFmpeg (its librsvg decoder) into a folder
of the build, and only again when the seed is newer than the copy.

    raster_seed.py SEED OUT
"""

import os
import re
import shutil
import subprocess
import sys

QUALITY = "3"  # FFmpeg's JPEG scale, 2 (best) to 31: a cover as a catalogue would serve it
STAMP = ".made"


def newest(folder):
    return max((os.stat(os.path.join(d, n)).st_mtime for d, _, names in os.walk(folder)
                for n in names), default=0)


def to_jpeg(svg, jpeg):
    # At the SVG's own width and height; the seed's pictures are opaque, so nothing is lost.
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", svg,
                    "-frames:v", "1", "-q:v", QUALITY, jpeg], check=True, timeout=60)


def make(seed, out):
    """Makes the copy in `out` unless it is up to date; returns `out`."""
    stamp = os.path.join(out, STAMP)
    if os.path.exists(stamp) and os.stat(stamp).st_mtime >= newest(seed):
        return out
    shutil.rmtree(out, ignore_errors=True)
    shutil.copytree(seed, out)
    cdn = os.path.join(out, "cdn")
    pictures = set()
    for folder, _, names in os.walk(cdn):
        for name in names:
            if name.endswith(".svg"):
                svg = os.path.join(folder, name)
                to_jpeg(svg, svg[:-4] + ".jpg")
                pictures.add(os.path.relpath(svg, cdn))
    # Only the names of pictures the delivery host holds: a file name in a team's storage
    # listing that merely ends in .svg stays as it is.
    named = re.compile(r'"([^"]+)\.svg"')
    for name in os.listdir(out):
        if not name.endswith(".json"):
            continue
        path = os.path.join(out, name)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        text = named.sub(lambda m: f'"{m[1]}.jpg"' if m[1] + ".svg" in pictures else m[0], text)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    with open(stamp, "w"):
        pass
    return out


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    print(make(sys.argv[1], sys.argv[2]))

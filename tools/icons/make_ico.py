#!/usr/bin/env python3
"""Builds icons/icon.ico, the Windows application icon, from icons/icon.png: six images of
16, 24, 32, 48, 64 and 256 pixels, 32 bits per pixel, each stored as PNG. FFmpeg scales.

    python3 tools/icons/make_ico.py [icons/icon.png] [icons/icon.ico]
"""
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

SIZES = (16, 24, 32, 48, 64, 256)


def scaled_png(source: Path, size: int, work: Path) -> bytes:
    out = work / f"{size}.png"
    subprocess.run(
        ["ffmpeg", "-v", "error", "-y", "-i", str(source), "-vf",
         f"scale={size}:{size}:flags=lanczos", "-pix_fmt", "rgba", "-frames:v", "1", str(out)],
        check=True)
    return out.read_bytes()


def ico(images: list[tuple[int, bytes]]) -> bytes:
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for size, png in images:
        side = 0 if size >= 256 else size  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(png), offset + len(data))
        data += png
    return head + entries + data


def main() -> None:
    source = Path(sys.argv[1] if len(sys.argv) > 1 else "icons/icon.png")
    target = Path(sys.argv[2] if len(sys.argv) > 2 else "icons/icon.ico")
    with tempfile.TemporaryDirectory() as work:
        images = [(s, scaled_png(source, s, Path(work))) for s in SIZES]
    target.write_bytes(ico(images))


if __name__ == "__main__":
    main()

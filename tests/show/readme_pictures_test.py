#!/usr/bin/env python3
"""README's pictures are made again from the build: the script writes every picture it names,
each a PNG of the size it states, and README shows each one from docs/, where it is committed.
The pixels are not compared: they change with every change of the show or the studio.

usage: readme_pictures_test.py BUILD_DIR
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SCRIPT = os.path.join(SOURCE, "show", "readme_pictures.py")
sys.path.insert(0, os.path.dirname(SCRIPT))
import readme_pictures  # noqa: E402  (its table of pictures and their sizes)


def png_size(path):
    """(width, height) from a PNG file's header, or None when it is not a PNG."""
    with open(path, "rb") as f:
        head = f.read(24)
    if len(head) < 24 or head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def main():
    out = tempfile.mkdtemp(prefix="readme-pictures-test-")
    failures = []
    try:
        env = dict(os.environ)
        # A server of its own: the script moves the pointer and looks the studio's window up.
        env.pop("DISPLAY", None)
        done = subprocess.run([sys.executable, SCRIPT, sys.argv[1], out], env=env, capture_output=True, text=True)
        if done.returncode != 0:
            failures.append(f"the script failed ({done.returncode}):\n{done.stdout}{done.stderr}")
        with open(os.path.join(SOURCE, "README.md")) as f:
            readme = f.read()
        for name, size in readme_pictures.PICTURES.items():
            path = os.path.join(out, name)
            if not os.path.exists(path):
                failures.append(f"{name}: not written")
            elif png_size(path) != size:
                failures.append(f"{name}: {png_size(path)}, not a PNG of {size}")
            committed = os.path.join(SOURCE, "docs", name)
            if not os.path.exists(committed):
                failures.append(f"docs/{name}: not committed")
            if f"](docs/{name})" not in readme:
                failures.append(f"README does not show docs/{name}")
    finally:
        shutil.rmtree(out, ignore_errors=True)
    for failure in failures:
        print(f"FAIL {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

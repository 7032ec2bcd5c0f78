#!/usr/bin/env python3
"""End to end: the show program in its own X server shows the caption that its
"textindex" track chooses, at the bottom or in the centre of the screen; in a show folder
(PLANETSHOW_SHOW) whose script tells captions of its own, the folder's caption where the
script places it, and a character the caption fonts lack said on standard error.

usage: caption_e2e.py CASE PROGRAM
  CASE is one of: bottom, centre, none, own
"""

import collections
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xvfb import start_xvfb  # noqa: E402

WIDTH, HEIGHT = 1280, 720
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
# How long the show may take to present frames with the caption (software rendering of the
# full-screen passes on a shared machine).
APPEAR_TIMEOUT = 60.0

# Track value, and the row the white copies should centre on (None: no caption at all).
# Index 19 is "no extra charge!", bottom placement: black at (640, 670), white at
# (638, 664) and (638, 668). Index 24 is centred: black at (640, 360), white at (638, 354)
# and (638, 358).
CASES = {
    "bottom": (19.0, 666),
    "centre": (24.0, 356),
    "none": (0.0, None),
    # Index 1 is at the bottom in the built-in show; the folder's own caption 1 stands in the
    # centre, and holds a character the fonts lack.
    "own": (1.0, 356),
}
OWN_SCRIPT = """[captions]
1   centre  "own caption \u4e2d"
[textindex]
0   1   step
[contrast]
0   1   step
[multiple]
0   1   step
[logocolor]
0   1   step
"""


def write_track(directory, name, keys):
    """Binary track file: int32 count, then per key int32 row, float32 value, uint8
    interpolation, little-endian."""
    with open(os.path.join(directory, "sync_%s.track" % name), "wb") as f:
        f.write(struct.pack("<i", len(keys)))
        for row, value in keys:
            f.write(struct.pack("<ifB", row, value, 0))


def make_show_directory(value, own):
    directory = tempfile.mkdtemp(prefix="planetshow-captions-")
    os.makedirs(os.path.join(directory, "gfx"))
    # The same face for both caption fonts: the white copies then have the black text's
    # shape, offset by (-2, -6) and (-2, -2).
    shutil.copy(FONT, os.path.join(directory, "gfx", "CAMCORDER_INV.ttf"))
    shutil.copy(FONT, os.path.join(directory, "gfx", "CAMCORDER_REG.ttf"))
    if own:
        with open(os.path.join(directory, "show.txt"), "w", encoding="utf-8") as f:
            f.write(OWN_SCRIPT)
    write_track(directory, "textindex", [(0, value)])
    # Post-process gain and contrast at 1 show the composite image as it is.
    write_track(directory, "contrast", [(0, 1.0)])
    write_track(directory, "multiple", [(0, 1.0)])
    # The logo's middle grey (0.5) over the centre shows that frames are being presented.
    write_track(directory, "logocolor", [(0, 1.0)])
    with open(os.path.join(directory, "logo_draft1.obj"), "w") as f:
        f.write("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")
    # A minute of silence as the music, so that no error box holds start-up.
    wav = os.path.join(directory, "silence.wav")
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", wav, "trim", "0", "60"], check=True)
    subprocess.run(["lame", "--quiet", wav, os.path.join(directory, "halcyn-logo.mp3")], check=True)
    os.remove(wav)
    return directory


def screenshot(display, path):
    """The root window as rows of (r, g, b) bytes, and saved as a PNG for looking at."""
    env = dict(os.environ, DISPLAY=display)
    subprocess.run(["import", "-window", "root", path], env=env, check=True, timeout=30)
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
    if len(raw) != WIDTH * HEIGHT * 3:
        raise RuntimeError("unexpected screenshot size")
    return raw


def caption_pixels(raw):
    """White pixels whose black twin lies 2 right and 2 or 6 down: the caption's white copy
    with the black text over it. Returns their (x, y) positions."""
    found = []
    def at(x, y):
        i = (y * WIDTH + x) * 3
        return raw[i], raw[i + 1], raw[i + 2]
    for y in range(0, HEIGHT - 6):
        row = y * WIDTH * 3
        for x in range(0, WIDTH - 2):
            i = row + x * 3
            if raw[i] < 200 or raw[i + 1] < 200 or raw[i + 2] < 200:
                continue
            for dy in (2, 6):
                r, g, b = at(x + 2, y + dy)
                if r < 60 and g < 60 and b < 60:
                    found.append((x, y))
                    break
    return found


def logo_pixels(raw):
    """Mid-grey pixels where the logo's one triangle stands: from the screen centre up to
    25 columns right and 21 rows up."""
    count = 0
    for y in range(HEIGHT // 2 - 24, HEIGHT // 2 + 2):
        for x in range(WIDTH // 2 - 2, WIDTH // 2 + 28):
            i = (y * WIDTH + x) * 3
            if all(100 <= c <= 155 for c in raw[i:i + 3]):
                count += 1
    return count


class Show:
    """The show program running in `directory` on `display`. Its standard output is read and
    dropped (a pipe nobody reads would stall it once full); the last lines of its standard error
    are kept, to be told with its exit status when a check fails."""

    def __init__(self, program, directory, display, folder=False):
        env = dict(os.environ, DISPLAY=display, ALSOFT_DRIVERS="null")
        if folder:
            env["PLANETSHOW_SHOW"] = directory
        self.proc = subprocess.Popen([program], cwd=directory, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.errors = collections.deque(maxlen=40)
        threading.Thread(target=self._drain, args=(self.proc.stdout, None), daemon=True).start()
        self.draining = threading.Thread(target=self._drain, args=(self.proc.stderr, self.errors), daemon=True)
        self.draining.start()

    @staticmethod
    def _drain(stream, kept):
        for line in stream:  # bytes: it may quote a file name that is not UTF-8
            if kept is not None:
                kept.append(line.decode("utf-8", "replace").rstrip())

    def report(self):
        """Its exit status (or that it still runs) and its last lines on standard error, all of
        them once it has ended."""
        status = self.proc.poll()
        if status is not None:
            self.draining.join(timeout=10)
        state = "still running" if status is None else "ended with status %d" % status
        tail = "\n".join("  " + line for line in list(self.errors)) or "  (nothing)"
        return "the show %s; its last lines on standard error:\n%s" % (state, tail)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def main():
    case, program = sys.argv[1], sys.argv[2]
    value, expected_row = CASES[case]
    directory = make_show_directory(value, case == "own")
    server, display = start_xvfb(WIDTH, HEIGHT)
    show = None
    failures = []
    try:
        show = Show(program, directory, display, folder=case == "own")
        shot = os.path.join(directory, "screen.png")
        deadline = time.monotonic() + APPEAR_TIMEOUT
        pixels = []
        shots = 0
        # Wait for frames with a caption (or, with none chosen, for the show to have run a
        # while), then judge the latest screenshot.
        while True:
            time.sleep(2.0)
            if show.proc.poll() is not None:
                failures.append("the show ended while its frames were awaited")
                return 1
            raw = screenshot(display, shot)
            shots += 1
            pixels = caption_pixels(raw)
            if expected_row is not None and len(pixels) >= 100:
                break
            if expected_row is None and shots >= 3 and logo_pixels(raw) >= 100:
                break
            if time.monotonic() > deadline:
                break
        kept = os.environ.get("PLANETSHOW_TEST_OUTPUT")
        if kept:
            shutil.copy(shot, os.path.join(kept, "caption_e2e_%s.png" % case))

        if expected_row is None:
            if logo_pixels(raw) < 100:
                failures.append("the show presented no frame with the logo")
            elif pixels:
                failures.append("%d caption pixels with no caption chosen, first at %s" % (len(pixels), pixels[0]))
            else:
                print("ok: the logo is drawn, no caption pixels")
            return 1 if failures else 0

        if len(pixels) < 100:
            failures.append("only %d caption pixels on screen after %.0f s" % (len(pixels), APPEAR_TIMEOUT))
            return 1
        ys = sorted(y for _, y in pixels)
        xs = sorted(x for x, _ in pixels)
        median_y = ys[len(ys) // 2]
        centre_x = (xs[0] + xs[-1]) / 2.0
        print("caption pixels: %d, rows %d..%d (median %d), columns %d..%d" %
              (len(pixels), ys[0], ys[-1], median_y, xs[0], xs[-1]))
        # One line of 36-pixel text: every caption pixel within 30 rows of the white copies'
        # centre row, and the line centred on the screen's middle column.
        if abs(median_y - expected_row) > 12:
            failures.append("median row %d, expected near %d" % (median_y, expected_row))
        if ys[0] < expected_row - 30 or ys[-1] > expected_row + 30:
            failures.append("rows %d..%d reach beyond %d +- 30" % (ys[0], ys[-1], expected_row))
        if abs(centre_x - 638) > 20:
            failures.append("line centred at column %.0f, expected near 638" % centre_x)
        if case == "own":
            said = [line for line in list(show.errors) if "show.txt:2: caption 1:" in line]
            if len(said) != 1 or "U+4E2D" not in said[0]:
                failures.append("the character the fonts lack was not said once on standard error: %s" %
                                list(show.errors))
        return 1 if failures else 0
    except Exception as error:  # a screenshot that failed, say: the show's state tells why
        failures.append("the check stopped: %s: %s" % (type(error).__name__, error))
        return 1
    finally:
        for failure in failures:
            print("FAIL: " + failure)
        if failures and show is not None:
            print(show.report())
        if show is not None:
            show.stop()
        server.terminate()
        server.wait()
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""How the studio's window keeps up while an author scrubs, against its own rates in the same run:
paused at row 1000 on its exact frame, and playing (the bake on, as an author has it), then
(1) a scrub through standard input, a `seek` every 40 ms two rows on, for four seconds; (2) a
drag of the playhead with the pointer along the ruler; (3) a drag of a selected mark along its
track row; (4) `keys move 1` every 40 ms, one edit a step. For each: the frames the window
presented a second (counted by its `frames` in the status, over the stretch) as a share of the
playing rate, how long a `status` sent every 250 ms meanwhile took to be answered, and for the
scrub how long after its last seek the exact frame of its last row came.
One JSON object a line on standard output; progress on standard error.

usage: scrub.py STUDIO DATA_DIR SCRIPT [WxH [STUDIO_OPTION...]]
"""

import os
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from studio_client import Bench, Studio, report, progress  # noqa: E402

LONG = 3600.0
STEP = 0.040  # seconds between two steps of a scrub or a drag
SECONDS = 4.0  # how long each goes on
ASK_EVERY = 0.25  # seconds between two status commands meanwhile


class Driven:
    """The studio, its commands sent from more than one thread at once."""

    def __init__(self, studio):
        self.studio = studio
        self.lock = threading.Lock()

    def send(self, command):
        with self.lock:
            return self.studio.send(command)

    def status(self):
        sent = time.monotonic()
        answer = self.studio.answer(self.send("status"), "status", timeout=LONG)
        return answer, (time.monotonic() - sent) * 1000.0


def measure(driven, steps, what, playing_fps=None):
    """Runs `steps(i)` every STEP seconds for SECONDS while a status is asked for every
    ASK_EVERY seconds: the window's frames presented a second over the stretch (from its frame
    count) and the status answers' delays."""
    delays = []
    stop = threading.Event()

    def ask():
        while not stop.is_set():
            began = time.monotonic()
            _, delay = driven.status()
            delays.append(delay)
            stop.wait(max(0.0, ASK_EVERY - (time.monotonic() - began)))

    first, _ = driven.status()
    began = time.monotonic()
    asker = threading.Thread(target=ask)
    asker.start()
    i = 0
    while time.monotonic() - began < SECONDS:
        steps(i)
        i += 1
        time.sleep(max(0.0, began + i * STEP - time.monotonic()))
    stop.set()
    asker.join()
    last, _ = driven.status()
    seconds = time.monotonic() - began
    fps = (last["frames"] - first["frames"]) / seconds
    fields = dict(what=what, seconds=round(seconds, 2), steps=i, frames=last["frames"] - first["frames"],
                  drawn=last.get("drawn", 0) - first.get("drawn", 0), fps=round(fps, 1), answers=len(delays),
                  answer_ms_median=round(statistics.median(delays), 1) if delays else None,
                  answer_ms_most=round(max(delays), 1) if delays else None)
    if playing_fps:
        fields["share_of_playing"] = round(fps / playing_fps, 3)
    report(**fields)
    return fields


def rate(driven, what):
    """The window's frames a second over SECONDS, doing nothing meanwhile."""
    return measure(driven, lambda i: None, what)


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    studio_path, data, source_script = sys.argv[1:4]
    size = tuple(int(v) for v in (sys.argv[4] if len(sys.argv) > 4 else "1280x720").split("x"))
    options = sys.argv[5:]
    session = Bench("planetshow-scrub-", source_script, max(size[0], 1280), max(size[1], 720))
    scratch, env, script = session.scratch, session.env, session.script

    def xdotool(*args):
        subprocess.run(["xdotool", *map(str, args)], env=env, check=True, capture_output=True, timeout=30)

    try:
        report(what="size", width=size[0], height=size[1], cores=os.cpu_count(),
               usable_cores=len(os.sched_getaffinity(0)), load=os.getloadavg())
        s = Studio(studio_path, env, ["--data", data, "--script", script, "--bake", "on"] + options, scratch, size)
        driven = Driven(s)
        s.ask("pause", "status")
        window = subprocess.run(["xdotool", "search", "--sync", "--name", "planetshow studio"], env=env,
                                capture_output=True, text=True, timeout=30).stdout.split()[0]
        xdotool("windowmove", "--sync", window, 0, 0)
        progress("paused at 1000 on its exact frame")
        s.answer(s.send("seek 1000"), "warmed", lambda e: e.get("exact"), timeout=LONG)
        paused = rate(driven, "paused on the exact frame")
        progress("playing")
        s.ask("play", "status")
        playing = rate(driven, "playing, bake on")
        s.ask("pause", "status")
        s.answer(s.send("seek 1000"), "warmed", lambda e: e.get("exact"), timeout=LONG)
        base = playing["fps"]
        report(what="paused against playing", share=round(paused["fps"] / base, 3) if base else None)

        progress("scrub: a seek every 40 ms, two rows on")
        sent = []
        measure(driven, lambda i: sent.append((driven.send(f"seek {1000 + 2 * (i + 1)}"), time.monotonic())),
                "scrub by seek commands", base)
        last, at = sent[-1]
        warmed = s.answer(last, "warmed", lambda e: e.get("exact"), timeout=LONG)
        report(what="scrub's last row exact", row=warmed["row"], ms_after_last_seek=round((time.monotonic() - at) *
                                                                                        1000.0, 1),
               studio_ms=warmed["ms"])

        progress("drag of the playhead along the ruler")
        timeline = s.status()["timeline"]
        left, top, width, height = timeline["ruler"]
        y = top + height // 2
        x0 = left + int(width * 0.25)
        xdotool("mousemove", "--window", window, x0, y)
        xdotool("mousedown", 1)
        measure(driven, lambda i: xdotool("mousemove", "--window", window, x0 + i + 1, y), "drag of the playhead", base)
        xdotool("mouseup", 1)
        s.until(lambda st: not st["warming"], "the drag's warm-up", timeout=LONG)

        progress("drag of a selected mark")
        # cam.rot's key at 1361, selected, its mark dragged along its row.
        s.ask("select cam.rot 1361 1361", "selected")
        timeline = s.status()["timeline"]
        index = 0  # cam.rot's row is the first of the track rows
        rows = timeline["rows"]
        row_y = rows[1] + (index - timeline["firstTrack"]) * timeline["rowHeight"] + timeline["rowHeight"] // 2
        lanes = timeline["lanes"]
        mark_x = lanes[0] + round((1361 - timeline["from"]) * lanes[2] / (timeline["to"] - timeline["from"]))
        xdotool("mousemove", "--window", window, mark_x, row_y)
        xdotool("mousedown", 1)
        measure(driven, lambda i: xdotool("mousemove", "--window", window, mark_x + (i + 1) // 2, row_y),
                "drag of a selected mark", base)
        pressed = s.mark()
        xdotool("mouseup", 1)
        moved = s.wait_for("edited", after=pressed, timeout=LONG)
        report(what="the mark's drag let go", edit=moved["what"], rows=moved.get("count"))

        progress("keys move 1 every 40 ms: one edit a step")
        measure(driven, lambda i: driven.send("keys move 1"), "keys moved a row every step", base)
        s.quit()
    finally:
        session.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())

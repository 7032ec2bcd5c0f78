#!/usr/bin/env python3
"""How the studio's window answers while its bake draws, against the bake off at the same row, in
one run: paused at row 1800 on its exact frame, the window's frames a second and how long a
`status` command takes to be answered, (1) with the bake off, (2) while the re-bake of an edit
before the row draws, until the edit's exact frame comes, (3) while the bake goes on over the
rest of the show after it, and (4) playing, with the bake off and on. Then, on an empty cache
again, the time to bake the whole show paused at 1800.
One JSON object a line on standard output; progress on standard error.

usage: responsiveness.py STUDIO DATA_DIR SCRIPT [WxH [STUDIO_OPTION...]]
"""

import os
import shutil
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from studio_client import Bench, Studio, report, progress  # noqa: E402

LONG = 3600.0
ASK_EVERY = 0.1  # seconds between two status commands


def poll(studio, until, least=0.0, most=LONG):
    """Sends `status` every ASK_EVERY seconds until `until()` holds (and at least `least`
    seconds have passed); gives the answers' delays in milliseconds and the window's frames a
    second that the answers tell."""
    delays, rates = [], []
    began = time.monotonic()
    while time.monotonic() - began < most:
        if time.monotonic() - began >= least and until():
            break
        sent = time.monotonic()
        status = studio.answer(studio.send("status"), "status", timeout=LONG)
        delays.append((time.monotonic() - sent) * 1000.0)
        # The first answers count frames from before the stretch measured.
        if time.monotonic() - began >= 1.0:
            rates.append(status["fps"])
        time.sleep(max(0.0, ASK_EVERY - (time.monotonic() - sent)))
    return delays, rates, time.monotonic() - began


def summary(what, delays, rates, seconds, base=None):
    fields = dict(what=what, seconds=round(seconds, 1), answers=len(delays),
                  answer_ms_median=round(statistics.median(delays), 1) if delays else None,
                  answer_ms_most=round(max(delays), 1) if delays else None,
                  fps_median=statistics.median(rates) if rates else None)
    if base and rates and base["fps_median"]:
        fields["fps_share_of_bake_off"] = round(statistics.median(rates) / base["fps_median"], 3)
    report(**fields)
    return fields


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    studio_path, data, source_script = sys.argv[1:4]
    size = tuple(int(v) for v in (sys.argv[4] if len(sys.argv) > 4 else "1280x720").split("x"))
    options = sys.argv[5:]
    session = Bench("planetshow-responsiveness-", source_script, max(size[0], 1280), max(size[1], 720), cache=False)
    scratch, env, script = session.scratch, session.env, session.script

    def studio(cache):
        env["XDG_CACHE_HOME"] = os.path.join(scratch, cache)
        s = Studio(studio_path, env, ["--data", data, "--script", script, "--bake", "on"] + options, scratch, size)
        s.ask("pause", "status")
        return s

    def baked_done(s, after):
        return any(e["event"] == "baked" and e["done"] for e in s.events[after:])

    try:
        report(what="size", width=size[0], height=size[1], cores=os.cpu_count(),
               usable_cores=len(os.sched_getaffinity(0)))
        progress("paused at 1800 on its exact frame")
        s = studio("cache")
        s.answer(s.send("seek 1800"), "warmed", lambda e: e.get("exact"), timeout=LONG)
        s.ask("bake off", "status")
        off = summary("paused, bake off", *poll(s, lambda: True, least=4.0))

        progress("an edit before the row: its re-bake")
        s.ask("bake on", "status")
        request = s.send("key set cam.rot 1361 2.0 smooth")
        exact = lambda: any(e.get("id") == request and e["event"] == "warmed" and e.get("exact") for e in s.events)
        summary("paused, the edit's re-bake drawing, until its exact frame", *poll(s, exact), base=off)
        mark = s.mark()
        summary("paused, the bake going on after the exact frame", *poll(s, lambda: baked_done(s, mark), most=20.0),
                base=off)

        progress("playing")
        s.ask("bake off", "status")
        s.ask("play", "status")
        play_off = summary("playing, bake off", *poll(s, lambda: True, least=4.0))
        s.ask("pause", "status")
        s.ask("key set cam.rot 1361 2.5 smooth", "edited")
        s.ask("bake on", "status")
        s.ask("play", "status")
        summary("playing, bake on (re-baking an edit)", *poll(s, lambda: True, least=4.0), base=play_off)
        s.quit()

        progress("the whole show baked on an empty cache, paused at 1800")
        shutil.copy(source_script, script)
        began = time.monotonic()
        s = studio("cold")
        mark = s.mark()
        s.ask("seek 1800", "seeked")
        s.until(lambda status: baked_done(s, mark), "the whole bake", timeout=LONG)
        report(what="whole show baked, paused at 1800, empty cache", seconds=round(time.monotonic() - began, 1))
        s.quit()
    finally:
        session.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The studio's render against the capture tool, in one run: paused at row 1800 with the bake
off (idle), the window's frames a second and how long a `status` takes to be answered, (1)
without a render and (2) while `render PATH FROM TO` runs; then the time of that render against
the capture tool's own run (its --jobs default) over the same rows, at its own priority and at
the render's (nice 19): on a machine others load, a lower priority alone slows a run. The history cache is filled
for the rows first by a capture that is not timed, so both timed runs start from its checkpoints.
One JSON object a line on standard output; progress on standard error.

usage: render_speed.py STUDIO CAPTURE DATA_DIR SCRIPT [WxH [FROM TO]]
"""

import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from studio_client import Bench, Studio, report, progress  # noqa: E402

LONG = 3600.0
ASK_EVERY = 0.1  # seconds between two status commands


def poll(studio, until, least=0.0):
    """Sends `status` every ASK_EVERY seconds until `until()` holds (and at least `least`
    seconds have passed): the answers' delays in milliseconds and the frames a second they tell."""
    delays, rates = [], []
    began = time.monotonic()
    while not (time.monotonic() - began >= least and until()):
        sent = time.monotonic()
        status = studio.answer(studio.send("status"), "status", timeout=LONG)
        delays.append((time.monotonic() - sent) * 1000.0)
        if time.monotonic() - began >= 1.0:
            rates.append(status["fps"])
        time.sleep(max(0.0, ASK_EVERY - (time.monotonic() - sent)))
    return delays, rates


def summary(what, delays, rates, base=None):
    fields = dict(what=what, answers=len(delays), answer_ms_median=round(statistics.median(delays), 1),
                  answer_ms_most=round(max(delays), 1), fps_median=statistics.median(rates) if rates else None)
    if base and rates and base["fps_median"]:
        fields["fps_share_of_no_render"] = round(statistics.median(rates) / base["fps_median"], 3)
    report(**fields)
    return fields


def main():
    if len(sys.argv) < 5:
        print(__doc__, file=sys.stderr)
        return 2
    studio_path, capture, data, source_script = sys.argv[1:5]
    size = tuple(int(v) for v in (sys.argv[5] if len(sys.argv) > 5 else "1280x720").split("x"))
    first, last = sys.argv[6:8] if len(sys.argv) > 7 else ("889", "1289")
    session = Bench("planetshow-render-speed-", source_script, max(size[0], 1280), max(size[1], 720))
    scratch, env, script = session.scratch, session.env, session.script
    captured = [capture, "--data", data, "--script", script, "--size", f"{size[0]}x{size[1]}", "--fps", "60",
                "--from", first, "--to", last]
    try:
        report(what="size", width=size[0], height=size[1], rows=[float(first), float(last)],
               cores=os.cpu_count(), usable_cores=len(os.sched_getaffinity(0)))
        progress("filling the history cache for the rows")
        subprocess.run(captured + ["--out", os.path.join(scratch, "fill.mp4")], env=env, check=True,
                       capture_output=True)

        progress("paused at 1800, the bake off")
        s = Studio(studio_path, env, ["--data", data, "--script", script, "--bake", "off"], scratch, size)
        s.ask("pause", "status")
        s.answer(s.send("seek 1800"), "warmed", timeout=LONG)
        alone = summary("paused, no render", *poll(s, lambda: True, least=5.0))

        progress("paused, rendering")
        video = os.path.join(scratch, "studio.mp4")
        request = s.send(f"render {video} {first} {last}")
        ended = lambda: any(e.get("id") == request and e["event"] in ("rendered", "error") for e in s.events)
        summary("paused, rendering", *poll(s, ended), base=alone)
        rendered = s.answer(request, "rendered", timeout=LONG)
        s.quit()

        progress("the capture tool over the same rows")
        began = time.monotonic()
        subprocess.run(captured + ["--out", os.path.join(scratch, "capture.mp4")], env=env, check=True,
                       capture_output=True)
        capture_ms = (time.monotonic() - began) * 1000.0
        began = time.monotonic()
        subprocess.run(["nice", "-n", "19"] + captured + ["--out", os.path.join(scratch, "nice.mp4")], env=env,
                       check=True, capture_output=True)
        nice_ms = (time.monotonic() - began) * 1000.0
        same = open(video, "rb").read() == open(os.path.join(scratch, "capture.mp4"), "rb").read()
        report(what="render against the capture tool", render_ms=rendered["ms"], capture_ms=round(capture_ms, 1),
               ratio=round(rendered["ms"] / capture_ms, 3), capture_nice19_ms=round(nice_ms, 1),
               ratio_to_nice19=round(rendered["ms"] / nice_ms, 3), frames=rendered["frames"], same_bytes=same)
    finally:
        session.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())

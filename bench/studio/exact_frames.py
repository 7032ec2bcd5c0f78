#!/usr/bin/env python3
"""How long an author waits for exact frames in the studio, paused, at 640 x 360, with the
history cache: a cold start, a jump the bake must reach, edits of tracks the history reads and
does not read, their undos, an edit before the feedback clear, the studio started again, and a
new studio after a capture of the whole show. Each wait runs from the command to the `warmed`
event with `exact` true. Beside them, the paused bake's frames a second over rows 1700 to 1800
against bench_studio's history frames a second over the same rows, measured in the same run,
and the share of the bake's time spent drawing history frames (a ratio that the machine's
load does not bend).
One JSON object a line on standard output; progress on standard error.

usage: exact_frames.py STUDIO CAPTURE BENCH_STUDIO DATA_DIR SCRIPT
"""

import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from studio_client import Bench, Studio, report, progress  # noqa: E402

SIZE = (int(os.environ.get("EXACT_FRAMES_WIDTH", 640)), int(os.environ.get("EXACT_FRAMES_HEIGHT", 360)))
LONG = 3600.0


def wait_exact(studio, command):
    """Seconds from the command to its exact frame, the history frames drawn on the way and the
    earliest row among them."""
    began = time.monotonic()
    request = studio.send(command)
    warmed = studio.answer(request, "warmed", lambda e: e.get("exact"), timeout=LONG)
    return dict(seconds=round(time.monotonic() - began, 2), history_frames=warmed["historyFrames"],
                first_drawn_row=warmed["firstDrawnRow"])


def cache_bytes(folder):
    total, files = 0, 0
    for name in os.listdir(folder):
        total += os.path.getsize(os.path.join(folder, name))
        files += 1
    return total, files


def main():
    if len(sys.argv) != 6:
        print(__doc__, file=sys.stderr)
        return 2
    studio_path, capture, bench, data, source_script = sys.argv[1:]
    session = Bench("planetshow-exact-frames-", source_script)
    scratch, env, script = session.scratch, session.env, session.script

    def studio(cache_env=env):
        s = Studio(studio_path, cache_env, ["--data", data, "--script", script, "--bake", "on"], scratch, SIZE)
        s.ask("pause", "status")
        return s

    try:
        progress("bench_studio: history frames over rows 1700 to 1800")
        result = os.path.join(scratch, "bench.json")
        subprocess.run([bench, "--data", data, "--benchmark_filter=BakeAgainstCapture",
                        f"--benchmark_out={result}", "--benchmark_out_format=json"], env=env, capture_output=True,
                       check=True)
        with open(result) as f:
            counters = json.load(f)["benchmarks"][0]
        history_fps = counters["history_fps"]
        report(what="benchmark", history_fps=round(history_fps, 1), bake_fps=round(counters["bake_fps"], 1),
               capture_fps=round(counters["capture_fps"], 1),
               cached_checkpoint_bytes=round(counters["cached_checkpoint_bytes"]),
               checkpoint_bytes=round(counters["checkpoint_bytes"]))

        progress("a new studio on an empty cache")
        s = studio()
        report(what="cold start, seek 300", **wait_exact(s, "seek 300"))
        mark = s.mark()
        report(what="then seek 1800 (the bake goes on from 300)", **wait_exact(s, "seek 1800"))
        baked = [e for e in s.events[mark:] if e["event"] == "baked"]
        rates = [e["fps"] for e in baked if 1700 <= e["to"] <= 1800]
        if rates:
            bake_fps = sum(rates) / len(rates)
            report(what="paused bake, rows 1700 to 1800", bake_fps=round(bake_fps, 1),
                   history_fps=round(history_fps, 1), ratio=round(bake_fps / history_fps, 3))
        # The share of the bake's time spent drawing history frames: its rate over the rate of
        # history frames drawn alone at the same moment, whatever else loads the machine.
        shares = [e["drawing"] for e in baked]
        report(what="paused bake, share of its time drawing history frames, rows 300 to 1800",
               mean=round(sum(shares) / len(shares), 3), least=min(shares))
        report(what="seek 2016", **wait_exact(s, "seek 2016"))
        report(what="key set cam.rot 2016 7.5 smooth", **wait_exact(s, "key set cam.rot 2016 7.5 smooth"))
        report(what="its undo", **wait_exact(s, "undo"))
        for edit in ("picalpha 2010 0.3 step", "contrast 2010 0.5 linear", "logox 2010 0.5 linear"):
            report(what=f"key set {edit}", **wait_exact(s, f"key set {edit}"))
            report(what="its undo", **wait_exact(s, "undo"))
        report(what="seek 3000", **wait_exact(s, "seek 3000"))
        found = s.status()["found"]
        waited = wait_exact(s, "key set zoomx 430 2.5 linear")
        status = s.status()
        report(what="key set zoomx 430 2.5 linear, paused at 3000", **waited,
               found_after_the_edit=status["found"] - found, baked=status["baked"])
        s.ask("undo", "edited")
        s.quit()
        total, files = cache_bytes(os.path.join(scratch, "cache", "planetshow", "history"))
        report(what="cache after the first studio", bytes=total, files=files, per_file=round(total / files))

        for row in (1800, 3700):
            progress(f"a new studio on an empty cache, seek {row}")
            cold = dict(env, XDG_CACHE_HOME=os.path.join(scratch, f"cold-{row}"))
            s = studio(cold)
            report(what=f"cold start, seek {row}", **wait_exact(s, f"seek {row}"))
            s.quit()

        progress("the studio started again on the same cache")
        s = studio()
        report(what="started again, seek 1800", **wait_exact(s, "seek 1800"))
        s.quit()

        progress("a capture of the whole show, then a new studio on its cache")
        after_capture = dict(env, XDG_CACHE_HOME=os.path.join(scratch, "capture-cache"))
        began = time.monotonic()
        subprocess.run([capture, "--data", data, "--size", f"{SIZE[0]}x{SIZE[1]}", "--fps", "60", "--from", "0",
                        "--to", "3800", "--out", os.path.join(scratch, "frames"), "--last-only"],
                       env=after_capture, check=True, capture_output=True)
        report(what="capture --from 0 --to 3800 --size 640x360 --fps 60", seconds=round(time.monotonic() - began))
        total, files = cache_bytes(os.path.join(scratch, "capture-cache", "planetshow", "history"))
        report(what="cache after the capture: the whole render", bytes=total, files=files,
               per_file=round(total / files))
        shutil.copy(source_script, script)
        s = studio(after_capture)
        for row in (1800, 2500, 3700):
            report(what=f"after the capture, seek {row}", **wait_exact(s, f"seek {row}"))
        s.quit()
    finally:
        session.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""A long session of the studio driven by a seeded random author through standard input: seeks,
play and pause, key edits and selection edits (moves, values, interpolation, deletes, pastes),
rows inserted and removed, undo and redo, the bake off and on, with three bake threads at
320 x 180 by default. Every command waits for its answer (by request id), so nothing is lost or
left queued. The studio's resident memory (VmRSS) is written once every REPORT_EVERY seconds,
with the checkpoints the bake holds, and at the end how it moved after the first minute and how
much the memory less those checkpoints grew over the second half of the run: memory that is
bounded stays flat once the checkpoints have filled their bound.
One JSON object a line on standard output; progress on standard error.

usage: soak.py STUDIO DATA_DIR SCRIPT [--minutes M] [--seed S] [--size WxH] [STUDIO_OPTION...]
"""

import argparse
import os
import random
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from studio_client import Bench, Studio, report  # noqa: E402

REPORT_EVERY = 30.0  # seconds
LONG = 600.0  # the bound of a wait for one answer
THINK = 0.06  # seconds between two commands, on average
SHOW_ROWS = 4000
# Tracks the history reads (an edit re-bakes) and some it does not.
TRACKS = ["cam.rot", "cam.dist", "zoomx", "warpfactor", "waves", "contrast", "multiple", "picalpha"]
INTERPOLATIONS = ["step", "linear", "smooth", "ramp"]


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class Author:
    """Picks the next command; `rng` is the only source of chance, so a seed replays a session."""

    def __init__(self, rng):
        self.rng = rng
        self.row = 1000
        self.playing = False
        self.bake = True

    def next(self):
        rng = self.rng
        pick = rng.random()
        if pick < 0.25:
            # A scrub or a jump.
            self.row = max(0, min(SHOW_ROWS, self.row + rng.choice([2, 2, 4, -2, 32, -32, rng.randint(-800, 800)])))
            return f"seek {self.row}", "seeked"
        if pick < 0.30:
            self.playing = not self.playing
            return ("play" if self.playing else "pause"), "status"
        if pick < 0.50:
            track = rng.choice(TRACKS)
            value = round(rng.uniform(-2.0, 4.0), 3)
            return f"key set {track} {rng.randint(0, SHOW_ROWS)} {value} {rng.choice(INTERPOLATIONS)}", "edited|error"
        if pick < 0.58:
            tracks = ",".join(rng.sample(TRACKS, rng.randint(1, 3)))
            start = rng.randint(0, SHOW_ROWS - 200)
            return f"select {tracks} {start} {start + rng.randint(16, 400)}", "selected"
        if pick < 0.70:
            edit = rng.choice([f"keys move {rng.choice([-8, -1, 1, 8, 32])}", f"keys add {rng.choice([-0.5, 0.25])}",
                               f"keys scale {rng.choice([0.5, 1.5])}", f"keys interpolation {rng.choice(INTERPOLATIONS)}",
                               "keys copy", f"keys paste {rng.randint(0, SHOW_ROWS)}", "keys delete"])
            return edit, "edited|error|selected"
        if pick < 0.74:
            return f"rows {rng.choice(['insert', 'remove'])} {rng.randint(0, SHOW_ROWS)} {rng.choice([1, 8])}", \
                "edited|error"
        if pick < 0.90:
            return rng.choice(["undo", "undo", "redo"]), "edited|error"
        if pick < 0.93:
            self.bake = not self.bake
            return f"bake {'on' if self.bake else 'off'}", "status"
        return "status", "status"


def main():
    parser = argparse.ArgumentParser(description="A long random session of the studio, its memory watched.")
    parser.add_argument("studio")
    parser.add_argument("data")
    parser.add_argument("script")
    parser.add_argument("--minutes", type=float, default=12.0)
    parser.add_argument("--seed", type=int, default=51)
    parser.add_argument("--size", default="320x180")
    args, studio_options = parser.parse_known_args()
    size = tuple(int(v) for v in args.size.split("x"))
    options = studio_options or ["--bake-threads", "3"]

    session = Bench("planetshow-soak-", args.script, max(size[0], 640), max(size[1], 360))
    scratch, env, script = session.scratch, session.env, session.script
    rng = random.Random(args.seed)
    author = Author(rng)
    try:
        studio = Studio(args.studio, env, ["--data", args.data, "--script", script, "--bake", "on"] + options,
                        scratch, size)
        studio.ask("pause", "status")
        pid = studio.proc.pid
        report(what="start", seed=args.seed, minutes=args.minutes, width=size[0], height=size[1], options=options,
               cores=os.cpu_count(), usable_cores=len(os.sched_getaffinity(0)), rss_mib=round(rss_kib(pid) / 1024, 1))
        began = time.monotonic()
        next_report = began + REPORT_EVERY
        samples = []
        operations = 0
        seen = 0
        held = None  # the checkpoints the bake holds in memory, MiB, as its last `baked` event said
        while time.monotonic() - began < args.minutes * 60.0:
            command, names = author.next()
            # The harness keeps every event: the soak drops those before the command (none of
            # them is waited for any more), so that its own memory does not grow.
            with studio.changed:
                for event in studio.events[seen:]:
                    if event["event"] == "baked":
                        held = event["mib"]
                seen = len(studio.events)
                if len(studio.events) > 20000:
                    del studio.events[:len(studio.events) - 100]
                    seen = len(studio.events)
                after = len(studio.events)
            request = studio.send(command)
            _answer(studio, request, names.split("|"), after)
            # Now and then the author looks at the frame: the warm-up, and with the bake on the
            # exact frame, come before the next command (the bake draws only then).
            if command.startswith("seek") and rng.random() < 0.1:
                _answer(studio, request, ["warmed"], after)
            operations += 1
            # An author's pace: some tens of milliseconds between two commands.
            time.sleep(min(0.5, rng.expovariate(1.0 / THINK)))
            if time.monotonic() >= next_report:
                minutes = (time.monotonic() - began) / 60.0
                rss = rss_kib(pid) / 1024
                undo = _answer(studio, studio.send("status"), ["status"], len(studio.events))["undo"]
                samples.append((minutes, rss, held, undo["bytes"] / 1048576))
                report(what="rss", minutes=round(minutes, 2), operations=operations, rss_mib=round(rss, 1),
                       held_mib=held, undo_steps=undo["steps"], undo_mib=round(undo["bytes"] / 1048576, 2))
                next_report += REPORT_EVERY
        status = studio.status()
        later = [s for s in samples if s[0] >= 1.0]
        slope = None
        if len(later) >= 2:
            mean_t = sum(t for t, *_ in later) / len(later)
            mean_r = sum(r for _, r, *_ in later) / len(later)
            slope = sum((t - mean_t) * (r - mean_r) for t, r, *_ in later) / sum((t - mean_t) ** 2 for t, *_ in later)
        # The memory less the checkpoints held, from the sample at half the run to the last.
        halfway = [s for s in samples if s[0] >= args.minutes / 2.0 and s[2] is not None]
        growth = None
        growth_less_undo = None
        if len(halfway) >= 2:
            growth = (halfway[-1][1] - halfway[-1][2]) - (halfway[0][1] - halfway[0][2])
            # Less the edits undo keeps too: within their bound, they grow with the script.
            growth_less_undo = growth - (halfway[-1][3] - halfway[0][3])
        report(what="end", operations=operations, minutes=round((time.monotonic() - began) / 60.0, 2),
               rss_mib_after_first_minute=round(later[0][1], 1) if later else None,
               rss_mib_last=round(samples[-1][1], 1) if samples else None,
               rss_mib_most=round(max(r for _, r, *_ in later), 1) if later else None,
               mib_per_minute_after_first=round(slope, 2) if slope is not None else None,
               less_held_mib_growth_second_half=round(growth, 1) if growth is not None else None,
               less_held_and_undo_mib_growth_second_half=round(growth_less_undo, 1)
               if growth_less_undo is not None else None,
               errors=status["errors"])
        studio.quit()
    finally:
        session.close()
    return 0


def _answer(studio, request, names, after):
    """The first event after the mark `after` answering `request` whose name is one of `names`."""
    deadline = time.monotonic() + LONG
    with studio.changed:
        while True:
            for event in studio.events[after:]:
                if event.get("id") == request and event["event"] in names:
                    return event
            if studio.ended:
                raise RuntimeError(f"the studio ended; its last lines:\n{studio.error_tail()}")
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError(f"no answer to #{request} within {LONG} s")
            studio.changed.wait(left)


if __name__ == "__main__":
    sys.exit(main())

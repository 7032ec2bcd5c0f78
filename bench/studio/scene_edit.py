#!/usr/bin/env python3
"""An edit of a scene window in the studio against the capture tool, in one run: the studio
paused at the show's size (default 1280 x 720) with the bake on, on the default show's script,
until the exact frame of the paused row is shown and the bake has passed it; then an edit of a
clear (paused at row 1000, the clear of 860 to 889 moved to 880 to 909: first changed row 860)
and of the logotype (paused at row 1400, 1200 to 1360 moved to 1216 to 1376: first changed row
1200). For each: the history frames the exact frame after the edit drew (the `warmed` event's
`historyFrames`) against the bound, the rows from the edit's first changed row to the paused row
at the capture's history rate (60 frames a second: 3 frames a row), and against the history
frames the capture tool draws for that frame of the edited show from an empty cache (from the
last clear before it); the studio's frame is checked to be the capture's, byte for byte.
One JSON object a line on standard output; progress on standard error.

usage: scene_edit.py STUDIO CAPTURE DATA_DIR SCRIPT [WxH]
"""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from studio_client import Bench, Studio, report, progress  # noqa: E402

LONG = 3600.0
FPS = 60
ROWS_PER_SECOND = 20.0
SPACING = 16

# (what, paused row, the edit, its first changed row)
EDITS = [
    ("a clear moved", 1000, "clear move 870 880 909", 860),
    ("the logotype moved", 1400, "logotype 1216 1376", 1200),
]


def pixels(env, path):
    return subprocess.run(["convert", path, "-depth", "8", "rgba:-"], env=env, capture_output=True, check=True).stdout


def main():
    if len(sys.argv) < 5:
        print(__doc__, file=sys.stderr)
        return 2
    studio_path, capture, data, source_script = sys.argv[1:5]
    size = tuple(int(v) for v in (sys.argv[5] if len(sys.argv) > 5 else "1280x720").split("x"))
    session = Bench("planetshow-scene-edit-", source_script, max(size[0], 1280), max(size[1], 720))
    scratch, env, script = session.scratch, session.env, session.script
    try:
        report(what="size", width=size[0], height=size[1], cores=os.cpu_count(),
               usable_cores=len(os.sched_getaffinity(0)))
        s = Studio(studio_path, env, ["--data", data, "--script", script, "--bake", "on"], scratch, size)
        s.ask("pause", "status")
        s.ask("hud off", "status")
        s.ask("timeline off", "status")
        for what, row, command, first in EDITS:
            progress(f"paused at {row}, baking to it")
            s.answer(s.send(f"seek {row}"), "warmed", lambda e: e.get("exact"), timeout=LONG)
            frame = round(row * FPS / ROWS_PER_SECOND)
            deadline = time.monotonic() + LONG
            while not any(a <= row <= b for a, b in s.status()["baked"]):
                if time.monotonic() > deadline:
                    raise RuntimeError("the bake did not pass the paused row")
                time.sleep(0.5)
            progress(f"{what}: {command}")
            began = time.monotonic()
            request = s.send(command)
            edited = s.answer(request, "edited", timeout=LONG)
            warmed = s.answer(request, "warmed", lambda e: e.get("exact"), timeout=LONG)
            seconds = time.monotonic() - began
            shot = os.path.join(scratch, f"studio-{row}.png")
            s.ask(f"screenshot {shot}", "screenshot")
            s.ask("save", "saved")

            progress(f"{what}: the capture tool's frame of the edited show, from an empty cache")
            out = os.path.join(scratch, f"capture-{row}")
            captured = subprocess.run(
                [capture, "--data", data, "--script", script, "--size", f"{size[0]}x{size[1]}", "--fps", str(FPS),
                 "--history", "start", "--from", str(row), "--to", str(row), "--out", out, "--last-only"],
                env=dict(env, XDG_CACHE_HOME=os.path.join(scratch, f"capture-cache-{row}")), capture_output=True,
                text=True, check=True)
            drawn = re.search(r"history frames drawn: (\d+)", captured.stdout)
            capture_frames = int(drawn.group(1)) if drawn else None
            same = pixels(env, shot) == pixels(env, os.path.join(out, sorted(os.listdir(out))[-1]))
            bound = (row - first) * FPS / ROWS_PER_SECOND
            report(what=what, command=command, paused_row=row, release_frame=frame, first_changed_row=first,
                   edited_rows=edited.get("rows"), history_frames=warmed["historyFrames"],
                   first_drawn_row=warmed["firstDrawnRow"], bound_frames=bound,
                   share_of_bound=round(warmed["historyFrames"] / bound, 3), capture_history_frames=capture_frames,
                   share_of_capture=round(warmed["historyFrames"] / capture_frames, 3) if capture_frames else None,
                   seconds_to_exact=round(seconds, 2), same_as_capture=same)
        s.quit()
    finally:
        session.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())

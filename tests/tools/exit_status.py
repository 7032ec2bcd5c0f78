#!/usr/bin/env python3
"""The exit statuses of every tool, as a table: --help (usage on standard output, 0), --version
(name and version, 0), a wrong argument (message and usage on standard error, 2), a missing file
(1) and a success (0); for planetshow_capture also the rows at the edge of what can be stepped;
and for every number option NaN, infinity and values outside its range (message and usage on
standard error, 2).

exit_status.py VERSION CAPTURE TRACKTOOL LAUNCHER DATA_DIR STUDIO
The capture cases need an X display; a launcher whose show folder is missing is what it finds
in a build tree (the installed launcher's success is checked with the package)."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


def main():
    # Our lines and those of the programs we start stay in the order they happened.
    sys.stdout.reconfigure(line_buffering=True)
    version, capture, tracktool, launcher, data, studio = sys.argv[1:7]
    scratch = tempfile.mkdtemp(prefix="planetshow-exit-status-")
    script = os.path.join(scratch, "show.txt")
    with open(script, "w") as f:
        f.write("[a]\n0 1 linear\n10 2 linear\n")
    frames = os.path.join(scratch, "frames")
    out = lambda name: os.path.join(scratch, name)  # noqa: E731
    small = ["--data", data, "--size", "32x18"]

    # (program, arguments, status, text (or texts) that must be in standard output or error, where)
    cases = [
        (capture, ["--help"], 0, "Usage: planetshow_capture", "out"),
        (capture, ["--version"], 0, f"planetshow_capture {version}\n", "out"),
        (capture, ["--bogus"], 2, "usage: planetshow_capture", "err"),
        (capture, small + ["--from", "1", "--to", "2"], 2, "--out are required", "err"),
        (capture, small + ["--fps", "0", "--from", "1", "--to", "2", "--out", frames], 2,
         "--fps: '0' is not a number above 0", "err"),
        (capture, ["--data", out("missing"), "--from", "1", "--to", "2", "--out", out("unused")], 1,
         "cannot enter data directory", "err"),
        (capture, small + ["--from", "100", "--to", "101", "--fps", "20", "--out", out("two")], 0, "2/2", "out"),
        # Rows where doubles lie too far apart for frames 1/3 row apart (60 fps): refused at
        # once instead of counting frames that round onto each other, or never ending.
        (capture, small + ["--from", "1e17", "--to", "1e17", "--out", frames], 2, "must stay below", "err"),
        (capture, small + ["--from", "1e20", "--to", "1e20", "--out", frames], 2, "must stay below", "err"),
        (capture, small + ["--from", "3e38", "--to", "3e38", "--out", frames], 2, "must stay below", "err"),
        (capture, small + ["--from", "0", "--to", "3e38", "--out", out("v.mp4")], 2, "must stay below", "err"),
        # 2^41 is the first row refused at 60 fps; the double just below it still steps.
        (capture, small + ["--from", "2199023255552", "--to", "2199023255552", "--out", frames], 2,
         "2199023255552", "err"),
        (capture, small + ["--from", "2199023255551", "--to", "2199023255551.5", "--out", out("edge")], 0,
         "2/2", "out"),
        (tracktool, ["--help"], 0, "Usage: tracktool", "out"),
        (tracktool, ["--version"], 0, f"tracktool {version}\n", "out"),
        (tracktool, ["eval", "x"], 2, "usage: tracktool", "err"),
        (tracktool, ["frobnicate"], 2, "usage: tracktool", "err"),
        (tracktool, ["dump", out("missing.track")], 1, "cannot open", "err"),
        (tracktool, ["compile", script, out("tracks")], 0, "", "out"),
        (tracktool, ["eval", out("tracks/sync_a.track"), "5"], 0, "1.5\n", "out"),
        (studio, ["--help"], 0, "Usage: planetshow_studio", "out"),
        (studio, ["--version"], 0, f"planetshow_studio {version}\n", "out"),
        (studio, ["--bogus"], 2, "Usage: planetshow_studio", "err"),
        (studio, ["--size", "0x0"], 2, "--size", "err"),
        (studio, ["--data", out("missing")], 1, "cannot enter data directory", "err"),
        # Ended by the quit command on standard input.
        (studio, ["--data", data, "--size", "32x18", "--lead", "0"], 0, '"event":"bye"', "out"),
        (studio, ["--data", data, "--size", "32x18", "--bake", "sometimes"], 2, "--bake", "err"),
        (capture, small + ["--history", "sometimes", "--from", "1", "--to", "2", "--out", frames], 2,
         "--history must be start or none", "err"),
        (launcher, ["--help"], 0, "usage: planetshow-play", "out"),
        (launcher, ["--version"], 0, f"planetshow-play {version}\n", "out"),
        (launcher, ["--vsync"], 2, "usage: planetshow-play", "err"),
        (launcher, ["--novsync", "x"], 2, "usage: planetshow-play", "err"),
    ]
    if not os.path.isdir(os.path.join(os.path.dirname(os.path.realpath(launcher)), "../share/planetshow")):
        cases.append((launcher, [], 1, "no show folder", "err"))

    # Every number option: a command line right but for the value at {} (given as --OPTION=VALUE
    # or after --, so that CLI11 does not take a leading minus for an option), the start of the
    # refusal and the usage that follows it, and the values refused. The track file is the one
    # compiled above.
    not_finite = ["nan", "-nan", "inf", "-inf", "infinity"]
    png = ["--from=1", "--to=2", "--out", frames]
    studio_run = ["--data", data, "--size", "32x18"]
    capture_usage, studio_usage = "usage: planetshow_capture", "Usage: planetshow_studio"
    number_options = [
        (capture, small + ["--fps={}"] + png, "--fps: ", capture_usage, not_finite + ["-1"]),
        (capture, small + ["--from={}", "--to=2", "--out", frames], "--from: ", capture_usage, not_finite),
        (capture, small + ["--from=1", "--to={}", "--out", frames], "--to: ", capture_usage, not_finite),
        (capture, small + ["--to=1", "--crf={}", "--out", out("v.mp4")], "--crf: ", capture_usage,
         not_finite + ["52", "1.5"]),
        (capture, ["--data", data, "--size={}"] + png, "--size: ", capture_usage, ["nanx18", "32xinf", "16385x18"]),
        (tracktool, ["eval", out("tracks/sync_a.track"), "--", "{}"], "row ", "usage: tracktool", not_finite),
        (studio, studio_run + ["--lead=0", "--row={}"], "--row: ", studio_usage, not_finite + ["2e9"]),
        (studio, studio_run + ["--lead={}"], "--lead: ", studio_usage, not_finite + ["-1", "100001"]),
        (studio, studio_run + ["--lead=0", "--lead-fps={}"], "--lead-fps: ", studio_usage, not_finite + ["0", "1001"]),
        (studio, ["--data", data, "--size={}"], "--size: ", studio_usage, ["nanx18", "32xinf", "0x18"]),
        (studio, studio_run + ["--release-fps={}"], "--release-fps: ", studio_usage,
         not_finite + ["0", "-60", "1001"]),
        (studio, studio_run + ["--bake-memory={}"], "--bake-memory: ", studio_usage,
         not_finite + ["0", "-1", "1048577"]),
    ]
    for program, arguments, refusal, usage, values in number_options:
        for value in values:
            given = [argument.replace("{}", value) for argument in arguments]
            cases.append((program, given, 2, (f"{refusal}'{value}' is not", usage), "err"))

    failures = 0
    for program, arguments, status, text, where in cases:
        run = subprocess.run([program] + arguments, capture_output=True, text=True, timeout=300,
                             input="quit\n" if program == studio else None)
        stream = run.stdout if where == "out" else run.stderr
        shown = " ".join([os.path.basename(program)] + arguments)
        problems = []
        if run.returncode != status:
            problems.append(f"status {run.returncode}, expected {status}")
        for part in text if isinstance(text, tuple) else (text,):
            if part not in stream:
                problems.append(f"no {part!r} in standard {'output' if where == 'out' else 'error'}")
        # Help and version go to standard output alone; a usage error says nothing there.
        if status == 0 and arguments[:1] in (["--help"], ["--version"]) and run.stderr:
            problems.append("wrote to standard error")
        if status == 2 and run.stdout:
            problems.append("wrote to standard output")
        if problems:
            failures += 1
            print(f"FAIL {shown}: {'; '.join(problems)}\n  stdout: {run.stdout!r}\n  stderr: {run.stderr!r}")
        else:
            print(f"ok   {shown} -> {status}")

    for folder, rows in (("two", 2), ("edge", 2)):
        names = sorted(os.listdir(out(folder))) if os.path.isdir(out(folder)) else []
        expected = [f"frame_{n:06d}.png" for n in range(rows)]
        if names != expected or any(png_size(os.path.join(out(folder), n)) != (32, 18) for n in names):
            failures += 1
            print(f"FAIL {folder}: frames {names}, expected {expected} at 32x18")
    if os.path.exists(frames):
        failures += 1
        print(f"FAIL a refused command line still wrote {frames}")
    shutil.rmtree(scratch, ignore_errors=True)
    print(f"exit statuses: {len(cases) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

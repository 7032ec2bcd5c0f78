#!/usr/bin/env python3
"""The exit statuses of every tool, as a table: --help (usage on standard output, 0), --version
(name and version, 0), a wrong argument (2), a missing file (1) and a success (0); for
planetshow_capture also the rows at the edge of what can be stepped; for every number option
NaN, infinity and values outside its range (2); for bench_frame a data folder without the show
(2); and the wrong command lines of the show's generators (2). A refused command line is two
lines on standard error and nothing on standard output: "PROGRAM: " and the reason, then the
hint (where to read the usage).

exit_status.py VERSION CAPTURE TRACKTOOL LAUNCHER DATA_DIR STUDIO [PROGRAM...]
The optional programs are those of bench_frame, show_synth, show_pictures and show_logo_mesh that
the build has; each is known by its file name.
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


def refusal_problems(name, stderr):
    """What is wrong with the form of a refused command line on standard error: two lines,
    "NAME: " and the reason, then the hint: "Try 'NAME --help' for more information.", or the
    synopsis "usage: NAME ..." for the benchmarks (whose --help is the benchmark library's) and
    the generators (which have none)."""
    lines = stderr.split("\n")
    synopsis = name.startswith(("bench_", "show_"))
    hint = f"usage: {name} " if synopsis else f"Try '{name} --help' for more information."
    problems = []
    if len(lines) != 3 or lines[2] != "":
        problems.append(f"{len(lines) - 1} lines on standard error, expected 2")
    if not lines[0].startswith(f"{name}: "):
        problems.append(f"the first line does not start with '{name}: '")
    if len(lines) < 2 or not (lines[1].startswith(hint) if synopsis else lines[1] == hint):
        problems.append(f"the second line is not the hint {hint!r}")
    return problems


def main():
    # Our lines and those of the programs we start stay in the order they happened.
    sys.stdout.reconfigure(line_buffering=True)
    version, capture, tracktool, launcher, data, studio = sys.argv[1:7]
    # A build without the benchmarks or the show passes empty words in their places.
    others = {os.path.basename(path): path for path in sys.argv[7:] if path}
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
        (capture, ["--bogus"], 2, "--bogus", "err"),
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
        (tracktool, ["eval", "x"], 2, "rows is required", "err"),
        (tracktool, ["frobnicate"], 2, "unknown command", "err"),
        (tracktool, ["dump", out("missing.track")], 1, "cannot open", "err"),
        (tracktool, ["compile", script, out("tracks")], 0, "", "out"),
        (tracktool, ["eval", out("tracks/sync_a.track"), "5"], 0, "1.5\n", "out"),
        (studio, ["--help"], 0, "Usage: planetshow_studio", "out"),
        (studio, ["--version"], 0, f"planetshow_studio {version}\n", "out"),
        (studio, ["--bogus"], 2, "--bogus", "err"),
        (studio, ["--size", "0x0"], 2, "--size", "err"),
        (studio, ["--data", out("missing")], 1, "cannot enter data directory", "err"),
        # Ended by the quit command on standard input.
        (studio, ["--data", data, "--size", "32x18", "--lead", "0"], 0, '"event":"bye"', "out"),
        (studio, ["--data", data, "--size", "32x18", "--bake", "sometimes"], 2, "--bake", "err"),
        (capture, small + ["--history", "sometimes", "--from", "1", "--to", "2", "--out", frames], 2,
         "--history must be start or none", "err"),
        (capture, ["--show", out("missing"), "--data", data, "--from", "1", "--to", "2", "--out", frames], 2,
         "--data excludes --show", "err"),
        (capture, ["--show", out("missing"), "--from", "1", "--to", "2", "--out", out("unused")], 1,
         "cannot enter data directory", "err"),
        (launcher, ["--help"], 0, "usage: planetshow-play", "out"),
        (launcher, ["--version"], 0, f"planetshow-play {version}\n", "out"),
        (launcher, ["--vsync"], 2, "unknown argument '--vsync'", "err"),
        (launcher, ["--novsync", "x", "y"], 2, "at most one show folder", "err"),
        (launcher, [out("missing")], 1, f"no show folder '{out('missing')}'", "err"),
    ]
    # bench_frame refuses before anything is drawn: a folder without the show's tracks would
    # give figures of every track at 0.
    empty = out("empty")
    os.makedirs(empty)
    other_cases = {
        "bench_frame": [
            (["--data", empty], f"'{empty}' holds none of the show's track files"),
            (["--data", out("missing")], f"no data folder '{out('missing')}'"),
            (["--frames", "nan", "--data", data], "--frames: 'nan' is not"),
        ],
        "show_synth": [([], "a score and a WAV file are needed")],
        "show_pictures": [([], "an output folder"), (["--icon", "nan", out("icon.png")], "SIZE: 'nan' is not")],
        "show_logo_mesh": [([], "one output file is needed")],
    }
    for name, path in others.items():
        cases += [(path, arguments, 2, text, "err") for arguments, text in other_cases[name]]
    if not os.path.isdir(os.path.join(os.path.dirname(os.path.realpath(launcher)), "../share/planetshow")):
        cases.append((launcher, [], 1, "no show folder", "err"))

    # Every number option: a command line right but for the value at {} (given as --OPTION=VALUE
    # or after --, so that CLI11 does not take a leading minus for an option; tracktool's rows
    # also as they are typed), the start of the refusal, and the values refused. The track file
    # is the one compiled above.
    not_finite = ["nan", "-nan", "inf", "-inf", "infinity"]
    png = ["--from=1", "--to=2", "--out", frames]
    studio_run = ["--data", data, "--size", "32x18"]
    number_options = [
        (capture, small + ["--fps={}"] + png, "--fps: ", not_finite + ["-1"]),
        (capture, small + ["--from={}", "--to=2", "--out", frames], "--from: ", not_finite),
        (capture, small + ["--from=1", "--to={}", "--out", frames], "--to: ", not_finite),
        (capture, small + ["--to=1", "--crf={}", "--out", out("v.mp4")], "--crf: ", not_finite + ["52", "1.5"]),
        (capture, ["--data", data, "--size={}"] + png, "--size: ", ["nanx18", "32xinf", "16385x18"]),
        (tracktool, ["eval", out("tracks/sync_a.track"), "--", "{}"], "row ", not_finite),
        (tracktool, ["eval", out("tracks/sync_a.track"), "{}"], "row ", not_finite),
        (studio, studio_run + ["--lead=0", "--row={}"], "--row: ", not_finite + ["2e9"]),
        (studio, studio_run + ["--lead={}"], "--lead: ", not_finite + ["-1", "100001"]),
        (studio, studio_run + ["--lead=0", "--lead-fps={}"], "--lead-fps: ", not_finite + ["0", "1001"]),
        (studio, ["--data", data, "--size={}"], "--size: ", ["nanx18", "32xinf", "0x18"]),
        (studio, studio_run + ["--release-fps={}"], "--release-fps: ", not_finite + ["0", "-60", "1001"]),
        (studio, studio_run + ["--bake-memory={}"], "--bake-memory: ", not_finite + ["0", "-1", "1048577"]),
        (studio, studio_run + ["--bake-nice={}"], "--bake-nice: ", not_finite + ["-1", "20", "1.5"]),
    ]
    for program, arguments, refusal, values in number_options:
        for value in values:
            given = [argument.replace("{}", value) for argument in arguments]
            cases.append((program, given, 2, f"{refusal}'{value}' is not", "err"))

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
        if status == 2:
            problems += refusal_problems(os.path.basename(program), run.stderr)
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

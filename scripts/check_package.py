#!/usr/bin/env python3
"""check_package.py PACKAGE.deb: checks the Debian package as a user gets it. It shows the
package's fields and lintian's findings (no error allowed), unpacks it with dpkg -x into an empty
folder and runs from there: the exit-status table of its tools, two frames of the installed show
through planetshow_capture, tracktool --help, every manual page through man without a warning,
and planetshow-play started from another working directory, which shows the show until Escape
ends it with status 0. Needs an X display (scripts/with-xvfb.sh)."""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SHOW_TITLE = "korvidalping window"
# A frame of the full show takes up to several seconds with Mesa's software renderer on a
# loaded machine, and the show tests Escape once a frame.
NEXT_FRAME = 15.0


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(*args, **kwargs):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=kwargs.pop("timeout", 300), **kwargs)


def control_fields(deb):
    info = run("dpkg-deb", "--info", deb)
    check(info.returncode == 0, f"dpkg-deb --info failed: {info.stderr}")
    print(info.stdout)
    fields = {}
    for line in info.stdout.splitlines():
        m = re.match(r"\s([A-Za-z-]+): (.*)", line)
        if m:
            fields[m.group(1)] = m.group(2)
    return fields


def check_fields(fields, version):
    check(fields.get("Package") == "planetshow", f"Package: {fields.get('Package')}")
    check(fields.get("Version") == version, f"Version: {fields.get('Version')}, expected {version}")
    depends = fields.get("Depends", "")
    # The libraries the programs load, as dpkg-shlibdeps names their packages.
    for library in ("libc6", "libstdc++6", "libsfml-graphics2.5", "libsfml-window2.5", "libopenal1",
                    "libmpg123-0", "libsdl2-2.0-0", "libgl1", "libx11-6"):
        check(re.search(rf"(^|, ){re.escape(library)}( |,|$)", depends), f"Depends lacks {library}: {depends}")
    check("ffmpeg" in fields.get("Recommends", ""), f"Recommends: {fields.get('Recommends')}")


def check_lintian(deb):
    result = run("lintian", "--fail-on", "error", "--tag-display-limit", "0", deb)
    print("lintian:\n" + (result.stdout or "(nothing)"))
    check(result.returncode == 0, f"lintian reports an error (status {result.returncode}): {result.stderr}")


def check_manual_pages(usr):
    pages = sorted(glob.glob(os.path.join(usr, "share/man/man1/*.1.gz")))
    names = {os.path.basename(p)[: -len(".1.gz")] for p in pages}
    programs = set(os.listdir(os.path.join(usr, "bin")))
    check(programs <= names, f"programs without a manual page: {sorted(programs - names)}")
    for page in pages:
        result = run("man", "--warnings", "-l", page, env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
        check(result.returncode == 0 and not result.stderr.strip(),
              f"man -l {os.path.basename(page)}: status {result.returncode}, {result.stderr}")
        check("SYNOPSIS" in result.stdout, f"{page} has no synopsis")
        print(f"man -l {os.path.basename(page)}: no warning")


def check_capture(usr, scratch):
    frames = os.path.join(scratch, "frames")
    capture = run(os.path.join(usr, "bin/planetshow_capture"), "--data", os.path.join(usr, "share/planetshow"),
                  "--size", "160x90", "--fps", "20", "--from", "600", "--to", "601", "--out", frames)
    check(capture.returncode == 0, f"planetshow_capture: status {capture.returncode}\n{capture.stderr}")
    names = sorted(os.listdir(frames))
    check(names == ["frame_000000.png", "frame_000001.png"], f"frames written: {names}")
    # Row 600 of the show is a picture over the tower scene: not one flat colour.
    spread = run("identify", "-format", "%[fx:standard_deviation]", os.path.join(frames, names[1]))
    check(spread.returncode == 0 and float(spread.stdout) > 0.02, f"frame looks flat: {spread.stdout}")
    print(f"planetshow_capture: {names}, spread {float(spread.stdout):.3f}")


def check_tracktool_help(usr):
    result = run(os.path.join(usr, "bin/tracktool"), "--help")
    check(result.returncode == 0 and "Usage: tracktool" in result.stdout, f"tracktool --help: {result}")
    print("tracktool --help: status 0")


def window_named(title):
    out = run("xwininfo", "-root", "-children").stdout
    for line in out.splitlines():
        m = re.match(r'\s+(0x[0-9a-f]+) "([^"]*)"', line)
        if m and m.group(2) == title and "IsViewable" in run("xwininfo", "-id", m.group(1)).stdout:
            return m.group(1)
    return None


def wait_until(predicate, timeout):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(0.1)


def check_launcher(usr, scratch):
    elsewhere = os.path.join(scratch, "elsewhere")
    os.makedirs(elsewhere)
    env = dict(os.environ)
    env.setdefault("ALSOFT_DRIVERS", "null")
    show = subprocess.Popen([os.path.join(usr, "bin/planetshow-play")], cwd=elsewhere, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        check(wait_until(lambda: window_named(SHOW_TITLE) or show.poll() is not None, 60) and show.poll() is None,
              "the show's window did not appear within 60 s")
        data = os.path.realpath(os.path.join(usr, "share/planetshow"))
        check(os.path.realpath(f"/proc/{show.pid}/cwd") == data, "the show does not run in the installed folder")
        time.sleep(2.0)
        check(show.poll() is None, "the show ended on its own")
        run("xdotool", "key", "Escape")
        try:
            status = show.wait(timeout=NEXT_FRAME)
        except subprocess.TimeoutExpired:
            raise Failure("Escape did not end the show")
        out, err = show.communicate()
        check(status == 0, f"exit status {status} after Escape")
        # The music and the mesh were found: no error box, the mesh loading line.
        check("Loading logo_draft1.obj" in out, f"standard output: {out!r}")
        check("failed" not in err, f"standard error: {err!r}")
        print("planetshow-play: the show ran in the installed folder; Escape ended it with status 0")
    finally:
        if show.poll() is None:
            show.kill()
            show.wait()


def main():
    # Our lines and those of the programs we start stay in the order they happened.
    sys.stdout.reconfigure(line_buffering=True)
    if len(sys.argv) != 2:
        print("usage: check_package.py PACKAGE.deb", file=sys.stderr)
        return 2
    deb = os.path.abspath(sys.argv[1])
    version = re.match(r"planetshow_([^_]+)_", os.path.basename(deb)).group(1)
    scratch = tempfile.mkdtemp(prefix="planetshow-package-")
    steps = [
        ("fields", lambda: check_fields(control_fields(deb), version)),
        ("lintian", lambda: check_lintian(deb)),
    ]
    root = os.path.join(scratch, "root")
    usr = os.path.join(root, "usr")
    steps += [
        ("unpack", lambda: check(run("dpkg", "-x", deb, root).returncode == 0, "dpkg -x failed")),
        ("exit statuses", lambda: check(subprocess.run(
            [sys.executable, os.path.join(HERE, "../tests/tools/exit_status.py"), version,
             os.path.join(usr, "bin/planetshow_capture"), os.path.join(usr, "bin/tracktool"),
             os.path.join(usr, "bin/planetshow-play"), os.path.join(usr, "share/planetshow"),
             os.path.join(usr, "bin/planetshow_studio")]).returncode == 0,
            "the exit-status table failed")),
        ("capture", lambda: check_capture(usr, scratch)),
        ("tracktool", lambda: check_tracktool_help(usr)),
        ("manual pages", lambda: check_manual_pages(usr)),
        ("launcher", lambda: check_launcher(usr, scratch)),
    ]
    failed = 0
    try:
        for name, step in steps:
            try:
                step()
            except Failure as failure:
                failed += 1
                print(f"FAIL package {name}: {failure}")
                if name == "unpack":
                    break
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"package: {len(steps) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

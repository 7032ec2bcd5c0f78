#!/usr/bin/env python3
"""run_ctest.py BUILD_DIR [CTEST_ARGUMENT...]: runs the tests of a build once, and once more only
those whose first failure came from the X server refusing their connection, which a loaded
machine has now and then caused. Every test that needed a second run is named; any other
failure fails the run at once, so an intermittent fault is never hidden by a retry."""

import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

# What the X libraries and tools print when the server does not take a connection.
X_REFUSED = re.compile(
    r'connection to "[^"]*" refused by server'
    r"|Maximum number of clients reached"
    r"|Failed to open X11 display"
    r"|[Cc]an(?:no|')t open display"
    r"|Unable to open display")


def failed_tests(junit_path):
    """(name, output) of every test that failed, from ctest's JUnit report."""
    try:
        root = ElementTree.parse(junit_path).getroot()
    except (OSError, ElementTree.ParseError):
        return None
    failed = []
    for case in root.iter("testcase"):
        if case.get("status") == "fail" or case.find("failure") is not None:
            output = "".join(element.text or "" for element in case.iter("system-out"))
            failed.append((case.get("name"), output))
    return failed


def run_ctest(build, arguments, junit_path):
    command = ["ctest", "--test-dir", build, "--output-on-failure", "--output-junit", junit_path]
    return subprocess.run(command + arguments).returncode


def main():
    # Our lines and those of the programs we start stay in the order they happened.
    sys.stdout.reconfigure(line_buffering=True)
    if len(sys.argv) < 2:
        print("usage: run_ctest.py BUILD_DIR [CTEST_ARGUMENT...]", file=sys.stderr)
        return 2
    build, arguments = sys.argv[1], sys.argv[2:]
    with tempfile.TemporaryDirectory() as scratch:
        first_report = os.path.join(scratch, "first.xml")
        status = run_ctest(build, arguments, first_report)
        if status == 0:
            return 0
        failed = failed_tests(first_report)
        if not failed:
            print(f"run_ctest: ctest failed with status {status}", file=sys.stderr)
            return status
        refused = [name for name, output in failed if X_REFUSED.search(output)]
        others = [name for name, output in failed if not X_REFUSED.search(output)]
        if others:
            print("run_ctest: failed on the first run: " + ", ".join(others), file=sys.stderr)
            if refused:
                print("run_ctest: not run again, the X server refused them: " + ", ".join(refused),
                      file=sys.stderr)
            return 1
        for name in refused:
            print(f"run_ctest: needed a second run (the X server refused its connection): {name}")
        pattern = "^(" + "|".join(re.escape(name) for name in refused) + ")$"
        second_report = os.path.join(scratch, "second.xml")
        # Only the refused tests run again; the selection options of the first run are dropped.
        options = strip_selection(arguments)
        status = run_ctest(build, options + ["-R", pattern], second_report)
        if status != 0:
            print("run_ctest: failed again: " + ", ".join(name for name, _ in failed_tests(second_report) or []),
                  file=sys.stderr)
            return 1
        print(f"run_ctest: {len(refused)} test(s) passed on a second run after the X server refused them")
        return 0


def strip_selection(arguments):
    """The ctest arguments without those that select tests (-R, -E, -L, -LE and their values)."""
    kept = []
    skip = False
    for argument in arguments:
        if skip:
            skip = False
        elif argument in ("-R", "-E", "-L", "-LE", "--tests-regex", "--exclude-regex", "--label-regex",
                          "--label-exclude"):
            skip = True
        else:
            kept.append(argument)
    return kept


if __name__ == "__main__":
    sys.exit(main())

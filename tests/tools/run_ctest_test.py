#!/usr/bin/env python3
"""scripts/run_ctest.py on a small test folder of its own: a test that the X server refused once
runs a second time and is named; a test that failed for any other reason fails the run and is not
run again; a refused test that fails again fails the run.

run_ctest_test.py PATH/TO/run_ctest.py"""

import os
import shutil
import subprocess
import sys
import tempfile

REFUSED = 'echo \'Xlib: connection to ":9.0" refused by server\' >&2; echo Maximum number of clients reached >&2'


def shell_test(name, script):
    # Each run is logged, so the checks can count how often a test ran.
    body = f"echo run >> {name}.runs; {script.replace('FIRST', name + '.first')}"
    return f'add_test({name} "sh" "-c" "{body.replace(chr(34), chr(92) + chr(34))}")\n'


def fails_first(message):
    return f"if [ -e FIRST ]; then exit 0; fi; touch FIRST; {message}; exit 1"


SCENARIOS = [
    # (name, tests, expected status, text expected in the output, {test: runs})
    ("refused once", [("passes", "exit 0"), ("refused", fails_first(REFUSED))], 0,
     "needed a second run (the X server refused its connection): refused", {"passes": 1, "refused": 2}),
    ("other failure", [("passes", "exit 0"), ("flaky", fails_first("echo assertion failed"))], 1,
     "failed on the first run: flaky", {"passes": 1, "flaky": 1}),
    ("refused and other", [("refused", fails_first(REFUSED)), ("flaky", fails_first("echo wrong value"))], 1,
     "failed on the first run: flaky", {"refused": 1, "flaky": 1}),
    ("refused twice", [("refused", f"{REFUSED}; exit 1")], 1, "failed again: refused", {"refused": 2}),
]


def main():
    run_ctest = sys.argv[1]
    failures = 0
    for name, tests, status, text, runs in SCENARIOS:
        folder = tempfile.mkdtemp(prefix="planetshow-run-ctest-")
        try:
            with open(os.path.join(folder, "CTestTestfile.cmake"), "w") as f:
                f.write("".join(shell_test(test, script) for test, script in tests))
            result = subprocess.run([sys.executable, run_ctest, folder], capture_output=True, text=True,
                                    timeout=120)
            output = result.stdout + result.stderr
            counted = {}
            for test in runs:
                path = os.path.join(folder, f"{test}.runs")
                counted[test] = len(open(path).read().split()) if os.path.exists(path) else 0
            problems = []
            if result.returncode != status:
                problems.append(f"status {result.returncode}, expected {status}")
            if text not in output:
                problems.append(f"no {text!r} in the output")
            if counted != runs:
                problems.append(f"runs {counted}, expected {runs}")
            if problems:
                failures += 1
                print(f"FAIL {name}: {'; '.join(problems)}\n{output}")
            else:
                print(f"ok   {name}")
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    print(f"run_ctest: {len(SCENARIOS) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

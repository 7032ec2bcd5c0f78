"""The sanitizer run's leak check, checked with a small OpenGL program (leak_check_probe): after
the program has made and destroyed a hidden OpenGL context, a block it leaks, by itself or
through the windowing, X, SDL or font libraries, is reported; a run that leaks nothing passes,
as does one that loads and unloads a module whose globals hold a block of its own (what the
OpenGL driver does); under the usual address layout, without address randomisation, and with a
library preloaded in front of every other.

Usage: leak_check_test.py PROBE MODULE SPACER_LIBRARY
Runs with the environment it is given (the test command's sanitizer settings)."""

import os
import subprocess
import sys

PROBE, MODULE, SPACER = sys.argv[1], sys.argv[2], sys.argv[3]

# (case, leaked, what the report must name besides the leak itself)
CASES = [
    ("none", False, None),
    ("module", False, None),
    ("ours", True, "leakOurBlock"),
    ("sfml", True, None),
    ("x", True, None),
    ("sdl", True, None),
    ("fontconfig", True, None),
]


def layouts():
    env = dict(os.environ)
    yield "usual", [], env
    yield "no randomisation", ["setarch", "-R"], env
    # The spacer is not built with the sanitizers, so it may come before their runtime.
    preloaded = dict(env, LD_PRELOAD=SPACER,
                     ASAN_OPTIONS=env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
    yield "spacer preloaded", [], preloaded


failures = []
for layout, prefix, env in layouts():
    for case, leaked, named in CASES:
        run = subprocess.run(prefix + [PROBE, case, MODULE], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             timeout=120)
        err = run.stderr.decode(errors="replace")
        reported = "LeakSanitizer: detected memory leaks" in err
        problem = None
        if leaked and not reported:
            problem = "the leak was not reported"
        elif leaked and run.returncode == 0:
            problem = "the leak was reported but the program ended with status 0"
        elif leaked and named and named not in err:
            problem = "the report does not name %s" % named
        elif not leaked and (reported or run.returncode != 0):
            problem = "ended with status %d" % run.returncode
        print("%-17s %-11s status %3d, %s" % (layout, case, run.returncode, "reported" if reported else "no report"))
        if problem:
            failures.append("%s, %s: %s; its last lines on standard error:\n%s" %
                            (layout, case, problem, "\n".join(err.splitlines()[-40:])))

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)

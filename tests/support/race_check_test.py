"""The ThreadSanitizer run's own check, with a small OpenGL program (race_check_probe): two
threads of the program's own that add to one counter without a lock are reported, and the
program ends with the run's status for a report, while its main thread draws with OpenGL and
Mesa's raster workers run; with a lock they pass, the driver's own threads unreported and the
driver still loaded after the program's last context, as the run's exemption of it needs.

Usage: race_check_test.py PROBE
Runs with the environment it is given (the test command's ThreadSanitizer settings)."""

import subprocess
import sys

PROBE = sys.argv[1]
# TSAN_OPTIONS of scripts/test.sh: a program that reported a race ends with it.
REPORTED_STATUS = 66

failures = []
for case, raced in (("locked", False), ("unlocked", True)):
    run = subprocess.run([PROBE, case], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    err = run.stderr.decode(errors="replace")
    reported = "WARNING: ThreadSanitizer" in err
    problem = None
    if raced and not ("WARNING: ThreadSanitizer: data race" in err and "addToCounter" in err):
        problem = "the race in addToCounter was not reported"
    elif raced and run.returncode != REPORTED_STATUS:
        problem = "the race was reported but the program ended with status %d" % run.returncode
    elif not raced and (reported or run.returncode != 0):
        problem = "ended with status %d" % run.returncode
    print("%-9s status %3d, %s" % (case, run.returncode, "reported" if reported else "no report"))
    if problem:
        failures.append("%s: %s; its last lines on standard error:\n%s" %
                        (case, problem, "\n".join(err.splitlines()[-60:])))

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)

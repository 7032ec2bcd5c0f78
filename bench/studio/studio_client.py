"""What the studio's benchmarks share: the studio driven over its standard input and output
(Studio, from the end-to-end tests), an X server and a scratch folder of their own for each run,
and their reports: one JSON object a line on standard output, progress on standard error."""

import json
import os
import shutil
import sys
import tempfile

_HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(_HERE, "..", "..", "tests", "studio"))
from studio_e2e import Studio  # noqa: E402,F401
sys.path.insert(0, os.path.join(_HERE, "..", "..", "tests", "support"))
from xvfb import start_xvfb  # noqa: E402


def report(**fields):
    print(json.dumps(fields), flush=True)


def progress(text):
    print(text, file=sys.stderr, flush=True)


class Bench:
    """A run's scratch folder (named from `prefix`) with "show.txt" in it, a copy of
    `source_script` that the run may edit, and an X server of width x height; `env` runs a
    program on that server, with its history cache in the scratch folder when `cache`."""

    def __init__(self, prefix, source_script, width=1280, height=720, cache=True):
        self.scratch = tempfile.mkdtemp(prefix=prefix)
        self.server, display = start_xvfb(width, height)
        self.env = dict(os.environ, DISPLAY=display)
        if cache:
            self.env["XDG_CACHE_HOME"] = os.path.join(self.scratch, "cache")
        self.env.setdefault("ALSOFT_DRIVERS", "null")
        self.script = os.path.join(self.scratch, "show.txt")
        shutil.copy(source_script, self.script)

    def close(self):
        self.server.terminate()
        self.server.wait()
        shutil.rmtree(self.scratch, ignore_errors=True)

#!/usr/bin/env python3
"""End-to-end checks of planetshow_studio: the real program in its own Xvfb server, driven
through standard input and keys, its JSON events read from standard output.

usage: studio_e2e.py SCENARIO STUDIO CAPTURE DATA_DIR SOURCE_DIR
"""

import collections
import json
import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xvfb import start_xvfb  # noqa: E402

SIZE = (160, 90)
# Frames of the show take from milliseconds to seconds on a loaded software renderer.
PATIENCE = 90.0
# The bound of a wait for the bake, which draws thousands of frames (minutes under the sanitizers).
BAKING = 600.0


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


# What ThreadSanitizer writes to standard error at each race it finds. A program of that build
# goes on after a report and ends with status 66 (TSAN_OPTIONS, scripts/test.sh); a program
# killed on purpose, or one whose status a scenario expects to be another failure, has only the
# report to show.
SANITIZER_REPORT = "WARNING: ThreadSanitizer"


def sanitizer_report(lines):
    """The first ThreadSanitizer report among a program's lines of standard error, up to its
    summary line, or None."""
    for start, line in enumerate(lines):
        if SANITIZER_REPORT in line:
            report = []
            for line in lines[start:start + 200]:
                report.append(line)
                if line.startswith("SUMMARY: ThreadSanitizer"):
                    break
            return "\n".join(report)
    return None


def run(args, env=None, text=False, expect=0):
    """One of the project's programs (the capture tool, tracktool, the studio) run to its end:
    its result, once it has ended with status `expect` and written no sanitizer report."""
    result = subprocess.run(args, env=env, capture_output=True, timeout=BAKING)
    errors = result.stderr.decode("utf-8", "replace")
    report = sanitizer_report(errors.splitlines())
    check(report is None, f"{' '.join(args)}: a ThreadSanitizer report:\n{report}")
    check(result.returncode == expect,
          f"{' '.join(args)} ended with status {result.returncode}, not {expect}:\n{errors[-3000:]}")
    if text:
        result.stdout = result.stdout.decode("utf-8")
        result.stderr = errors
    return result


def pixels(env, path):
    """The RGBA bytes of a PNG file."""
    return subprocess.run(["convert", path, "-depth", "8", "rgba:-"], env=env, capture_output=True, check=True).stdout


class Studio:
    """The studio, its commands sent with request ids, and every event it wrote, kept.

    An event that answers a command carries the command's id: waits for those look for the id
    among all events. Events of other causes (a saved file, a key, the playing clock) are
    waited for after a mark taken before the cause, for what they say."""

    def __init__(self, studio, env, args, cwd, size=SIZE):
        self.env = env
        # Every line it writes must be UTF-8: decoding is strict.
        self.proc = subprocess.Popen([studio, "--size", f"{size[0]}x{size[1]}"] + args, cwd=cwd, env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     encoding="utf-8", errors="strict")
        self.events = []
        self.ended = False
        self.broken = None  # why a line it wrote was not valid JSON in UTF-8
        self.errors = collections.deque(maxlen=40)  # the last lines it wrote to standard error
        self.report = []  # a sanitizer report it wrote to standard error, from its first line
        self.changed = threading.Condition()
        self.next_id = 1
        self.last = 0  # the mark just after the event the last wait found
        threading.Thread(target=self._read, daemon=True).start()
        self.draining = threading.Thread(target=self._drain_errors, daemon=True)
        self.draining.start()
        self.ready = self.wait_for("ready")

    def _read(self):
        try:
            for line in self.proc.stdout:
                line = line.strip()
                if line.startswith("{"):
                    event = json.loads(line)
                    with self.changed:
                        self.events.append(event)
                        self.changed.notify_all()
        except ValueError as error:  # not UTF-8, or not JSON
            self.broken = f"the studio wrote a line that is not JSON in UTF-8: {error}"
        with self.changed:
            self.ended = True
            self.changed.notify_all()

    def _drain_errors(self):
        for line in self.proc.stderr.buffer:  # bytes: it may quote a file name that is not UTF-8
            line = line.decode("utf-8", "replace").rstrip()
            self.errors.append(line)
            if (self.report or SANITIZER_REPORT in line) and len(self.report) < 200:
                self.report.append(line)

    def sanitizer_report(self):
        """The first sanitizer report it wrote, once it has ended (killed if it runs still), or None."""
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.draining.join(timeout=30)
        return sanitizer_report(self.report)

    def error_tail(self):
        """Its last lines on standard error, all of them once it has ended."""
        if self.proc.poll() is not None:
            self.draining.join(timeout=10)
        return "\n".join(list(self.errors))

    def mark(self):
        """A place in the events: waits after it see only later events."""
        with self.changed:
            return len(self.events)

    def wait_for(self, name, predicate=lambda e: True, after=0, timeout=PATIENCE):
        """The first event `name` after the mark `after` for which `predicate` holds."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                for index in range(after, len(self.events)):
                    event = self.events[index]
                    if event["event"] == name and predicate(event):
                        self.last = index + 1
                        return event
                after = max(after, len(self.events))
                check(not self.ended,
                      self.broken or f"the studio ended while waiting for '{name}'; seen: {self.events[-8:]}; "
                      f"its last lines on standard error:\n{self.error_tail()}")
                left = deadline - time.monotonic()
                check(left > 0, f"no '{name}' event within {timeout} s; seen: {self.events[-8:]}")
                self.changed.wait(left)

    def send(self, command):
        """Sends a command with a new request id; returns the id."""
        request = self.next_id
        self.next_id += 1
        self.proc.stdin.write(f"#{request} {command}\n")
        self.proc.stdin.flush()
        return request

    def send_bytes(self, command):
        """Sends a command of any bytes with a new request id; returns the id."""
        request = self.next_id
        self.next_id += 1
        self.proc.stdin.buffer.write(b"#%d %s\n" % (request, command))
        self.proc.stdin.buffer.flush()
        return request

    def answer(self, request, name, predicate=lambda e: True, timeout=PATIENCE):
        """The event `name` that answers the request."""
        return self.wait_for(name, lambda e: e.get("id") == request and predicate(e), timeout=timeout)

    def ask(self, command, name, predicate=lambda e: True):
        return self.answer(self.send(command), name, predicate)

    def status(self):
        return self.ask("status", "status")

    def until(self, predicate, what, timeout=PATIENCE):
        """Asks for the status until it shows the state `predicate` holds for (for a change of
        another cause, such as a key or a saved file, whose event may come before or after
        the state)."""
        deadline = time.monotonic() + timeout
        while True:
            status = self.status()
            if predicate(status):
                return status
            check(time.monotonic() < deadline, f"{what}: not within {timeout} s; status: {status}")
            time.sleep(0.05)

    def settled(self):
        """Once every file changed so far has been looked at and its reload run, and no
        warm-up is drawing."""
        return self.until(lambda s: not s["pending"] and not s["warming"], "the studio did not settle")

    def seek_and_settle(self, row):
        self.answer(self.send(f"seek {row}"), "warmed", lambda e: e["row"] == row)

    def hold(self, row, hud=False):
        """Paused at `row` once its warm-up is drawn, the HUD and the timeline off unless asked for."""
        if not hud:
            self.ask("hud off", "status")
            self.ask("timeline off", "status")
        self.ask("pause", "status")
        self.seek_and_settle(row)

    def frame(self, path):
        """The frame as shown, written to `path`, as RGBA bytes."""
        self.ask(f"screenshot {path}", "screenshot", lambda e: e["path"] == path)
        return pixels(self.env, path)

    def quit(self):
        self.ask("quit", "bye")
        status = self.proc.wait(timeout=30)
        report = self.sanitizer_report()
        check(report is None, f"the studio wrote a ThreadSanitizer report:\n{report}")
        check(status == 0, f"the studio ended with status {status}; its last lines on standard error:\n"
                           + self.error_tail())


def rename_over(path, text):
    """Saves as many editors do: a new file, renamed over the old one."""
    temporary = path + ".saving"
    with open(temporary, "w") as f:
        f.write(text)
    os.rename(temporary, path)


def capture_last(ctx, name, first, last, fps):
    out = os.path.join(ctx.dir, name)
    run([ctx.capture, "--data", ctx.data, "--size", f"{SIZE[0]}x{SIZE[1]}", "--fps", str(fps), "--from", str(first),
         "--to", str(last), "--out", out, "--last-only"], env=ctx.env)
    return pixels(ctx.env, os.path.join(out, sorted(os.listdir(out))[-1]))


def xdotool(ctx, *args):
    return subprocess.run(["xdotool", *map(str, args)], env=ctx.env, check=True, capture_output=True, text=True,
                          timeout=30).stdout


def scenario_screenshot_equals_capture(ctx):
    # The default lead, and a short one after other frames were drawn (where a history left
    # over from before the seek would still show).
    studio = ctx.studio([])
    studio.hold(300)
    shot = os.path.join(ctx.dir, "studio.png")
    frame = studio.frame(shot)
    # A path in double quotes may hold blanks (relative, from where the studio started); an
    # unclosed quote is an error of the command and writes nothing.
    named = studio.ask('screenshot "My show.png"', "screenshot")
    check(named["path"] == os.path.join(ctx.dir, "My show.png"), f"screenshot \"My show.png\": {named}")
    check(pixels(ctx.env, named["path"]) == frame, "the screenshot into \"My show.png\" differs from the frame")
    refused = studio.ask('screenshot "My other show.png', "error")
    check(refused["what"] == "command" and "quote" in refused["message"], f"an unclosed quote: {refused}")
    check(not any("other" in name for name in os.listdir(ctx.dir)), "a screenshot with an unclosed quote was written")
    studio.quit()
    check(frame == capture_last(ctx, "default", 252, 300, 10),
          "the studio's frame at row 300 differs from the capture tool's last frame of 252..300 at 10 fps")

    studio = ctx.studio(["--lead", "3", "--lead-fps", "20", "--row", "1900"])
    studio.ask("hud off", "status")
    studio.ask("timeline off", "status")
    studio.ask("play", "status")
    studio.until(lambda s: s["playing"] and s["row"] > 1905, "playing on from row 1900")
    studio.ask("pause", "status")
    studio.seek_and_settle(1000)
    frame = studio.frame(shot)
    studio.quit()
    check(frame == capture_last(ctx, "short", 997, 1000, 20),
          "after playing elsewhere, the studio's frame at row 1000 differs from the capture of 997..1000")


def covers(spans, row, first=None):
    """True when one of the baked spans [from, to] holds `row` (and `first` too, if given: every
    frame from `first` to `row` is baked). A stretch baked to its end joins the span of the next
    one, and the bake's threads may finish the stretch before a clear meanwhile: a span from the
    clear on may start earlier."""
    return any(a <= row <= b and (first is None or a <= first <= row) for a, b in spans)


def hold_release(studio, row):
    """Paused at `row`, the HUD and the timeline off, once the release frame is shown: the
    `warmed` event that says how it came."""
    studio.ask("hud off", "status")
    studio.ask("timeline off", "status")
    studio.ask("pause", "status")
    warmed = studio.answer(studio.send(f"seek {row}"), "warmed", lambda e: e.get("exact"), timeout=BAKING)
    check(warmed["row"] == row, f"warmed: {warmed}")
    check(studio.status()["frame"] == "release", "the status does not call the frame the release frame")
    return warmed


def scenario_bake(ctx):
    """Paused, the studio shows the release frame: byte for byte the last frame the capture tool
    draws from row 0 at 60 fps. An edit keeps the baked frames before the first row it changes
    and drops the rest; a shader reload bakes again."""
    script, original = ctx.script_copy()
    studio = ctx.studio(["--script", script, "--bake", "on"])
    hold_release(studio, 700)
    shot = os.path.join(ctx.dir, "studio.png")
    release = studio.frame(shot)
    check(release == capture_last(ctx, "release", 0, 700, 60),
          "the studio's release frame at row 700 differs from the capture's frame 2100 of 0..700 at 60 fps")
    # The bake's checkpoints are in the history cache: a capture of the range 690..700 with its
    # history starts from one of them, and its last frame is the release frame too.
    out = os.path.join(ctx.dir, "cached")
    cached = run([ctx.capture, "--data", ctx.data, "--size", f"{SIZE[0]}x{SIZE[1]}", "--fps", "60", "--history",
                  "start", "--from", "690", "--to", "700", "--out", out, "--last-only"], env=ctx.env, text=True)
    check("history from the cached checkpoint of frame" in cached.stdout,
          f"the capture did not start from the studio's checkpoints: {cached.stdout[:300]}")
    check(pixels(ctx.env, os.path.join(out, sorted(os.listdir(out))[-1])) == release,
          "the capture of 690..700 from the cached history differs from the release frame")

    # A key at row 1500 of zoomx changes it from its key before, at 1360, on: the frames up to
    # there stay baked, and the frame at 700 stays as it was.
    kept = max(row for row, _, _ in script_keys(original, "zoomx") if row < 1500)
    studio.until(lambda s: covers(s["baked"], 1600, 0), "the bake passing row 1600", timeout=BAKING)
    request = studio.send("key set zoomx 1500 2.05 linear")
    studio.answer(request, "edited")
    baked = studio.status()["baked"]
    check(covers(baked, kept, 0), f"after a key at 1500 the bake kept only {baked}, not up to {kept}")
    studio.answer(request, "warmed", lambda e: e.get("exact"), timeout=BAKING)
    check(studio.frame(shot) == release, "a key at row 1500 changed the release frame at row 700")

    # A key at row 600 of cam.rot changes the history of the frame at 700: once baked again, the
    # frame is the capture's of the edited script.
    request = studio.send("key set cam.rot 600 1.5 linear")
    studio.answer(request, "edited")
    studio.answer(request, "warmed", lambda e: e.get("exact"), timeout=BAKING)
    edited = studio.frame(shot)
    check(edited != release, "a key at row 600 did not change the release frame at row 700")
    studio.ask("save", "saved")
    data = os.path.join(ctx.dir, "edited-data")
    shutil.copytree(ctx.data, data)
    run([os.environ["PLANETSHOW_TRACKTOOL"], "compile", script, data])
    out = os.path.join(ctx.dir, "edited-capture")
    run([ctx.capture, "--data", data, "--size", f"{SIZE[0]}x{SIZE[1]}", "--fps", "60", "--from", "0", "--to", "700",
         "--out", out, "--last-only"], env=ctx.env)
    check(edited == pixels(ctx.env, os.path.join(out, "frame_002100.png")),
          "after a key at row 600 the release frame at 700 differs from the capture of the edited script")
    studio.quit()

    # A shader saved again bakes again from row 0, and the frame is the release frame still.
    shaders = os.path.join(ctx.dir, "shaders")
    shutil.copytree(os.path.join(ctx.source, "shaders"), shaders,
                    ignore=lambda d, names: [n for n in names if not n.endswith((".frag", ".vert"))])
    studio = ctx.studio(["--shaders", shaders, "--bake", "on"])
    hold_release(studio, 700)
    saved = studio.mark()
    feedback = os.path.join(shaders, "fs_feedback.frag")
    rename_over(feedback, open(feedback).read())
    studio.wait_for("reloaded", lambda e: e["what"] == "shaders", after=saved)
    studio.wait_for("warmed", lambda e: e.get("exact") and e["row"] == 700, after=saved, timeout=BAKING)
    check(studio.frame(shot) == release, "after a shader reload the frame at 700 is not the release frame")
    studio.quit()


def capture_release(ctx, name, data, last, cache):
    """The capture tool's frame at row `last` of the release render (from row 0 at 60 fps) of
    the show in `data`, with the history cache in `cache`."""
    out = os.path.join(ctx.dir, name)
    env = dict(ctx.env, XDG_CACHE_HOME=cache)
    run([ctx.capture, "--data", data, "--size", f"{SIZE[0]}x{SIZE[1]}", "--fps", "60", "--from", "0", "--to",
         str(last), "--out", out, "--last-only"], env=env)
    return pixels(ctx.env, os.path.join(out, sorted(os.listdir(out))[-1]))


def edited_release(ctx, studio, script, name, row):
    """The script saved; its release frame at `row` (the capture tool reading the saved script,
    its scenes and tempo with its tracks), from a capture with an empty cache."""
    studio.ask("save", "saved")
    out = os.path.join(ctx.dir, name)
    env = dict(ctx.env, XDG_CACHE_HOME=os.path.join(ctx.dir, name + "-cache"))
    run([ctx.capture, "--data", ctx.data, "--script", script, "--size", f"{SIZE[0]}x{SIZE[1]}", "--fps", "60",
         "--from", "0", "--to", str(row), "--out", out, "--last-only"], env=env)
    return pixels(ctx.env, os.path.join(out, sorted(os.listdir(out))[-1]))


def exact_frame(studio, request, shot):
    studio.answer(request, "warmed", lambda e: e.get("exact"), timeout=BAKING)
    return studio.frame(shot)


def scenario_history_cache(ctx):
    """Exact frames found again: a capture from row 0 serves a new studio; a studio started
    again finds what the last one baked; an edit of a track the history does not read and an
    undo re-bake nothing; after an edit before the feedback clear at 860 the re-bake stops where
    the history meets the old one. Every exact frame is the capture's from an empty cache."""
    row = 1000
    script, original = ctx.script_copy()
    cache = os.path.join(ctx.dir, "shared-cache")
    release = capture_release(ctx, "release", ctx.data, row, cache)
    ctx.env["XDG_CACHE_HOME"] = cache
    shot = os.path.join(ctx.dir, "studio.png")

    # The capture's checkpoints reach within a spacing (16 frames) of row 1000: the studio's exact
    # frame needs no bake.
    studio = ctx.studio(["--script", script, "--bake", "on"])
    check(covers(studio.status()["baked"], row - 16 / 3), f"a new studio did not find the capture's checkpoints: "
                                              f"{studio.status()['baked']}")
    hold_release(studio, row)
    check(studio.frame(shot) == release, "after a capture, the studio's exact frame at 1000 is not the capture's")
    studio.until(lambda s: covers(s["baked"], 1120), "the bake passing row 1120", timeout=BAKING)
    studio.quit()

    # Started again, the studio finds all it baked.
    studio = ctx.studio(["--script", script, "--bake", "on"])
    baked = studio.status()["baked"]
    check(covers(baked, 1100), f"the studio started again found only {baked}")
    hold_release(studio, row)
    check(studio.frame(shot) == release, "started again, the studio's exact frame at 1000 is not the capture's")

    # A track the history does not read: nothing is re-baked, the frame is the edited show's.
    request = studio.send("key set contrast 990 0.5 linear")
    studio.answer(request, "edited")
    check(covers(studio.status()["baked"], 1100), "an edit of contrast dropped baked frames")
    edited = exact_frame(studio, request, shot)
    check(edited != release, "a key of contrast at 990 did not change the frame at 1000")
    check(edited == edited_release(ctx, studio, script, "contrast", row),
          "after an edit of contrast the exact frame differs from the capture of the edited script")
    request = studio.send("undo")
    studio.answer(request, "edited")
    check(exact_frame(studio, request, shot) == release, "after the undo the exact frame is not the capture's")

    # A track the history reads, and its undo: the baked frames come back at once.
    request = studio.send("key set cam.rot 900 7.5 smooth")
    studio.answer(request, "edited")
    check(exact_frame(studio, request, shot) != release, "a key of cam.rot at 900 did not change the frame")
    request = studio.send("undo")
    studio.answer(request, "edited")
    baked = studio.status()["baked"]
    check(covers(baked, 1100), f"after the undo of cam.rot the bake holds only {baked}")
    check(exact_frame(studio, request, shot) == release, "after the undo of cam.rot the frame is not the capture's")

    # Before the clear at 860 to 889: the history after the clear does not change, so the
    # checkpoints after it stay and the exact frame at 1000 comes without a history frame drawn.
    keys = [r for r, _, _ in script_keys(original, "zoomx")]
    before = max(r for r in keys if r < 700)
    after = min(r for r in keys if r > before)
    check(after <= 860, f"zoomx has no key between {before} and the clear: {keys}")
    request = studio.send(f"key set zoomx {(before + after) // 2} 2.5 linear")
    studio.answer(request, "edited")
    baked = studio.status()["baked"]
    check(covers(baked, 1100, 889), f"after an edit before the clear the bake holds {baked}")
    warmed = studio.answer(request, "warmed", lambda e: e.get("exact"), timeout=BAKING)
    check(warmed["historyFrames"] == 0, f"after an edit before the clear the exact frame drew history: {warmed}")
    edited = studio.frame(shot)
    check(edited == edited_release(ctx, studio, script, "zoomx", row),
          "after an edit before the clear the exact frame differs from the capture of the edited script")
    # A caption change before the clear reaches past it: another caption stands at 889, and the
    # exact frame is drawn again from the clear (not from before it).
    request = studio.send("key set textindex 850 5 step")
    studio.answer(request, "edited")
    warmed = studio.answer(request, "warmed", lambda e: e.get("exact"), timeout=BAKING)
    check(warmed["historyFrames"] > 0 and warmed["firstDrawnRow"] == 889,
          f"after a caption edit before the clear the exact frame was not drawn from the clear: {warmed}")
    edited = studio.frame(shot)
    check(edited == edited_release(ctx, studio, script, "textindex", row),
          "after a caption edit before the clear the exact frame differs from the capture of the edited script")
    studio.quit()


# The tracks the history of the release render reads: an edit of the others re-draws no checkpoint.
HISTORY_TRACKS = ("cam.rot", "cam.dist", "zoomx", "zoomy", "textindex", "warpfactor", "towerx", "towery", "waves",
                  "wavelen")
# The bake's checkpoints: one every 16 release frames (at 60 fps, 3 a row) from the last frame of
# each feedback clear.
SPACING = 16
FRAMES_A_ROW = 3


def unchanged_before(text, row, tracks=HISTORY_TRACKS):
    """The row before which rows inserted at `row` leave every value of `tracks` as it was: a
    track's keys from `row` on move, so its value changes from the key before `row` on when that
    key leads toward them, and from the first moved key on when it steps."""
    bound = float("inf")
    for track in tracks:
        keys = script_keys(text, track)
        earlier = [(r, i) for r, _, i in keys if r < row]
        moved = [r for r, _, _ in keys if r >= row]
        if moved:
            steps = earlier and earlier[-1][1].lower() in ("step", "0")
            bound = min(bound, earlier[-1][0] if earlier and not steps else moved[0])
    return bound


def scenario_rows_insert(ctx):
    """A bar inserted before the paused row, after the feedback clear at 889, once the bake has
    come to the row: the exact frame shown is byte for byte the capture's of the saved, compiled
    script from row 0 (with an empty cache of its own), and the checkpoints before the first
    frame the insertion changes are kept: the frame is drawn on from the last of them, not
    again from the clear."""
    row, at, count, clear = 1264, 1248, 32, 889
    script, original = ctx.script_copy()
    shot = os.path.join(ctx.dir, "studio.png")
    studio = ctx.studio(["--script", script, "--bake", "on"])
    warmed = hold_release(studio, row)
    check(warmed["firstDrawnRow"] == clear,
          f"a cold studio paused at {row} did not bake from the clear at {clear}: {warmed}")
    check(covers(studio.status()["baked"], row - SPACING / FRAMES_A_ROW, clear),
          f"the bake does not reach row {row}: {studio.status()['baked']}")
    before = studio.frame(shot)

    # Every frame before `unchanged` keeps its values, so every checkpoint up to the first frame
    # at or after it keeps its key.
    unchanged = unchanged_before(original, at)
    check(clear + SPACING / FRAMES_A_ROW < unchanged < at,
          f"the history's tracks change from row {unchanged} on: no checkpoint after the clear to keep")
    start = clear * FRAMES_A_ROW
    first_changing = math.ceil(unchanged * FRAMES_A_ROW)
    kept = start + (first_changing - start) // SPACING * SPACING

    request = studio.send(f"rows insert {at} {count}")
    edited = studio.answer(request, "edited")
    check(edited["what"] == "rows insert" and edited["rows"][0] >= at and edited["keys"] > 0,
          f"rows insert: {edited}")
    baked = studio.status()["baked"]
    check(covers(baked, kept / FRAMES_A_ROW, clear),
          f"after rows inserted at {at} the bake holds {baked}, not the checkpoints from {clear} to "
          f"{kept / FRAMES_A_ROW:.2f}")
    warmed = studio.answer(request, "warmed", lambda e: e.get("exact"), timeout=BAKING)
    first = warmed["firstDrawnRow"]
    check(first is not None and kept <= round(first * FRAMES_A_ROW) and first < at,
          f"after rows inserted at {at} the exact frame was not drawn on from the checkpoints kept "
          f"(at or after row {kept / FRAMES_A_ROW:.2f}, before {at}): {warmed}")
    check(warmed["historyFrames"] == warmed["frame"] - round(first * FRAMES_A_ROW),
          f"the exact frame drew more history frames than those from the last checkpoint kept: {warmed}")
    after = studio.frame(shot)
    check(after != before, f"rows inserted at {at} did not change the frame at {row}")
    check(after == edited_release(ctx, studio, script, "inserted", row),
          f"after rows inserted at {at} the exact frame at {row} differs from the capture of the saved script")
    studio.quit()


def scenario_bake_live(ctx):
    """While the bake draws an edit's history again, the window goes on: between two checkpoints
    of one re-bake it answers commands and presents frames of its own (a bake on the window's
    thread drew several checkpoints between two window frames). SIGTERM during a re-bake ends
    it cleanly."""
    script, _ = ctx.script_copy()
    studio = ctx.studio(["--script", script, "--bake", "on", "--bake-threads", "1"], size=(640, 360))
    hold_release(studio, 1000)
    # cam.rot at 900 changes the history from the clear at 889 on: some 330 frames drawn again.
    request = studio.send("key set cam.rot 900 7.5 smooth")
    studio.answer(request, "edited")
    answers = []
    while not any(e.get("id") == request and e["event"] == "warmed" and e.get("exact") for e in studio.events):
        check(len(answers) < 100000, "the edit's exact frame did not come")
        answers.append(studio.status())
    # The answers from the first checkpoint the re-bake made to its last (before them the
    # warm-up after the edit draws, and no bake).
    made = [i for i in range(1, len(answers)) if answers[i]["checkpoints"] > answers[i - 1]["checkpoints"]]
    check(len(made) >= 2, f"the answers saw the re-bake's checkpoints come {len(made)} times: "
                          f"{[(a['checkpoints'], a['frames']) for a in answers[-40:]]}")
    during = answers[made[0]:made[-1] + 1]
    check(any(a["checkpoints"] == b["checkpoints"] and b["frames"] > a["frames"] for a, b in zip(during, during[1:])),
          f"no command was answered and no window frame presented between two checkpoints of the re-bake: "
          f"{[(a['checkpoints'], a['frames']) for a in during[:40]]}")
    # SIGTERM right after an edit, while its re-bake (and the bake of the rest of the show) draws,
    # ends the studio as quitting does: its threads joined, no file of the history cache left
    # half written.
    request = studio.send("key set cam.rot 900 3.5 smooth")
    studio.answer(request, "edited")
    studio.proc.terminate()
    status = studio.proc.wait(timeout=60)
    check(status == 0, f"after SIGTERM the studio ended with status {status}:\n{studio.error_tail()}")
    check(any(e["event"] == "bye" for e in studio.events), "after SIGTERM the studio did not say bye")
    cache = os.path.join(ctx.env["XDG_CACHE_HOME"], "planetshow", "history")
    left = [name for name in os.listdir(cache) if not name.endswith(".checkpoint")]
    check(not left, f"after SIGTERM the history cache holds files half written: {left[:5]}")


def scenario_bake_fails(ctx):
    """A bake thread that cannot make its OpenGL context (no EGL driver to be found) gives an
    `error` event of the bake, and the studio goes on as with the bake off: it answers, a seek
    comes with its warm-up's frame, a screenshot is taken."""
    env = dict(ctx.env, __EGL_VENDOR_LIBRARY_FILENAMES=os.path.join(ctx.dir, "no-such-vendor.json"))
    studio = ctx.studio(["--bake", "on", "--bake-threads", "2"], env=env)
    failed = studio.wait_for("error", lambda e: e["what"] == "bake")
    check("context" in failed["message"], f"the bake's error does not say what failed: {failed}")
    studio.ask("pause", "status")
    warmed = studio.answer(studio.send("seek 700"), "warmed")
    check(not warmed["exact"], f"a studio whose bake failed showed an exact frame: {warmed}")
    status = studio.status()
    check(status["frame"] == "warm-up" and not status["exact"], f"after the bake failed: {status}")
    shot = os.path.join(ctx.dir, "after-failure.png")
    check(len(studio.frame(shot)) == SIZE[0] * SIZE[1] * 4, "no screenshot after the bake failed")
    # Asked again, the bake tries again, and fails again the same way.
    mark = studio.mark()
    studio.ask("bake on", "status")
    studio.wait_for("error", lambda e: e["what"] == "bake", after=mark)
    studio.status()
    studio.quit()


def scenario_seek_burst(ctx):
    """A burst of seeks: every one is answered by its request id (a `seeked`, and a `warmed` that
    says whether a later seek replaced it before its frame was drawn), the show is drawn at most
    once a window frame however many arrive between two, the window presents frames while the
    warm-ups are drawn, and the last seek's warmed frame is byte for byte the capture's."""
    studio = ctx.studio([])
    studio.hold(300)
    before = studio.status()
    # Thirty seeks and a status in one write: they arrive between the same few window frames,
    # which draw the show once each at most.
    ids = list(range(studio.next_id, studio.next_id + 30))
    asked = studio.next_id + 30
    studio.next_id += 31
    studio.proc.stdin.write("".join(f"#{i} seek {400 + 2 * n}\n" for n, i in enumerate(ids)) + f"#{asked} status\n")
    studio.proc.stdin.flush()
    for n, i in enumerate(ids):
        check(studio.answer(i, "seeked")["row"] == 400 + 2 * n, f"seek #{i} was not answered with its row")
    burst = studio.answer(asked, "status")
    check(burst["drawn"] - before["drawn"] <= burst["frames"] - before["frames"],
          f"30 seeks drew the show {burst['drawn'] - before['drawn']} times in "
          f"{burst['frames'] - before['frames']} window frames")
    # Then seeks one at a time, each answered before the next, with the window's frame count.
    counts = []
    for n in range(20):
        request = studio.send(f"seek {500 + 2 * n}")
        studio.answer(request, "seeked")
        ids.append(request)
        counts.append(studio.status())
    after = studio.answer(ids[-1], "warmed")
    settled = studio.status()
    for i in ids:
        answers = [e for e in studio.events if e.get("id") == i and e["event"] == "warmed"]
        check(len(answers) == 1, f"seek #{i} was answered by {len(answers)} warmed events: {answers}")
        check(answers[0].get("replaced", False) == (i != ids[-1]),
              f"seek #{i}: its warmed says replaced is {answers[0].get('replaced')}: {answers[0]}")
    check(after["row"] == 538 and not after.get("replaced") and after["frames"] == 25, f"the last seek's warmed: {after}")
    check(settled["drawn"] - before["drawn"] <= settled["frames"] - before["frames"],
          f"the seeks drew the show {settled['drawn'] - before['drawn']} times in "
          f"{settled['frames'] - before['frames']} window frames")
    check(counts[-1]["frames"] > counts[0]["frames"],
          f"the window presented no frame during the seeks: {[c['frames'] for c in counts]}")
    frame = studio.frame(os.path.join(ctx.dir, "burst.png"))
    studio.quit()
    check(frame == capture_last(ctx, "burst", 490, 538, 10),
          "after a burst of seeks the frame at row 538 differs from the capture tool's last frame of 490..538")


def scenario_seek_past_end(ctx):
    """Paused with the bake on, a seek past the show's end holds at its last row (the music's end),
    one before its start at row 0, as an editor holds its playhead within its range: each is
    answered by its request id with `seeked` at the row it landed on and the exact `warmed` of
    that row's release frame, and the status calls the frame the release frame."""
    probe = run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                 "file:" + os.path.join(ctx.data, "halcyn-logo.mp3")], env=ctx.env, text=True)
    music_end = float(probe.stdout) * 20.0
    studio = ctx.studio(["--bake", "on"])
    studio.ask("hud off", "status")
    studio.ask("timeline off", "status")
    studio.ask("pause", "status")
    landed = []
    for asked in (4200, 1e6, -30):
        request = studio.send(f"seek {asked}")
        row = studio.answer(request, "seeked")["row"]
        warmed = studio.answer(request, "warmed", lambda e: e.get("exact"), timeout=BAKING)
        check(warmed["row"] == row and row - 1 / 3 < warmed["releaseRow"] <= row,
              f"seek {asked}: seeked {row}, its exact warmed: {warmed}")
        status = studio.status()
        check(status["row"] == row and status["frame"] == "release" and status["exact"],
              f"seek {asked}: the status after its exact frame: {status}")
        landed.append(row)
    check(abs(landed[0] - music_end) < 1.0 and landed[1] == landed[0],
          f"seeks to 4200 and 1e6 landed on {landed[:2]}, not on the music's end at {music_end:.2f}")
    check(landed[2] == 0.0, f"a seek to -30 landed on {landed[2]}, not on row 0")
    studio.quit()


def scenario_warmup_fails(ctx):
    """A warm-up thread that cannot make its OpenGL context gives an `error` event of the warm-up,
    and the window draws the warm-ups itself: a seek still shows the row's exact warm-up frame."""
    env = dict(ctx.env, __EGL_VENDOR_LIBRARY_FILENAMES=os.path.join(ctx.dir, "no-such-vendor.json"))
    studio = ctx.studio([], env=env)
    failed = studio.wait_for("error", lambda e: e["what"] == "warm-up")
    check("context" in failed["message"], f"the warm-up's error does not say what failed: {failed}")
    studio.hold(300)
    request = studio.send("seek 1000")
    warmed = studio.answer(request, "warmed")
    check(not warmed["exact"] and warmed["frames"] == 25 and warmed["row"] == 1000, f"warmed: {warmed}")
    frame = studio.frame(os.path.join(ctx.dir, "window-warmup.png"))
    studio.quit()
    check(frame == capture_last(ctx, "window-warmup", 952, 1000, 10),
          "with no warm-up thread the frame at row 1000 differs from the capture tool's last frame of 952..1000")


def scenario_transport(ctx):
    studio = ctx.studio([])
    studio.hold(400, hud=True)
    held = studio.status()
    check(not held["playing"] and held["row"] == 400, f"paused at 400: {held}")
    # Nothing is to happen here: a while without a change is the check.
    time.sleep(1.5)
    check(studio.status()["row"] == 400, "a paused row moved")

    # A loop of 64 rows: the row wraps back to its start and stays inside, in the studio's own
    # status events of each second while it plays.
    studio.ask("loop 400 464", "status")
    playing = studio.mark()
    studio.ask("play", "status", lambda e: e["playing"])
    studio.wait_for("seeked", lambda e: "id" not in e and e["row"] < 440, after=playing)
    own = studio.mark()
    rows = []
    for _ in range(3):
        event = studio.wait_for("status", lambda e: "id" not in e, after=own)
        own = studio.last
        rows.append(event["row"])
    check(all(400 <= r < 464 for r in rows), f"rows outside the loop: {rows}")
    studio.ask("loop off", "status", lambda e: e["loop"] is None)
    studio.ask("pause", "status", lambda e: not e["playing"])

    # Keys do what the commands do. Without a window manager the keyboard goes to the window
    # under the pointer. A key's events carry no id: each is known by the row it seeks.
    window = xdotool(ctx, "search", "--sync", "--name", "planetshow studio").split()[0]
    xdotool(ctx, "mousemove", "--window", window, 20, 20)
    before = studio.status()["row"]
    for key, step in (("Right", 8), ("shift+Right", 1), ("Up", 32), ("Left", -8), ("Down", -32)):
        pressed = studio.mark()
        xdotool(ctx, "key", key)
        event = studio.wait_for("seeked", after=pressed)
        check(event["row"] == before + step, f"{key}: sought {event['row']}, expected {before + step}")
        before = event["row"]
        studio.wait_for("warmed", lambda e: e["row"] == before, after=pressed)
    pressed = studio.mark()
    xdotool(ctx, "key", "space")
    studio.wait_for("status", lambda e: e["playing"], after=pressed)
    pressed = studio.mark()
    xdotool(ctx, "key", "space")
    # While playing, the studio's own status events come too: Space's says it paused.
    studio.wait_for("status", lambda e: not e["playing"], after=pressed)
    pressed = studio.mark()
    xdotool(ctx, "key", "Home")
    check(studio.wait_for("seeked", after=pressed)["row"] == 0, "Home did not seek to row 0")
    check("unknown" in studio.ask("bogus 1 2", "error")["message"], "an unknown command gave no error event")
    studio.quit()


def scenario_script_reload(ctx):
    script, original = ctx.script_copy()
    studio = ctx.studio(["--script", script])
    studio.hold(300)
    before = studio.frame(os.path.join(ctx.dir, "before.png"))

    # Contrast 0 everywhere makes the frame white. A reload after a save on disk answers no
    # command: it carries no id.
    start = original.index("[contrast]")
    end = original.index("[", start + 1)
    white_script = original[:start] + "[contrast]\n0 0.0 step\n\n" + original[end:]
    saved = studio.mark()
    rename_over(script, white_script)
    reloaded = studio.wait_for("reloaded", lambda e: e["what"] == "script", after=saved)
    check("id" not in reloaded, f"a reload of a saved file carries an id: {reloaded}")
    studio.wait_for("warmed", lambda e: e["row"] == 300, after=saved)
    white_pixels = studio.frame(os.path.join(ctx.dir, "white.png"))
    check(white_pixels != before, "the edited script did not change the frame")
    bright = sum(1 for i in range(0, len(white_pixels), 4) if min(white_pixels[i:i + 3]) >= 250)
    check(bright > 0.9 * SIZE[0] * SIZE[1], f"contrast 0 should make the frame white ({bright} white pixels)")

    # A script with an error: the event names its line, the frame stays as it was.
    broken = white_script.splitlines()
    broken_line = len(broken) - 2
    broken[broken_line - 1] = "12 not-a-number linear"
    saved = studio.mark()
    with open(script, "w") as f:
        f.write("\n".join(broken) + "\n")
    error = studio.wait_for("error", lambda e: e["what"] == "script", after=saved)
    check(error["line"] == broken_line, f"error on line {error['line']}, expected {broken_line}: {error}")
    check(studio.frame(os.path.join(ctx.dir, "kept.png")) == white_pixels, "a broken script changed the frame")

    saved = studio.mark()
    rename_over(script, original)
    studio.wait_for("reloaded", lambda e: e["what"] == "script", after=saved)
    studio.wait_for("warmed", lambda e: e["row"] == 300, after=saved)
    check(studio.status()["errors"] == 0, "saving a good script did not clear the error")
    check(studio.frame(os.path.join(ctx.dir, "again.png")) == before, "the restored script did not restore the frame")
    studio.quit()


def scenario_shader_reload(ctx):
    shaders = os.path.join(ctx.dir, "shaders")
    shutil.copytree(os.path.join(ctx.source, "shaders"), shaders,
                    ignore=lambda d, names: [n for n in names if not n.endswith((".frag", ".vert"))])
    post = os.path.join(shaders, "fs_post.frag")
    good = open(post).read()
    studio = ctx.studio(["--shaders", shaders])
    studio.hold(300)
    before = studio.frame(os.path.join(ctx.dir, "before.png"))

    lines = good.splitlines()
    bad_line = len(lines) - 1
    lines.insert(bad_line - 1, "this is not glsl;")
    saved = studio.mark()
    rename_over(post, "\n".join(lines) + "\n")
    error = studio.wait_for("error", lambda e: e["what"] == "shader", after=saved)
    check(error["file"].endswith("fs_post.frag"), f"the error names {error['file']}")
    check(error["line"] == bad_line, f"error on line {error['line']}, expected {bad_line}")
    studio.wait_for("warmed", lambda e: e["row"] == 300, after=saved)
    check(studio.frame(os.path.join(ctx.dir, "kept.png")) == before, "a broken shader changed the frame")

    saved = studio.mark()
    rename_over(post, good)
    studio.wait_for("reloaded", lambda e: e["what"] == "shaders", after=saved)
    studio.wait_for("warmed", lambda e: e["row"] == 300, after=saved)
    check(studio.status()["errors"] == 0, "saving a good shader did not clear the error")
    check(studio.frame(os.path.join(ctx.dir, "again.png")) == before, "the restored shader did not restore the frame")
    studio.quit()


def scenario_reload_storm(ctx):
    """A script saved a hundred times in a second is reloaded once or a few times, not a
    hundred, and the studio still answers at once afterwards."""
    script, text = ctx.script_copy()
    studio = ctx.studio(["--script", script])
    studio.hold(300, hud=True)
    storm = studio.mark()
    start = time.monotonic()
    for n in range(100):
        rename_over(script, text + f"# save {n}\n")
    check(time.monotonic() - start < 5, "saving took too long to be a storm")
    # Every save is on disk before the status is asked for: once it shows nothing pending,
    # every reload the storm asked for has run.
    studio.settled()
    asked = time.monotonic()
    status = studio.status()
    check(time.monotonic() - asked < 10, "the studio fell behind after the storm")
    reloads = sum(1 for e in studio.events[storm:] if e["event"] == "reloaded")
    check(1 <= reloads <= 5, f"{reloads} reloads for one burst of saves")
    check(status["errors"] == 0, f"errors after the storm: {status}")
    studio.quit()


def scenario_key_edit(ctx):
    script, original = ctx.script_copy()
    studio = ctx.studio(["--script", script])
    studio.hold(100)
    before = studio.frame(os.path.join(ctx.dir, "before.png"))

    # A key set and saved changes one line of the script; the frame shows it.
    request = studio.send("key set contrast 100 0.5 linear")
    edited = studio.answer(request, "edited")
    check(edited["text"].split() == ["100", "0.5", "linear"], f"edited: {edited}")
    studio.answer(request, "warmed", lambda e: e["row"] == 100)
    saving = studio.mark()
    studio.ask("save", "saved", lambda e: e["path"] == script)
    saved = open(script).read().splitlines()
    lines = original.splitlines()
    check(len(saved) == len(lines) + 1 and saved[:edited["line"] - 1] + saved[edited["line"]:] == lines,
          "the saved script differs from the original by more than the new key's line")
    check(studio.frame(os.path.join(ctx.dir, "after.png")) != before, "the new key did not change the frame")

    # The watcher sees the studio's own save: once it has looked (nothing pending), the save
    # has cost nothing: no reload, and undo, redo and undo still work.
    studio.settled()
    reloads = [e for e in studio.events[saving:] if e["event"] == "reloaded"]
    check(not reloads, f"the studio reloaded its own save: {reloads}")
    studio.ask("undo", "edited", lambda e: e["what"] == "undo" and e["unsaved"])
    studio.ask("redo", "edited", lambda e: e["what"] == "redo" and not e["unsaved"])
    studio.ask("undo", "edited", lambda e: e["what"] == "undo")
    studio.ask("save", "saved")
    check(open(script).read() == original, "undo and save did not restore the script byte for byte")

    # Faulty edits change nothing.
    for command in ("key set contrast 3000000000 1", "key set contrast 1 nan", "key set nosuch 1 1",
                    "key set contrast 1 1 wobbly", "key delete contrast 99"):
        studio.ask(command, "error")
    check(open(script).read() == original, "a refused edit changed the script")

    # The file changed by someone else while the studio holds an edit: both are kept apart.
    studio.ask("key set contrast 100 0.5 linear", "edited")
    theirs = original + "# their change\n"
    changed = studio.mark()
    rename_over(script, theirs)
    studio.wait_for("error", lambda e: e["what"] == "conflict", after=changed)
    studio.ask("save", "error", lambda e: e["what"] == "conflict")
    check(open(script).read() == theirs, "the studio overwrote a change made on disk")
    mine = os.path.join(ctx.dir, "mine.txt")
    studio.ask(f"save {mine}", "saved", lambda e: e["path"] == mine)
    check("100" in open(mine).read() and open(mine).read() != theirs, "save PATH did not write the studio's version")
    # Reload takes the file and drops the edit, which undo brings back.
    studio.ask("reload", "reloaded", lambda e: e["what"] == "script")
    studio.ask("save", "saved")
    check(open(script).read() == theirs, "after reload the studio's version is not the file's")
    undone = studio.ask("undo", "edited", lambda e: e["what"] == "undo")
    check(undone["unsaved"] and (undone["text"] or "").split()[:2] == ["100", "0.5"],
          f"undo after reload did not bring the dropped edit back: {undone}")
    studio.quit()


def single(value):
    """A number as the 32-bit float a track holds."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


def script_keys(text, track):
    """The keys (row, value, interpolation) of one section of a show script."""
    keys, inside = [], False
    for line in text.splitlines():
        code = line.split("#", 1)[0].strip()
        if code.startswith("["):
            inside = code == f"[{track}]"
        elif code and inside:
            row, value, interpolation = code.split()
            keys.append((int(row), single(float(value)), interpolation))
    return keys


def paused_at_corner(ctx, script, size):
    """A paused studio of `script` and its window's id, the window moved to the screen's corner so
    that window and screen pixels are the same (for the pointer and screenshots)."""
    studio = ctx.studio(["--script", script], size=size)
    studio.ask("pause", "status")
    window = xdotool(ctx, "search", "--sync", "--name", "planetshow studio").split()[0]
    xdotool(ctx, "windowmove", "--sync", window, 0, 0)
    return studio, window


def scenario_timeline(ctx):
    script, original = ctx.script_copy()
    studio, window = paused_at_corner(ctx, script, (640, 360))
    studio.seek_and_settle(100)
    timeline = studio.status()["timeline"]
    check(timeline is not None and timeline["from"] == 0 and timeline["to"] > 3000,
          f"the timeline does not show the whole show: {timeline}")
    left, top, width, height = timeline["lanes"]

    def row_at(view, x):
        return view["from"] + (x + 0.5 - left) * (view["to"] - view["from"]) / width

    # The pointer's and the keys' events answer no command: each is waited for after a mark
    # taken before it, by what it says.
    def press(*args):
        pressed = studio.mark()
        xdotool(ctx, *args)
        return pressed

    # A click on the waveform (the lanes' first, two rows high) seeks to the row under the pointer.
    x, y = left + int(width * 0.3), top + timeline["rowHeight"]
    xdotool(ctx, "mousemove", "--window", window, x, y)
    clicked = press("click", 1)
    sought = studio.wait_for("seeked", after=clicked)["row"]
    check(abs(sought - row_at(timeline, x)) < 1e-6, f"a click at x {x} sought {sought}, not {row_at(timeline, x)}")
    studio.wait_for("warmed", lambda e: e["row"] == sought, after=clicked)

    # The wheel zooms in around the pointer: the row under it stays.
    wheeled = press("click", 4)
    zoomed = studio.wait_for("status", lambda e: e["timeline"] and e["timeline"]["to"] - e["timeline"]["from"] <
                             timeline["to"] - timeline["from"], after=wheeled)["timeline"]
    check(abs(row_at(zoomed, x) - row_at(timeline, x)) < 1e-6, f"zooming moved the row under the pointer: {zoomed}")

    # The band's top edge dragged up past two thirds of the window: the band stops there, and
    # shows more track rows.
    band = zoomed["band"]
    xdotool(ctx, "mousemove", "--window", window, 300, band[1])
    dragged = press("mousedown", 1)
    xdotool(ctx, "mousemove", "--window", window, 300, band[1] - 60)
    xdotool(ctx, "mousemove", "--window", window, 300, 5)
    xdotool(ctx, "mouseup", 1)
    raised = studio.wait_for("status", lambda e: e["timeline"]["band"] != band, after=dragged)["timeline"]
    check(raised["band"] == [0, 360 - 240, 640, 240] and raised["rows"][3] > zoomed["rows"][3],
          f"the edge dragged to the top made the band {raised['band']} with rows {raised['rows']}, not two thirds "
          f"of the window with more rows than {zoomed['rows']}")

    # Picking "contrast" (the ninth) by its name, then keys at the playhead.
    contrast_y = raised["rows"][1] + (8 - raised["firstTrack"]) * raised["rowHeight"] + raised["rowHeight"] // 2
    check(raised["firstTrack"] <= 8 < raised["firstTrack"] + raised["rows"][3] // raised["rowHeight"],
          f"contrast's row is not shown: {raised}")
    xdotool(ctx, "mousemove", "--window", window, 10, contrast_y)
    xdotool(ctx, "click", 1)
    studio.until(lambda s: s["timeline"]["track"] == "contrast", "a click on its name did not pick contrast")
    studio.seek_and_settle(100)
    made = studio.wait_for("edited", after=press("key", "k"))
    # Row 100 is half-way between beats 96 and 104; it goes to the later one. Contrast fades
    # in linearly from 0 at row 0 to 1 at row 128: at the playhead it is 100/128.
    check(made["what"] == "key set" and made["track"] == "contrast" and made["row"] == 104, f"K: {made}")
    check(abs(made["value"] - 100 / 128) < 1e-6, f"K did not take the value at the playhead: {made}")
    raised = studio.wait_for("edited", after=press("key", "KP_Add"))
    check(raised["row"] == 104 and abs(raised["value"] - (made["value"] + 0.1)) < 1e-6, f"+: {raised}")
    cycled = studio.wait_for("edited", after=press("key", "i"))
    check(cycled["interpolation"] == "smooth", f"I after a linear key: {cycled}")
    deleted = studio.wait_for("edited", after=press("key", "Delete"))
    check(deleted["what"] == "key delete", f"Delete did not delete the key: {deleted}")

    # G hides the graph and shows it again.
    xdotool(ctx, "key", "g")
    studio.until(lambda s: s["timeline"]["graph"] is None, "G did not hide the graph")
    xdotool(ctx, "key", "g")
    studio.until(lambda s: s["timeline"]["graph"] is not None, "G did not show the graph again")

    # Dragging the point of contrast's key at row 860 (value 0) in the graph moves it to the
    # beat and value under the pointer, the value rounded to a tenth of the track's step (0.01).
    view = studio.status()["timeline"]
    cx, cy, cw, ch = view["graph"]
    low, high = view["values"]
    key_x = cx + (860 - view["from"]) * cw / (view["to"] - view["from"])
    key_y = cy + ch - (0 - low) / (high - low) * ch
    xdotool(ctx, "mousemove", "--window", window, round(key_x), round(key_y))
    dragged = press("mousedown", 1)
    to_x, to_y = round(key_x) + 25, round(key_y) - 30
    xdotool(ctx, "mousemove", "--window", window, to_x, to_y)
    xdotool(ctx, "mouseup", 1)
    moved = studio.wait_for("edited", after=dragged)
    want_row = round((view["from"] + (to_x - cx) * (view["to"] - view["from"]) / cw) / 8) * 8
    want_value = low + (cy + ch - to_y) / ch * (high - low)
    check(moved["what"] == "key move" and moved["from"] == 860 and moved["row"] == want_row and
          abs(moved["value"] - want_value) <= 0.0051, f"drag to row {want_row}, value {want_value:.4f}: {moved}")
    check(moved["text"].split()[:1] == [str(want_row)], f"the move did not name the key's new line: {moved}")

    # Saved and compiled by tracktool, the script gives the keys the studio showed: the
    # original ones with the dragged key moved (the key K made was deleted again).
    studio.ask("save", "saved", lambda e: e["path"] == script)
    compiled = os.path.join(ctx.dir, "compiled")
    tracktool = os.environ["PLANETSHOW_TRACKTOOL"]
    run([tracktool, "compile", script, compiled])
    dump = run([tracktool, "dump", os.path.join(compiled, "sync_contrast.track")], text=True).stdout
    got = [(int(r), single(float(v)), i) for r, v, i in (line.split()[:3] for line in dump.splitlines()
                                                          if line.strip() and not line.startswith(("[", "#")))]
    want = sorted([k for k in script_keys(original, "contrast") if k[0] != 860] +
                  [(want_row, single(moved["value"]), "linear")])
    check(got == want, f"tracktool compiled {got}, the studio showed {want}")

    # Once the watcher has looked at the save, Ctrl+Z still undoes all five edits.
    studio.settled()
    for _ in range(5):
        undone = studio.wait_for("edited", after=press("key", "ctrl+z"))
        check(undone["what"] == "undo", f"Ctrl+Z did not undo: {undone}")
    studio.wait_for("saved", lambda e: e["path"] == script, after=press("key", "ctrl+s"))
    check(open(script).read() == original, "five edits undone and saved did not give the script back byte for byte")

    # T hides the timeline.
    xdotool(ctx, "key", "t")
    studio.until(lambda s: s["timeline"] is None, "T did not hide the timeline")
    studio.quit()


def scenario_files_removed(ctx):
    data = os.path.join(ctx.dir, "data")
    shutil.copytree(ctx.data, data)
    studio = ctx.studio(["--data", data])
    check(studio.ready["music"], "the copied show has no music")
    studio.hold(300, hud=True)
    aside = os.path.join(ctx.dir, "aside")
    os.makedirs(aside)
    for name, what in (("halcyn-logo.mp3", "music"), ("gfx/title.png", "picture"), ("logo_draft1.obj", "mesh")):
        removed = studio.mark()
        os.rename(os.path.join(data, name), os.path.join(aside, os.path.basename(name)))
        error = studio.wait_for("error", lambda e, what=what: e["what"] == what, after=removed)
        check(error["file"].endswith(name), f"removing {name} reported {error}")
        status = studio.status()
        check(status["errors"] >= 1, f"the error is not shown: {status}")
        if what == "music":
            check(not status["music"], "the studio says it still has music")
        restored = studio.mark()
        shutil.copy(os.path.join(aside, os.path.basename(name)), os.path.join(data, name))
        reloaded = "pictures" if what == "picture" else what
        studio.wait_for("reloaded", lambda e, r=reloaded: e["what"] == r and e.get("complete", True), after=restored)
        check(studio.status()["errors"] == 0, f"restoring {name} did not clear the error")
    check(studio.status()["music"], "the restored music is not playing")
    studio.quit()


def scenario_bytes(ctx):
    """Bytes that are not UTF-8, NUL bytes and long lines in commands, the script and file
    names: every event is one line of JSON in UTF-8 (such bytes written as U+FFFD), each is
    answered as the README says, and the studio goes on answering."""
    # The show and its script in a folder whose name holds a Latin-1 byte.
    # (A str path holds such a byte as a surrogate escape; os.fsencode gives back the bytes.)
    data = os.path.join(ctx.dir, os.fsdecode(b"donn\xe9es"))
    shutil.copytree(ctx.data, data)
    script = os.path.join(data, os.fsdecode(b"sc\xe9nario.txt"))
    shutil.copy(os.path.join(ctx.source, "show", "art", "show.txt"), script)
    original = open(script, "rb").read()
    studio = ctx.studio(["--data", data, "--script", script])
    check(studio.ready["data"].endswith("/donn\ufffdes"), f"ready names the data folder {studio.ready['data']}")
    check(studio.ready["script"].endswith("/donn\ufffdes/sc\ufffdnario.txt"), f"ready: {studio.ready}")
    studio.ask("pause", "status")
    shot = os.path.join(data, os.fsdecode(b"pr\xe9vue.png"))
    shown = studio.answer(studio.send_bytes(b"screenshot " + os.fsencode(shot)), "screenshot")
    check(shown["path"].endswith("/pr\ufffdvue.png") and os.path.exists(shot), f"screenshot: {shown}")

    # Command lines: each gets an error quoting it, and the studio still answers.
    missing = os.fsencode(os.path.join(data, os.fsdecode(b"nul\xe9part"), "a.png"))
    for line, quoted in ((b"\x00\x01\x02\xff", "'\x00\x01\x02\ufffd'"), (b"\xff", "'\ufffd'"),
                         (b"\x80", "'\ufffd'"),  # a lone UTF-8 continuation byte
                         (b"seek 1\xe9", "'1\ufffd'"), (b"key set contr\xe2\x82 1 1", "'contr\ufffd'"),
                         (b"x" * 1000000, "'" + "x" * 1000000 + "'"), (b"screenshot a\x00b.png", "NUL"),
                         (b"screenshot " + missing, "/nul\ufffdpart/a.png")):
        error = studio.answer(studio.send_bytes(line), "error")
        check(quoted in error["message"] + (error["file"] or ""), f"{line[:40]!r}: {str(error)[:300]}")
        studio.status()

    # Scripts saved over the one in use: each is reloaded or refused, never the end.
    # New lines go into the contrast section between its keys at rows 0 and 128.
    contrast = original.index(b"\n128 ", original.index(b"[contrast]")) + 1

    def in_contrast(line):
        return original[:contrast] + line + b"\n" + original[contrast:]

    for name, text, refused in (
            ("a Latin-1 value", in_contrast(b"10 \xe9t\xe9 linear"), "\ufffdt\ufffd"),
            ("a NUL byte", in_contrast(b"10 0.5\x00 linear"), "NUL"),
            ("a Latin-1 comment", in_contrast(b"100 0.5 linear # r\xe9glage"), None),
            ("a Latin-1 marker", in_contrast(b"# @ d\xe9but\n104 0.5 linear"), None),
            ("CR LF line ends", original.replace(b"\n", b"\r\n"), None),
            ("a UTF-8 byte order mark", b"\xef\xbb\xbf" + original, None)):
        saved = studio.mark()
        rename_over_bytes(script, text)
        studio.settled()
        events = [e for e in studio.events[saved:] if e["event"] in ("reloaded", "error")]
        if refused:
            check(len(events) == 1 and events[0]["event"] == "error" and refused in events[0]["message"] and
                  events[0]["line"] == original[:contrast].count(b"\n") + 1, f"{name}: {events}")
        else:
            check([e["event"] for e in events] == ["reloaded"], f"{name}: {events}")
        studio.status()

    # A key edit of a line with a Latin-1 comment quotes it; saved, the comment keeps its bytes.
    rename_over_bytes(script, in_contrast(b"100 0.5 linear # r\xe9glage"))
    studio.settled()
    edited = studio.ask("key set contrast 100 0.75", "edited")
    check(edited["text"].split() == ["100", "0.75", "linear", "#", "r\ufffdglage"], f"edited: {edited}")
    studio.ask("save", "saved", lambda e: e["path"].endswith("/sc\ufffdnario.txt"))
    check(b" r\xe9glage\n" in open(script, "rb").read(), "the save changed the comment's bytes")
    studio.quit()


def rename_over_bytes(path, data):
    temporary = path + ".saving"
    with open(temporary, "wb") as f:
        f.write(data)
    os.rename(temporary, path)


def scenario_recovery(ctx):
    """Unsaved key edits outlive a studio killed with SIGKILL: the next studio on the script
    finds them, `recover` takes them in as unsaved edits, `recover discard` drops them."""
    script, original = ctx.script_copy()
    recovery = script + ".recover"
    studio = ctx.studio(["--script", script])
    studio.ask("pause", "status")
    studio.ask("key set contrast 100 0.5 linear", "edited")
    studio.ask("key set contrast 104 0.25 linear", "edited")
    edits = open(recovery).read()
    check([100, 104] == [row for row, value, _ in script_keys(edits, "contrast") if value in (0.5, 0.25)],
          "the recovery file lacks the edits")
    check(not [n for n in os.listdir(ctx.dir) if n.endswith(".tmp")], "a temporary file was left behind")
    studio.proc.kill()
    studio.proc.wait()
    check(open(script).read() == original, "the script changed without a save")

    studio = ctx.studio(["--script", script])
    found = studio.wait_for("recovery")
    check(found["file"] == recovery and found["state"] == "found" and "id" not in found, f"recovery: {found}")
    check(studio.status()["recovery"] == recovery, "status does not name the recovery file")
    taken = studio.ask("recover", "edited", lambda e: e["what"] == "recover")
    check(taken["unsaved"] and taken["text"].split() == ["100", "0.5", "linear"], f"recover: {taken}")
    check(studio.status()["recovery"] is None, "the recovery file still waits after recover")
    # Undo goes back to the file's version: nothing unsaved, no recovery file.
    studio.ask("undo", "edited", lambda e: e["what"] == "undo" and not e["unsaved"])
    check(not os.path.exists(recovery), "an undo back to the file's version left the recovery file")
    studio.ask("redo", "edited", lambda e: e["what"] == "redo" and e["unsaved"])
    check(open(recovery).read() == edits, "redo did not write the recovery file again")
    studio.ask("save", "saved")
    check(open(script).read() == edits and not os.path.exists(recovery), "save did not take the recovery's place")

    # Dropped: the file goes and the script stays as saved.
    studio.ask("key set contrast 100 0.75 linear", "edited")
    studio.proc.kill()
    studio.proc.wait()
    studio = ctx.studio(["--script", script])
    studio.wait_for("recovery")
    studio.ask("recover discard", "recovery", lambda e: e["state"] == "discarded")
    check(not os.path.exists(recovery), "recover discard left the file")
    studio.ask("recover", "error")
    # A normal end removes the recovery file of edits not saved.
    studio.ask("key set contrast 100 0.75 linear", "edited")
    check(os.path.exists(recovery), "no recovery file after an edit")
    studio.quit()
    check(not os.path.exists(recovery) and open(script).read() == edits, "a normal end left the recovery file")


def compiled_keys(ctx, path, name):
    """Every track tracktool compiles from the script at `path`: {track: [(row, value, interpolation)]}."""
    tracktool = os.environ["PLANETSHOW_TRACKTOOL"]
    out = os.path.join(ctx.dir, name)
    shutil.rmtree(out, ignore_errors=True)
    run([tracktool, "compile", path, out])
    tracks = {}
    for file in sorted(os.listdir(out)):
        dump = run([tracktool, "dump", os.path.join(out, file)], text=True).stdout
        name = file[len("sync_"):-len(".track")]
        tracks[name] = script_keys(dump, name)
    return tracks


class KeyModel:
    """The keys of a script as the commands should leave them, worked out here on their own."""

    def __init__(self, text):
        self.tracks = {}
        for line in text.splitlines():
            code = line.split("#", 1)[0].strip()
            if code.startswith("["):
                self.tracks[code[1:-1]] = {}
                track = code[1:-1]
            elif code:
                row, value, interpolation = code.split()
                self.tracks[track][int(row)] = (single(float(value)), interpolation)
        self.selection, self.copied = set(), []

    def select(self, tracks, low, high, add=False):
        if not add:
            self.selection = set()
        self.selection |= {(t, r) for t in tracks for r in self.tracks.get(t, {}) if low <= r <= high}

    def place(self, keys):
        """Keys (track, row, value, interpolation) put onto their rows, replacing what is there."""
        for track, row, value, interpolation in keys:
            self.tracks[track][row] = (value, interpolation)
        self.selection = {(t, r) for t, r, _, _ in keys}

    def edit(self, change):
        taken = []
        for track, row in sorted(self.selection):
            value, interpolation = self.tracks[track].pop(row)
            taken.append(change(track, row, value, interpolation))
        self.place(taken)

    def paste(self, row):
        low = min(r for _, r, _, _ in self.copied)
        self.place([(t, r - low + row, v, i) for t, r, v, i in self.copied])

    def rows(self, row, count):
        """Rows inserted (count > 0) or removed (count < 0)."""
        for track, keys in self.tracks.items():
            self.tracks[track] = {(r if r < row else r + count): k for r, k in keys.items()
                                  if r < row or count > 0 or r >= row - count}
        self.selection = {(t, r if r < row else r + count) for t, r in self.selection
                          if r < row or count > 0 or r >= row - count}

    def compiled(self):
        return {t: sorted((r, v, i) for r, (v, i) in keys.items()) for t, keys in self.tracks.items()}


def scenario_selection(ctx):
    """The selection's commands on the default show, as an author would use them: a bar inserted
    at 2400, the camera's move from the pitch copied into the credits, every key of the change
    made smooth, moved, scaled and deleted. After every command and every undo the script the
    studio saves compiles (by tracktool) to the keys worked out here, and so do the keys the
    studio holds (its tracks' keys copied and pasted back onto their own rows); undone step by
    step, the script is the original byte for byte. Refusals change nothing."""
    script, original = ctx.script_copy()
    side = os.path.join(ctx.dir, "side.txt")
    studio = ctx.studio(["--script", script])
    studio.ask("pause", "status")
    model = KeyModel(original)
    tracks = [entry for entry in model.tracks]

    for command, what in (("keys move 8", "nothing is selected"), ("keys paste 0", "nothing is copied"),
                          ("keys copy", "nothing is selected"), ("rows insert 0 0", "at least 1"),
                          ("rows insert 3000000000 1", "32-bit"), ("select nosuch 0 10", "nosuch"),
                          ("select * 10 0", "FROM"), ("keys set nan", "finite"), ("keys scale inf", "finite"),
                          ("keys interpolation wobbly", "wobbly"), ("rows remove 1 -3", "at least 1")):
        error = studio.ask(command, "error")
        check(what in error["message"], f"{command}: {error}")
    studio.ask("select * 2147483600 2147483647", "selected")
    studio.ask("select * -2147483648 2147483647", "selected", lambda e: e["keys"] > 0)
    # The last key of the show moved past the 32-bit rows: refused.
    studio.ask("select contrast 0 2147483647", "selected")
    error = studio.ask("keys move 2147483647", "error")
    check("32-bit" in error["message"], f"a move outside the rows: {error}")
    studio.ask(f"save {side}", "saved")
    check(open(side).read() == original, "a refused command changed the script")

    def differences(got, want):
        return str({t: (got.get(t), want.get(t)) for t in want.keys() | got.keys() if got.get(t) != want.get(t)})[:1500]

    def compare(command, want):
        """The script the studio saves, and the keys its tracks hold, against the model's keys.
        The studio's keys are copied from its tracks and pasted back onto their own rows (an edit
        undone again at once): the script then saved holds them, in place of the text's keys on
        their rows, beside any key of the text that its tracks lack."""
        studio.ask(f"save {side}", "saved", lambda e: e["path"] == side)
        got = compiled_keys(ctx, side, "compiled")
        check(got == want, f"after '{command}' tracktool compiled keys other than the commands make: " +
              differences(got, want))
        total = sum(len(k) for k in want.values())
        everything = studio.ask("select * -2147483648 2147483647", "selected")
        check(everything["keys"] == total, f"after '{command}' the studio holds {everything['keys']} keys, "
                                           f"the script {total}")
        studio.ask("keys copy", "selected", lambda e: e["copied"] == total)
        studio.ask(f"keys paste {everything['from']}", "edited", lambda e: e["what"] == "keys paste")
        studio.ask(f"save {side}", "saved", lambda e: e["path"] == side)
        held = compiled_keys(ctx, side, "held")
        check(held == want, f"after '{command}' the keys the studio's tracks hold differ from those the commands "
                            f"make: " + differences(held, want))
        studio.ask("undo", "edited", lambda e: e["what"] == "undo")

    edits = []
    wanted = [model.compiled()]

    def after(command, change, what):
        """The edit made by the studio and by the model, then both compared."""
        edits.append(command)
        event = studio.ask(command, "edited")
        change()
        check(event["what"] == what, f"{command}: {event}")
        wanted.append(model.compiled())
        compare(command, wanted[-1])
        return event

    studio.ask("select none", "selected", lambda e: e["keys"] == 0 and e["from"] is None)
    model.selection = set()
    inserted = after("rows insert 2400 32", lambda: model.rows(2400, 32), "rows insert")
    later = [(t, r) for t, keys in KeyModel(original).tracks.items() for r in keys if r >= 2400]
    check(inserted["keys"] == len(later) and inserted["rows"] == [min(r for _, r in later),
                                                                    max(r for _, r in later) + 32] and
          sorted(inserted["tracks"]) == sorted({t for t, _ in later}), f"rows insert: {inserted}")

    studio.ask("select cam.rot,cam.dist 352 860", "selected")
    model.select(["cam.rot", "cam.dist"], 352, 860)
    copied = studio.ask("keys copy", "selected")
    model.copied = [(t, r, *model.tracks[t][r]) for t, r in sorted(model.selection)]
    check(copied["copied"] == len(model.copied) and copied["tracks"] == sorted({"cam.rot", "cam.dist"}),
          f"keys copy: {copied}")
    pasted = after("keys paste 2432", lambda: model.paste(2432), "keys paste")
    check(pasted["rows"][0] <= 2432 and pasted["tracks"] == [t for t in tracks if t in ("cam.rot", "cam.dist")],
          f"keys paste: {pasted}")
    selected = studio.ask("select * 860 1200", "selected")
    model.select(tracks, 860, 1200)
    check(selected["keys"] == len(model.selection) and selected["from"] == min(r for _, r in model.selection),
          f"select: {selected}")
    for command, change, what in (
            ("keys interpolation smooth", lambda t, r, v, i: (t, r, v, "smooth"), "keys interpolation"),
            ("keys move 8", lambda t, r, v, i: (t, r + 8, v, i), "keys move"),
            ("keys move -1", lambda t, r, v, i: (t, r - 1, v, i), "keys move"),
            ("keys scale 2", lambda t, r, v, i: (t, r, single(v * 2), i), "keys scale"),
            ("keys add 0.5", lambda t, r, v, i: (t, r, single(v + 0.5), i), "keys add"),
            ("keys set 1.25", lambda t, r, v, i: (t, r, single(1.25), i), "keys set")):
        after(command, lambda change=change: model.edit(change), what)
        studio.ask(f"select * {min(r for _, r in model.selection)} {max(r for _, r in model.selection)}",
                   "selected")
        model.select(tracks, min(r for _, r in model.selection), max(r for _, r in model.selection))
    after("rows remove 880 24", lambda: model.rows(880, -24), "rows remove")
    studio.ask("select * 0 1000", "selected")
    model.select(tracks, 0, 1000)

    def deleted():
        for t, r in model.selection:
            del model.tracks[t][r]
        model.selection = set()
    after("keys delete", deleted, "keys delete")
    for command, want in zip(reversed(edits), reversed(wanted[:-1])):
        studio.ask("undo", "edited", lambda e: e["what"] == "undo")
        compare(f"undo of {command}", want)
    studio.ask("undo", "error")
    studio.ask("save", "saved", lambda e: e["path"] == script)
    check(open(script).read() == original, "every edit undone did not give the script back byte for byte")
    studio.quit()

    # Without a script the studio selects and copies, and an edit says it needs one.
    studio = ctx.studio([])
    check(studio.ask("select * 0 100", "selected")["keys"] > 0, "no keys selected without a script")
    error = studio.ask("keys delete", "error")
    check("--script" in error["message"], f"an edit without a script: {error}")
    studio.quit()


def scenario_dope_sheet(ctx):
    """With the pointer on the dope sheet: a rectangle drawn over the marks of two tracks selects
    their keys in its rows, a selected mark dragged a beat later moves them all as one edit,
    Delete deletes them, and Ctrl+Z twice gives the original script back byte for byte. Then a
    show of one's own (--new) is edited and saved where it was made."""
    script, original = ctx.script_copy()
    studio, window = paused_at_corner(ctx, script, (640, 360))
    view = studio.status()["timeline"]
    left, top, width, height = view["lanes"]

    def x_of(view, row):
        return left + (row - view["from"]) * width / (view["to"] - view["from"])

    def press(*args):
        pressed = studio.mark()
        xdotool(ctx, *args)
        return pressed

    # Zoomed in around row 900 (the wheel over the waveform), and the track rows scrolled by
    # three (the wheel over the names) to show contrast's and brightness's rows.
    xdotool(ctx, "mousemove", "--window", window, round(x_of(view, 900)), top + view["rowHeight"])
    for _ in range(12):
        xdotool(ctx, "click", 4)
    xdotool(ctx, "mousemove", "--window", window, 10, view["rows"][1] + 2)
    for _ in range(3):
        xdotool(ctx, "click", 5)
    view = studio.until(lambda s: s["timeline"]["to"] - s["timeline"]["from"] < 400 and
                        s["timeline"]["firstTrack"] == 3, "zooming in and scrolling the rows")["timeline"]
    line = view["rowHeight"]
    lines = {t: TRACK_ROWS.index(t) for t in ("contrast", "brightness")}

    def y_of(track):
        return view["rows"][1] + line * (lines[track] - view["firstTrack"] + 0.5)

    def free_x(track, x):
        """An x near `x` with no mark of `track` within a mark's width (at most 16 pixels)."""
        rows = [r for r, _, _ in script_keys(original, track)]
        while any(abs(x_of(view, r) - x) < 17 for r in rows):
            x += 7
        return x

    x0 = free_x("brightness", left + width * 0.1)
    x1 = free_x("contrast", left + width * 0.9)
    row_at = lambda x: view["from"] + (x - left) * (view["to"] - view["from"]) / width  # noqa: E731
    want = sorted((t, r) for t in lines for r, _, _ in script_keys(original, t) if row_at(x0) <= r <= row_at(x1))
    check(want, f"no keys of contrast or brightness between rows {row_at(x0)} and {row_at(x1)}")
    xdotool(ctx, "mousemove", "--window", window, x0, round(y_of("brightness") + line * 0.4))
    drawn = press("mousedown", 1)
    xdotool(ctx, "mousemove", "--window", window, x1 - 20, round(y_of("contrast") - line * 0.2))
    xdotool(ctx, "mousemove", "--window", window, x1, round(y_of("contrast") - line * 0.4))
    xdotool(ctx, "mouseup", 1)
    selected = studio.wait_for("selected", after=drawn)
    check(selected["keys"] == len(want) and selected["from"] == min(r for _, r in want) and
          sorted(selected["tracks"]) == sorted({t for t, _ in want}), f"the rectangle selected {selected}, not {want}")

    # A selected mark dragged a beat later.
    track, row = want[0]
    grab = round(x_of(view, row))
    xdotool(ctx, "mousemove", "--window", window, grab, round(y_of(track)))
    dragged = press("mousedown", 1)
    beat = 8 * width / (view["to"] - view["from"])
    xdotool(ctx, "mousemove", "--window", window, round(grab + beat / 2), round(y_of(track)))
    xdotool(ctx, "mousemove", "--window", window, round(grab + beat), round(y_of(track)))
    xdotool(ctx, "mouseup", 1)
    moved = studio.wait_for("edited", after=dragged)
    check(moved["what"] == "keys move" and moved["keys"] >= len(want), f"the drag: {moved}")
    status = studio.status()["selected"]
    check(status["keys"] == len(want) and status["from"] == min(r for _, r in want) + 8,
          f"after the drag the selection is {status}")
    deleted = studio.wait_for("edited", after=press("key", "Delete"))
    check(deleted["what"] == "keys delete" and deleted["keys"] == len(want), f"Delete: {deleted}")
    check(studio.status()["selected"]["keys"] == 0, "the deleted keys are still selected")
    for _ in range(2):
        studio.wait_for("edited", lambda e: e["what"] == "undo", after=press("key", "ctrl+z"))
    studio.ask("save", "saved", lambda e: e["path"] == script)
    check(open(script).read() == original, "the drag and the delete undone did not give the script back")
    studio.quit()

    # A show of one's own: copied, opened with its script and shaders, edited and saved there.
    own = os.path.join(ctx.dir, "own")
    studio = ctx.studio(["--new", own])
    check(studio.ready["script"] == os.path.join(own, "show.txt") and
          studio.ready["shaders"] == os.path.join(own, "shaders") and studio.ready["data"] == own,
          f"--new opened {studio.ready}")
    check(sorted(n for n in os.listdir(os.path.join(own, "shaders"))) ==
          sorted(n for n in os.listdir(os.path.join(ctx.source, "shaders")) if n.endswith((".frag", ".vert"))),
          "--new did not copy the shaders")
    studio.ask("rows insert 2400 32", "edited")
    studio.ask("save", "saved")
    check(open(os.path.join(own, "show.txt")).read() != original, "the own show's script was not saved")
    studio.quit()
    refused = run([ctx.studio_path, "--new", own], env=ctx.env, text=True, expect=1)
    check("not an empty folder" in refused.stderr, f"--new into a full folder: {refused}")


def scenario_own_tracks(ctx):
    """Tracks of one's own in a show made with --new: `track add` makes a section with one key at
    row 0 whose row follows the show's in the dope sheet; names that cannot be ones are refused
    and change nothing; keys are set, selected and moved on it like on any track; rename and
    remove are one edit each; the keys of the window do the same; every step undoes back to the
    bytes of the script."""
    own = os.path.join(ctx.dir, "own")
    studio = ctx.studio(["--new", own], size=(1280, 720))
    studio.ask("pause", "status")
    script = os.path.join(own, "show.txt")
    original = open(script).read()
    added = studio.ask("track add glow", "edited")
    check(added["what"] == "track add" and added["track"] == "glow", f"track add: {added}")
    studio.ask("save", "saved")
    text = open(script).read()
    check(text.startswith(original + "\n[glow]\n") and script_keys(text, "glow") == [(0, 0.0, "linear")] and
          text.count("\n") == original.count("\n") + 3, f"track add glow saved {text[len(original):]!r}")

    # Refused, each with the reason, the script as it was.
    for command, reason in [("track add 9lives", "starts with a digit"), ("track add gl_x", "gl_"),
                            ("track add float", "word of the shading language"),
                            ("track add zoom", "uniform the show's programs set"),
                            ("track add cam.rot", "one of the show's tracks"), ("track add glow", "already"),
                            ("track remove contrast", "one of the show's tracks"),
                            ("track rename glow 2x", "digit"), ("track rename nosuch x", "no track of its own"),
                            ("key set shine 8 1", "not one of the show's tracks")]:
        error = studio.ask(command, "error")
        check(reason in error["message"], f"{command}: {error}")
    studio.ask("save", "saved")
    check(open(script).read() == text, "a refused track command changed the script")

    # The 64th track of one's own is taken, a 65th refused.
    more = "".join(f"\n[t{i:02d}]\n0 1 step\n" for i in range(62))
    rename_over(script, text + more)
    studio.until(lambda s: not s["pending"], "the script with 63 tracks of one's own read")
    studio.ask("track add t62", "edited")
    error = studio.ask("track add t63", "error")
    check("64 tracks of its own" in error["message"], f"a 65th track: {error}")
    studio.ask("undo", "edited")
    studio.ask("undo", "edited")
    studio.ask("save", "saved")
    check(open(script).read() == text, "the undo of the reload did not give back the script with glow")

    # Its row comes after the show's 22: keys on it are selected and moved like any track's.
    studio.ask("key set glow 40 1 linear", "edited")
    selected = studio.ask("select glow -100 100", "selected")
    check(selected["keys"] == 2 and selected["tracks"] == ["glow"], f"select glow: {selected}")
    moved = studio.ask("keys move 8", "edited")
    check(moved["tracks"] == ["glow"] and moved["keys"] == 2, f"keys move on glow: {moved}")
    studio.ask("select none", "selected")
    window = xdotool(ctx, "search", "--sync", "--name", "planetshow studio").split()[0]
    # The window at the screen's corner, the pointer over it: the keys go to it.
    xdotool(ctx, "windowmove", "--sync", window, 0, 0)
    xdotool(ctx, "mousemove", "--window", window, 400, 100)
    check(studio.status()["timeline"]["track"] == "cam.rot", "the first track picked is not cam.rot")
    xdotool(ctx, "key", *(["Tab"] * 22))
    studio.until(lambda s: s["timeline"]["track"] == "glow", "glow picked by the 22nd Tab, after the show's tracks")

    # The keys: Ctrl+N and a name with a value, F2 renames the picked track, Ctrl+Delete removes it.
    mark = studio.mark()
    xdotool(ctx, "key", "ctrl+n")
    xdotool(ctx, "type", "shine 0.5")
    xdotool(ctx, "key", "Return")
    added = studio.wait_for("edited", lambda e: e["what"] == "track add", after=mark)
    check(added["track"] == "shine" and added["value"] == 0.5, f"Ctrl+N shine 0.5: {added}")
    studio.ask("save", "saved")
    check(script_keys(open(script).read(), "shine") == [(0, 0.5, "linear")], "Ctrl+N did not add the section of shine")
    # glow stays picked; shine comes after it in name order.
    xdotool(ctx, "key", "Tab")
    studio.until(lambda s: s["timeline"]["track"] == "shine", "shine picked after glow")
    mark = studio.mark()
    xdotool(ctx, "key", "F2")
    xdotool(ctx, "type", "glint")
    xdotool(ctx, "key", "Return")
    renamed = studio.wait_for("edited", lambda e: e["what"] == "track rename", after=mark)
    check(renamed["track"] == "shine" and renamed["to"] == "glint", f"F2 glint: {renamed}")
    studio.ask("save", "saved")
    check("[glint]" in open(script).read() and "[shine]" not in open(script).read(), "the rename was not saved")
    studio.until(lambda s: s["timeline"]["track"] == "glint", "the renamed track still picked")
    mark = studio.mark()
    xdotool(ctx, "key", "ctrl+Delete")
    removed = studio.wait_for("edited", lambda e: e["what"] == "track remove", after=mark)
    check(removed["track"] == "glint", f"Ctrl+Delete: {removed}")
    studio.ask("save", "saved")
    check("glint" not in open(script).read(), "the removed section is still in the script")

    # Every step undoes: add, key, move, Ctrl+N, rename, remove; back to the script as --new made it.
    for _ in range(6):
        studio.ask("undo", "edited")
    error = studio.ask("undo", "error")
    check("nothing to undo" in error["message"], f"a seventh undo: {error}")
    studio.ask("save", "saved")
    check(open(script).read() == original, "undo did not give back the bytes of the script")
    studio.quit()


def capture_show(ctx, name, show, last, cache):
    """The capture tool's frame at row `last` of the release render (from row 0 at 60 fps) of the
    show folder `show` (--show), with the history cache in `cache`."""
    out = os.path.join(ctx.dir, name)
    env = dict(ctx.env, XDG_CACHE_HOME=cache)
    run([ctx.capture, "--show", show, "--size", f"{SIZE[0]}x{SIZE[1]}", "--fps", "60", "--from", "0", "--to",
         str(last), "--out", out, "--last-only"], env=env)
    return pixels(ctx.env, os.path.join(out, sorted(os.listdir(out))[-1]))


def put_into_shader(path, declaration, old, new):
    """A shader file with a uniform declared at its top and one line replaced, saved as editors do."""
    text = open(path).read()
    check(old in text, f"{path} has no line {old!r}")
    rename_over(path, declaration + text.replace(old, new))


def scenario_own_tracks_bake(ctx):
    """The history knows the tracks of one's own: in a show folder whose post pass reads "glow"
    and whose tower reads "haze", an edit of glow re-bakes nothing, an edit of haze re-bakes from
    the checkpoint before its row; each exact frame is the capture tool's of the show folder
    (--show), from an empty cache."""
    own = os.path.join(ctx.dir, "own")
    studio = ctx.studio(["--new", own, "--bake", "on"])
    studio.ask("pause", "status")
    studio.ask("track add glow", "edited")
    studio.ask("track add haze", "edited")
    shaders = os.path.join(own, "shaders")
    reloaded = studio.mark()
    put_into_shader(os.path.join(shaders, "fs_post.frag"), "uniform float glow;\n", "    gl_FragColor = vec4(q, 1.0);",
                    "    gl_FragColor = vec4(q + glow * vec3(0.45, 0.2, -0.1), 1.0);")
    studio.wait_for("reloaded", lambda e: e["what"] == "shaders", after=reloaded)
    reloaded = studio.mark()
    put_into_shader(os.path.join(shaders, "fs_tower.frag"), "uniform float haze;\n",
                    "    gl_FragColor = clamp(colour, 0.0, 1.0);",
                    "    gl_FragColor = clamp(colour + vec4(0.0, haze, haze, 0.0), 0.0, 1.0);")
    studio.wait_for("reloaded", lambda e: e["what"] == "shaders", after=reloaded)
    studio.ask("save", "saved")
    row = 1000
    shot = os.path.join(ctx.dir, "own.png")
    hold_release(studio, row)
    studio.until(lambda s: covers(s["baked"], 1100, 889), "the bake passing row 1100", timeout=BAKING)
    plain = studio.frame(shot)
    check(plain == capture_show(ctx, "plain", own, row, os.path.join(ctx.dir, "plain-cache")),
          "the studio's exact frame of the show folder differs from planetshow_capture --show's")

    # glow, read by the post pass only: nothing is re-baked, the frame changes.
    request = studio.send("key set glow 990 1 linear")
    studio.answer(request, "edited")
    check(covers(studio.status()["baked"], 1100, 889), "an edit of glow dropped baked frames")
    glowing = exact_frame(studio, request, shot)
    check(glowing != plain, "a key of glow at 990 did not change the frame at 1000")
    studio.ask("save", "saved")
    check(glowing == capture_show(ctx, "glow", own, row, os.path.join(ctx.dir, "glow-cache")),
          "after an edit of glow the exact frame differs from the capture of the show folder")

    # haze, read by the tower: the history is drawn again, from the checkpoint before row 950.
    request = studio.send("key set haze 950 0.5 step")
    studio.answer(request, "edited")
    warmed = studio.answer(request, "warmed", lambda e: e.get("exact"), timeout=BAKING)
    check(warmed["historyFrames"] > 0 and warmed["firstDrawnRow"] is not None and
          889 <= warmed["firstDrawnRow"] <= 950, f"after an edit of haze at 950 the exact frame was drawn so: {warmed}")
    hazy = studio.frame(shot)
    check(hazy != glowing, "a key of haze at 950 did not change the frame at 1000")
    studio.ask("save", "saved")
    check(hazy == capture_show(ctx, "haze", own, row, os.path.join(ctx.dir, "haze-cache")),
          "after an edit of haze the exact frame differs from the capture of the show folder")
    studio.quit()


def capture_show_at(ctx, name, show, row, cache, fps=60, size=SIZE):
    """The capture tool's release frame (at `fps`) at `row` of the show folder `show` (--show),
    drawn with its history (from the last clear or a checkpoint of `cache`)."""
    out = os.path.join(ctx.dir, name)
    env = dict(ctx.env, XDG_CACHE_HOME=cache)
    run([ctx.capture, "--show", show, "--size", f"{size[0]}x{size[1]}", "--fps", str(fps), "--history", "start",
         "--from", str(row), "--to", str(row), "--out", out, "--last-only"], env=env)
    return pixels(ctx.env, os.path.join(out, sorted(os.listdir(out))[-1]))


def section_of(text, name):
    """The lines of one section of a show script, without its header."""
    lines, inside = [], False
    for line in text.splitlines():
        code = line.split("#", 1)[0].strip()
        if code.startswith("[") and not code.startswith('["'):
            inside = code == f"[{name}]"
        elif inside:
            lines.append(line)
    return lines


def captions_of(text):
    """The captions of a script's [captions] section: (index, place, lines)."""
    captions = []
    for line in section_of(text, "captions"):
        code = line.strip()
        if not code or code.startswith("#"):
            continue
        if code.startswith('"'):
            captions[-1][2].append(json.loads(code))
        else:
            index, place, quoted = code.split(None, 2)
            captions.append((int(index), place, [json.loads(quoted)]))
    return [(index, place, "\n".join(lines)) for index, place, lines in captions]


def new_show_with_picture(ctx, studio, own):
    """The show folder `own` (made by --new) with a 14th picture of its own, pictures/stripes.png,
    named in its script by hand as an author does and read by the studio: the script's text."""
    os.makedirs(os.path.join(own, "pictures"))
    run(["convert", "-size", "64x36", "gradient:red-blue", "-rotate", "90", os.path.join(own, "pictures", "stripes.png")])
    script = os.path.join(own, "show.txt")
    text = open(script, encoding="utf-8").read()
    last = [line for line in section_of(text, "pictures") if line.startswith("13 ")]
    check(len(last) == 1, f"the new show's script does not name 13 pictures: {section_of(text, 'pictures')}")
    text = text.replace(last[0] + "\n", last[0] + "\n14     pictures/stripes.png               nearest\n")
    reloaded = studio.mark()
    rename_over(script, text)
    studio.wait_for("reloaded", lambda e: e["what"] == "script", after=reloaded)
    return text


def scenario_story(ctx):
    """A show folder with captions and a picture of its own: the studio's exact frame is the
    capture tool's (--show); an edit of a caption's text or place re-bakes nothing and its frame
    shows it, as the capture of the saved folder does; `caption add` answers its index; a text
    the fonts cannot draw is said once; `captions import` of a SubRip file makes the captions and
    the keys, and a malformed or non-UTF-8 file is refused with its line; every edit undoes to
    the bytes of the script."""
    own = os.path.join(ctx.dir, "own")
    studio = ctx.studio(["--new", own, "--bake", "on"])
    studio.ask("pause", "status")
    script = os.path.join(own, "show.txt")
    made = open(script, encoding="utf-8").read()
    check(len(captions_of(made)) == 24 and captions_of(made)[14][1] == "centre",
          f"--new did not write the 24 built-in captions: {captions_of(made)[:3]}")
    text = new_show_with_picture(ctx, studio, own)
    row = 1000
    shot = os.path.join(ctx.dir, "story.png")
    hold_release(studio, row)
    plain = studio.frame(shot)

    # Picture 14 at 960, caption 9 of its own words (shown from 960 to 1088).
    studio.ask("key set pic 960 14 step", "edited")
    edited = studio.ask('caption set 9 "our own words" "on two lines"', "edited")
    check(edited["what"] == "caption set" and edited["index"] == 9 and edited["place"] == "bottom",
          f"caption set: {edited}")
    request = studio.send("seek 1000")
    ours = exact_frame(studio, request, shot)
    check(ours != plain, "picture 14 and the own caption did not change the frame at 1000")
    studio.until(lambda s: covers(s["baked"], 1100, 889), "the bake passing row 1100", timeout=BAKING)
    studio.ask("save", "saved")
    check(ours == capture_show_at(ctx, "ours", own, row, os.path.join(ctx.dir, "ours-cache")),
          "the studio's exact frame of the folder's own captions and picture differs from planetshow_capture --show's")

    # A caption's text and place: no history frame reads them.
    for command, what in [('caption set 9 "other words"', "caption set"), ("caption place 9 centre", "caption place")]:
        request = studio.send(command)
        edited = studio.answer(request, "edited")
        check(edited["what"] == what and edited["index"] == 9, f"{command}: {edited}")
        check(covers(studio.status()["baked"], 1100, 889), f"{command} dropped baked frames")
        warmed = studio.answer(request, "warmed", lambda e: e.get("exact"), timeout=BAKING)
        check(warmed["historyFrames"] == 0, f"after {command} the exact frame drew history: {warmed}")
        changed = studio.frame(shot)
        check(changed != ours, f"{command} did not change the frame at 1000")
        ours = changed
        studio.ask("save", "saved")
        cache = os.path.join(ctx.dir, what.replace(" ", "-") + "-cache")
        check(changed == capture_show_at(ctx, what.replace(" ", "-"), own, row, cache),
              f"after {command} the exact frame differs from the capture of the saved folder")
    saved = open(script, encoding="utf-8").read()
    check([c for c in captions_of(saved) if c[0] == 9] == [(9, "centre", "other words")],
          f"the caption edits were not written so: {[c for c in captions_of(saved) if c[0] == 9]}")

    # The next free index, answered; a character the fonts lack, said once.
    added = studio.ask('caption add "\u4e2d and more"', "edited")
    check(added["what"] == "caption add" and added["index"] == 25, f"caption add: {added}")
    said = [e for e in studio.events if e["event"] == "error" and e.get("what") == "caption"]
    check(len(said) == 1 and "caption 25" in said[0]["message"] and "U+4E2D" in said[0]["message"],
          f"the character the fonts lack was not said once: {said}")
    studio.ask('caption set 26 "\u4e2d and more"', "edited")
    studio.ask("status", "status")
    said = [e for e in studio.events if e["event"] == "error" and e.get("what") == "caption"]
    check(len(said) == 1, f"the same text was said again: {said}")

    # SubRip: two subtitles become captions 1 and 2 and the keys of textindex.
    with open(os.path.join(ctx.dir, "my subs.srt"), "w", encoding="utf-8") as f:
        f.write("1\n00:00:48,000 --> 00:00:52,000\nimported one\n\n2\n00:00:52,000 --> 00:00:56,500\n"
                "imported\n<i>two</i>\n")
    imported = studio.ask('captions import "my subs.srt"', "edited")
    check(imported["what"] == "captions import" and imported["captions"] == 2, f"captions import: {imported}")
    studio.ask("save", "saved")
    after = open(script, encoding="utf-8").read()
    check(captions_of(after) == [(1, "bottom", "imported one"), (2, "bottom", "imported\ntwo")],
          f"the imported captions: {captions_of(after)}")
    check(script_keys(after, "textindex") == [(0, 0.0, "step"), (960, 1.0, "step"), (1040, 2.0, "step"),
                                              (1130, 0.0, "step")],
          f"the imported keys: {script_keys(after, 'textindex')}")
    for name, data, line in [("broken.srt", b"1\n00:00:01,000 --> 00:00:02,000\nfine\n\n2\n00:00:03 --> x\n", 6),
                             ("latin1.srt", b"1\n00:00:01,000 --> 00:00:02,000\ncaf\xe9\n", 3)]:
        with open(os.path.join(ctx.dir, name), "wb") as f:
            f.write(data)
        error = studio.ask(f"captions import {name}", "error")
        check(error["what"] == "import" and error["line"] == line and error["file"].endswith(name),
              f"captions import {name}: {error}")
    studio.ask("save", "saved")
    check(open(script, encoding="utf-8").read() == after, "a refused import changed the script")

    # Every edit undoes: the import, two adds, two places and texts, the text, the key; the
    # script as it was read.
    for _ in range(7):
        studio.ask("undo", "edited")
    studio.ask("save", "saved")
    check(open(script, encoding="utf-8").read() == text, "undo did not give back the bytes of the script")
    studio.quit()


def frame_md5s(ctx, video):
    """The MD5 of each decoded frame of a video's picture."""
    result = run(["ffmpeg", "-v", "error", "-i", video, "-map", "0:v", "-f", "framemd5", "-"], env=ctx.env, text=True)
    return [line.split(",")[-1].strip() for line in result.stdout.splitlines() if not line.startswith("#")]


def scenario_story_bytes(ctx):
    """The built-in captions and pictures three ways give the same frames byte for byte: the
    default show (track files), a folder made by --new (the built-in texts and pictures written
    into its script, read as UTF-8) and a folder of track files compiled from that script; at a
    row of a two-line caption at the bottom and one of the centred caption with the pound and
    yen signs, in the release render and in a video drawn by three processes."""
    own = os.path.join(ctx.dir, "own")
    ctx.studio(["--new", own]).quit()
    tracks = os.path.join(ctx.dir, "tracks")
    shutil.copytree(ctx.data, tracks)
    run([os.environ["PLANETSHOW_TRACKTOOL"], "compile", os.path.join(own, "show.txt"), tracks])
    size = "320x180"
    folders = {"default": ["--data", ctx.data], "new": ["--show", own], "tracks": ["--data", tracks]}
    frames = {}
    videos = {}
    for name, folder in folders.items():
        env = dict(ctx.env, XDG_CACHE_HOME=os.path.join(ctx.dir, name + "-cache"))
        for row in (600, 1800):
            out = os.path.join(ctx.dir, f"{name}-{row}")
            run([ctx.capture, *folder, "--size", size, "--fps", "10", "--history", "start", "--from", str(row),
                 "--to", str(row), "--out", out, "--last-only"], env=env)
            frames[(name, row)] = pixels(ctx.env, os.path.join(out, sorted(os.listdir(out))[-1]))
        # Caption 14 at the bottom from 1584, 15 in the centre from 1760.
        video = os.path.join(ctx.dir, f"{name}.mp4")
        run([ctx.capture, *folder, "--size", size, "--fps", "10", "--from", "1600", "--to", "1800", "--jobs", "3",
             "--out", video], env=env)
        videos[name] = frame_md5s(ctx, video)
    for row in (600, 1800):
        check(frames[("default", row)] == frames[("new", row)] == frames[("tracks", row)],
              f"at row {row} the default show, the --new folder and the track folder differ")
    check(frames[("default", 600)] != frames[("default", 1800)], "the two rows gave the same frame")
    check(len(videos["default"]) == 100, f"the video holds {len(videos['default'])} frames, not 100")
    check(videos["default"] == videos["new"] == videos["tracks"],
          "the videos of the default show, the --new folder and the track folder differ")


def scenario_story_window(ctx):
    """In the window: the caption lane shows the captions' texts (its pixels change with a text),
    and a double click on a caption's span opens its text to type anew (Shift+Return a new line,
    Return sets it): one `caption set`."""
    own = os.path.join(ctx.dir, "own")
    studio = ctx.studio(["--new", own], size=(1280, 720))
    studio.ask("pause", "status")
    studio.ask("hud off", "status")
    studio.seek_and_settle(1000)
    timeline = studio.status()["timeline"]
    left, top, width, height = timeline["captions"]
    # Caption 9 stands from row 960 to 1088.
    x = left + round((1020 - timeline["from"]) / (timeline["to"] - timeline["from"]) * width)
    y = top + height // 2
    lane = os.path.join(ctx.dir, "lane.png")

    def lane_pixels():
        frame = studio.frame(lane)
        return b"".join(frame[(row * 1280 + left) * 4:(row * 1280 + left + width) * 4] for row in range(top, top + height))
    shown = lane_pixels()
    # Caption 9 is "and don't you hate when your ...": the span shows its first letters.
    studio.ask('caption set 9 "What the lane shows"', "edited")
    check(lane_pixels() != shown, "the caption lane did not change with caption 9's text")
    studio.ask("undo", "edited")

    window = xdotool(ctx, "search", "--sync", "--name", "planetshow studio").split()[0]
    xdotool(ctx, "windowmove", "--sync", window, 0, 0)
    xdotool(ctx, "mousemove", "--window", window, x, y)
    mark = studio.mark()
    xdotool(ctx, "click", "--repeat", "2", "--delay", "120", "1")
    # The entry holds the caption's text: taken back, then typed anew.
    entry = studio.until(lambda s: s["entry"] is not None, "the caption's entry opened by the double click")["entry"]
    old = [c for c in captions_of(open(os.path.join(own, "show.txt"), encoding="utf-8").read()) if c[0] == 9][0][2]
    check(entry == {"for": "caption", "caption": 9, "text": old}, f"the entry opened: {entry}")
    xdotool(ctx, "key", "--delay", "20", *(["BackSpace"] * len(old)))
    studio.until(lambda s: s["entry"]["text"] == "", "the caption's text taken back")
    xdotool(ctx, "type", "typed here")
    xdotool(ctx, "key", "shift+Return")
    xdotool(ctx, "type", "and here")
    xdotool(ctx, "key", "Return")
    edited = studio.wait_for("edited", lambda e: e["what"] == "caption set", after=mark)
    check(edited["index"] == 9 and edited["caption"] == "typed here\nand here", f"the double click's edit: {edited}")
    studio.ask("save", "saved")
    check([c for c in captions_of(open(os.path.join(own, "show.txt"), encoding="utf-8").read()) if c[0] == 9] ==
          [(9, "bottom", "typed here\nand here")], "the typed caption was not written into the script")
    studio.quit()


def scene_sections(text):
    """The [scenes] and [tempo] lines of a script, each section's lines with their words."""
    sections, current = {}, None
    for line in text.splitlines():
        words = line.split("#")[0].split()
        if len(words) == 1 and words[0].startswith("["):
            current = words[0][1:-1]
            continue
        if current in ("scenes", "tempo") and words:
            sections.setdefault(current, []).append(words)
    return sections


def capture_frames(ctx, name, source, rows, fps, env):
    """The release render's frames at `rows` (each the last of a capture from 0 to the row, the
    history drawn from the last clear before it), of the show `source` gives (capture options)."""
    frames = []
    for row in rows:
        out = os.path.join(ctx.dir, f"{name}-{row}")
        run([ctx.capture, *source, "--size", f"{SIZE[0]}x{SIZE[1]}", "--fps", str(fps), "--history", "start",
             "--from", str(row), "--to", str(row), "--out", out, "--last-only"], env=env)
        frames.append(pixels(ctx.env, os.path.join(out, sorted(os.listdir(out))[-1])))
    return frames


def scenario_show_time_equal(ctx):
    """The built-in show's scenes and tempo, three ways: the default show's track files, a folder
    made by --new (its script holding the windows and the tempo written out) and that folder's
    own track files without its script give the same frames byte for byte at rows across both
    clears and the logotype, frame by frame and in a video drawn by 3 processes."""
    own = os.path.join(ctx.dir, "own")
    studio = ctx.studio(["--new", own])
    studio.quit()
    sections = scene_sections(open(os.path.join(own, "show.txt")).read())
    check(sections.get("scenes") == [["clear", "0", "0"], ["clear", "860", "889"], ["clear", "3560", "3589"],
                                     ["logotype", "1200", "1360"]], f"--new wrote the scenes {sections}")
    check(sections.get("tempo") == [["bpm", "150"], ["rows_per_beat", "8"], ["beats_per_bar", "4"]],
          f"--new wrote the tempo {sections}")
    sources = {"default": ["--data", ctx.data], "new": ["--show", own], "tracks": ["--data", own]}
    rows = [0, 859, 860, 875, 889, 890, 1199, 1200, 1360, 1361, 3559, 3560, 3589, 3600]
    frames = {}
    for name, source in sources.items():
        env = dict(ctx.env, XDG_CACHE_HOME=os.path.join(ctx.dir, name + "-cache"))
        frames[name] = capture_frames(ctx, name, source, rows, 20, env)
    for name in ("new", "tracks"):
        for row, mine, theirs in zip(rows, frames[name], frames["default"]):
            check(mine == theirs, f"the {name} show's frame at row {row} differs from the default show's")
    check(frames["default"][rows.index(1200)] != frames["default"][rows.index(1199)], "the logotype drew nothing")

    videos = {}
    for name, source in sources.items():
        env = dict(ctx.env, XDG_CACHE_HOME=os.path.join(ctx.dir, name + "-video-cache"))
        for jobs in (1, 3):
            out = os.path.join(ctx.dir, f"{name}-{jobs}.mp4")
            result = run([ctx.capture, *source, "--size", f"{SIZE[0]}x{SIZE[1]}", "--fps", "10", "--from", "840",
                          "--to", "1400", "--jobs", str(jobs), "--out", out], env=env, text=True)
            if jobs == 3:
                check("drawing on 3 processes" in result.stdout, f"{name}: {result.stdout[-400:]}")
            videos[name, jobs] = open(out, "rb").read()
    check(len(set(videos.values())) == 1, "the videos of the three shows, on 1 and 3 processes, are not all the same")


def scenario_own_time(ctx):
    """A show of one's own with a clear moved, the logotype moved and a tempo of 128 bpm, each by
    a command (and refused entries refused, the script unchanged): the studio's exact frames at
    three rows are planetshow_capture --show's; a moved clear re-bakes from its rows and not
    before; a video of rows 0 to 100 at 60 fps has the frames the tempo gives; rows inserted move
    the clear, and the frames after are the capture's."""
    own = os.path.join(ctx.dir, "own")
    script = os.path.join(own, "show.txt")
    studio = ctx.studio(["--new", own, "--bake", "on"])
    studio.ask("pause", "status")
    for command, what in [("clear move 870 900 929", "clear move"), ("logotype 1232 1400", "logotype"),
                          ("tempo 128", "tempo")]:
        edited = studio.ask(command, "edited")
        check(edited["what"] == what and edited["text"] is not None, f"{command}: {edited}")
    status = studio.status()
    check(status["time"]["clears"] == [[0, 0], [900, 929], [3560, 3589]] and
          status["time"]["logotype"] == [1232, 1400] and status["time"]["tempo"]["bpm"] == 128,
          f"the show's time after the edits: {status['time']}")
    studio.ask("save", "saved")
    text = open(script).read()
    sections = scene_sections(text)
    check(["clear", "900", "929"] in sections["scenes"] and ["logotype", "1232", "1400"] in sections["scenes"] and
          ["bpm", "128"] in sections["tempo"], f"the saved sections: {sections}")
    for command in ["clear add 910 920", "clear add 20 10", "clear remove 5", "clear move 300 1 2", "tempo 0",
                    "tempo -120", "tempo nan", "tempo inf", "tempo 128 0", "tempo 128 8 65", "logotype 5",
                    "clear add -4 2"]:
        studio.ask(command, "error")
    studio.ask("save", "saved")
    check(open(script).read() == text, "a refused entry changed the script")

    rows_per_second = 128 / 60 * 8
    rows = [950, 1300, 1450]
    shot = os.path.join(ctx.dir, "own.png")
    studio.ask("hud off", "status")
    studio.ask("timeline off", "status")
    for row in rows:
        warmed = studio.answer(studio.send(f"seek {row}"), "warmed", lambda e: e.get("exact"), timeout=BAKING)
        check(warmed["frame"] == math.floor(row * 60 / rows_per_second), f"the release frame of row {row}: {warmed}")
        frame = studio.frame(shot)
        check(frame == capture_show(ctx, f"own-{row}", own, row, os.path.join(ctx.dir, f"own-{row}-cache")),
              f"the studio's exact frame at row {row} differs from planetshow_capture --show's")

    # The clear moved again, paused at 1000: drawn again from the clear's rows on, not before.
    studio.until(lambda s: covers(s["baked"], 1100, 929), "the bake passing row 1100", timeout=BAKING)
    studio.answer(studio.send("seek 1000"), "warmed", lambda e: e.get("exact"), timeout=BAKING)
    request = studio.send("clear move 900 940 969")
    edited = studio.answer(request, "edited")
    check(edited["rows"] == [900, 969], f"clear move: {edited}")
    warmed = studio.answer(request, "warmed", lambda e: e.get("exact"), timeout=BAKING)
    check(warmed["firstDrawnRow"] is None or warmed["firstDrawnRow"] >= 900 - SPACING / 60 * rows_per_second,
          f"a clear moved from 900 re-baked from before it: {warmed}")
    check(warmed["historyFrames"] <= (1000 - 900) * 60 / rows_per_second + SPACING,
          f"a clear moved from 900 drew more history frames than the rows from 900 to 1000: {warmed}")

    # Rows inserted before the clear move it; the frames after are the capture's.
    edited = studio.ask("rows insert 500 64", "edited")
    check(edited["scenes"] == 3, f"rows insert moved {edited}")
    check(studio.status()["time"]["clears"] == [[0, 0], [1004, 1033], [3624, 3653]], f"{studio.status()['time']}")
    studio.ask("save", "saved")
    warmed = studio.answer(studio.send("seek 1100"), "warmed", lambda e: e.get("exact"), timeout=BAKING)
    frame = studio.frame(shot)
    check(frame == capture_show(ctx, "inserted", own, 1100, os.path.join(ctx.dir, "inserted-cache")),
          "after rows inserted, the studio's exact frame at row 1100 differs from the capture's")
    studio.quit()

    # The video of rows 0 to 100 at 60 fps: frame n at row n x 17.07 / 60, those before row 100.
    video = os.path.join(ctx.dir, "own.mp4")
    run([ctx.capture, "--show", own, "--size", f"{SIZE[0]}x{SIZE[1]}", "--fps", "60", "--to", "100", "--out",
         video], env=ctx.env)
    probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                            "stream=nb_read_frames", "-of", "csv=p=0", video], capture_output=True, text=True,
                           check=True).stdout.strip()
    check(int(probe) == math.ceil(100 * 60 / rows_per_second), f"the video of rows 0 to 100 has {probe} frames")
    # Its frames are the release render's: the last one is the capture's frame at its row.
    last = math.ceil(100 * 60 / rows_per_second) - 1
    out = os.path.join(ctx.dir, "own-last")
    run([ctx.capture, "--show", own, "--size", f"{SIZE[0]}x{SIZE[1]}", "--fps", "60", "--from", "0", "--to",
         repr(last * rows_per_second / 60), "--out", out], env=ctx.env)
    check(len(os.listdir(out)) == last + 1, f"{len(os.listdir(out))} PNG frames up to the video's last row")


def scenario_scenes_lane(ctx):
    """The lane of the logotype and the clears edited by the pointer at 1280 x 720: a bound of a
    clear dragged moves it (one edit, on the beat), Ctrl+click off the clears adds one a beat
    long, Ctrl+click on it removes it; undone, the script is back byte for byte."""
    script, original = ctx.script_copy()
    studio, window = paused_at_corner(ctx, script, (1280, 720))
    studio.seek_and_settle(100)
    timeline = studio.status()["timeline"]
    left, top, width, height = timeline["lanes"]
    row_height = timeline["rowHeight"]
    # The lanes from the top: the waveform (two rows), captions, pictures, the windows, markers.
    y = top + 4 * row_height + row_height // 2

    def x_of(row):
        return round(left + (row - timeline["from"]) * width / (timeline["to"] - timeline["from"]))

    def pointer(*args):
        mark = studio.mark()
        xdotool(ctx, *args)
        return mark

    # The clear of 860 to 889 by its first row, dragged 20 rows earlier: onto the beat nearest 840.
    xdotool(ctx, "mousemove", "--window", window, x_of(860), y)
    pointer("mousedown", 1)
    xdotool(ctx, "mousemove", "--window", window, x_of(850), y)
    xdotool(ctx, "mousemove", "--window", window, x_of(840), y)
    dropped = pointer("mouseup", 1)
    edited = studio.wait_for("edited", after=dropped)
    clears = studio.status()["time"]["clears"]
    check(edited["what"] == "clear move" and edited["row"] == 860 and edited["from"] % 8 == 0 and
          828 <= edited["from"] <= 852 and edited["to"] == 889, f"a dragged bound: {edited}")
    check(clears[1] == [edited["from"], 889], f"the clears after the drag: {clears}")

    # Ctrl+click at row 2000 adds a clear of a beat there; on it, removes it.
    xdotool(ctx, "mousemove", "--window", window, x_of(2000), y)
    xdotool(ctx, "keydown", "ctrl")
    added = pointer("click", 1)
    edited = studio.wait_for("edited", after=added)
    check(edited["what"] == "clear add" and edited["to"] - edited["from"] == 7, f"ctrl+click: {edited}")
    # The studio stopped while the click is made and Ctrl let go, as a loaded machine may leave
    # it: it reads the press after the release, and the press still counts as made with Ctrl.
    os.kill(studio.proc.pid, signal.SIGSTOP)
    try:
        removed = pointer("click", 1, "keyup", "ctrl")
    finally:
        os.kill(studio.proc.pid, signal.SIGCONT)
    edited = studio.wait_for("edited", after=removed)
    check(edited["what"] == "clear remove", f"ctrl+click on the clear: {edited}")
    for _ in range(3):
        studio.ask("undo", "edited")
    studio.ask("save", "saved")
    check(open(script).read() == original, "undone, the script is not back to its bytes")
    studio.quit()


# The show's tracks in the order of the timeline's rows, from the top.
TRACK_ROWS = ["cam.rot", "cam.dist", "zoomx", "zoomy", "pic", "picalpha", "textindex", "warpfactor", "contrast",
              "brightness", "multiple", "rotatex", "rotatey", "rotatez", "logox", "logoy", "logoz", "logocolor",
              "towerx", "towery", "waves", "wavelen"]


def scenario_track_rows(ctx):
    """The pointer on the timeline at 1280 x 720, every track in a row of its own: rectangles
    started on the first track's row and on the last's (scrolled into view with the wheel over
    the names) select exactly the keys they cover, a click in a track row leaves the playhead
    where it was, a click on the ruler seeks, and at 640 x 360 every part stays inside the
    window."""
    script, original = ctx.script_copy()
    studio, window = paused_at_corner(ctx, script, (1280, 720))
    studio.seek_and_settle(100)
    view = studio.status()["timeline"]
    left, _, width, _ = view["lanes"]
    names = TRACK_ROWS
    keys = {t: [r for r, _, _ in script_keys(original, t)] for t in names}

    def x_of(row):
        return left + (row - view["from"]) * width / (view["to"] - view["from"])

    def row_at(x):
        return view["from"] + (x - left) * (view["to"] - view["from"]) / width

    def middle(view, track):
        first = view["firstTrack"]
        check(first <= names.index(track) < first + view["rows"][3] // view["rowHeight"], f"{track} is not shown")
        return view["rows"][1] + (names.index(track) - first) * view["rowHeight"] + view["rowHeight"] // 2

    def free_x(tracks, row, step):
        """The x of `row`, moved by `step` until no key of `tracks` is within 17 pixels (more
        than a mark's width)."""
        x = round(x_of(row))
        while any(abs(x_of(r) - x) < 17 for t in tracks for r in keys[t]):
            x += step
        return x

    def rectangle(first, last, from_row, to_row):
        """A rectangle from the middle of `first`'s row to the middle of `last`'s: the keys of
        the tracks between in its rows are selected, and the playhead stays."""
        lo, hi = sorted((names.index(first), names.index(last)))
        tracks = names[lo:hi + 1]
        x0, x1 = free_x(tracks, from_row, -3), free_x(tracks, to_row, 3)
        want = sorted((t, r) for t in tracks for r in keys[t] if row_at(x0) <= r <= row_at(x1))
        check(len(want) >= 2, f"no keys of {tracks} between rows {row_at(x0)} and {row_at(x1)}")
        xdotool(ctx, "mousemove", "--window", window, x0, middle(view, first))
        drawn = studio.mark()
        xdotool(ctx, "mousedown", 1)
        xdotool(ctx, "mousemove", "--window", window, (x0 + x1) // 2, middle(view, last))
        xdotool(ctx, "mousemove", "--window", window, x1, middle(view, last))
        xdotool(ctx, "mouseup", 1)
        selected = studio.wait_for("selected", after=drawn)
        check(selected["keys"] == len(want) and selected["from"] == want[0][1] and
              selected["to"] == max(r for _, r in want) and sorted(selected["tracks"]) == sorted({t for t, _ in want}),
              f"the rectangle from {first} to {last}, rows {row_at(x0):.0f} to {row_at(x1):.0f}, selected "
              f"{selected}, not {want}")
        status = studio.status()
        check(status["row"] == 100, f"a rectangle in the track rows moved the playhead to {status['row']}")

    # On the first track's row, down to the second's: the camera's keys of the change.
    rectangle("cam.rot", "cam.dist", 700, 1400)

    # A click in a track row away from the marks selects nothing and does not seek.
    x = free_x(["cam.rot"], 1800, 3)
    xdotool(ctx, "mousemove", "--window", window, x, middle(view, "cam.rot"))
    clicked = studio.mark()
    xdotool(ctx, "click", 1)
    none = studio.wait_for("selected", after=clicked)
    check(none["keys"] == 0, f"a click away from the marks selected {none}")
    check(studio.status()["row"] == 100, "a click in a track row moved the playhead")

    # The wheel over the names scrolls the rows, a row a notch, as far as the last track.
    rows_shown = view["rows"][3] // view["rowHeight"]
    check(rows_shown < len(names), f"every track fits at 1280 x 720: {view}")
    xdotool(ctx, "mousemove", "--window", window, 20, view["rows"][1] + 5)
    scrolled = studio.mark()
    xdotool(ctx, "click", 5)
    one = studio.wait_for("status", after=scrolled)["timeline"]
    check(one["firstTrack"] == 1, f"a notch scrolled the rows to {one['firstTrack']}")
    scrolled = studio.mark()
    for _ in range(len(names)):
        xdotool(ctx, "click", 5)
    view = studio.wait_for("status", lambda e: e["timeline"]["firstTrack"] == len(names) - rows_shown,
                           after=scrolled)["timeline"]
    # On the last track's row, up to the one before it.
    rectangle("wavelen", "waves", 2000, 3500)

    # A click on the ruler seeks to the row under the pointer.
    rx, ry, rw, rh = view["ruler"]
    x = rx + rw // 3
    xdotool(ctx, "mousemove", "--window", window, x, ry + rh // 2)
    clicked = studio.mark()
    xdotool(ctx, "click", 1)
    sought = studio.wait_for("seeked", after=clicked)["row"]
    check(abs(sought - row_at(x + 0.5)) < 1e-6, f"a click on the ruler at x {x} sought {sought}")

    # A smaller window: every part of the timeline inside it, rows at least 8 pixels high.
    xdotool(ctx, "windowsize", "--sync", window, 640, 360)
    small = studio.until(lambda s: s["timeline"]["band"][2] == 640, "the timeline did not follow the resize")["timeline"]
    for part in ("band", "ruler", "lanes", "rows", "graph"):
        x, y, w, h = small[part]
        check(x >= 0 and y >= 0 and x + w <= 640 and y + h <= 360 and h > 0, f"{part} {small[part]} leaves 640 x 360")
    check(small["rowHeight"] >= 8, f"rows of {small['rowHeight']} pixels")
    check(small["firstTrack"] + small["rows"][3] // small["rowHeight"] <= len(names),
          f"after the resize rows past the last track are shown: {small}")
    shot = os.path.join(ctx.dir, "small.png")
    studio.ask(f"screenshot {shot}", "screenshot")
    check(subprocess.run(["identify", "-format", "%wx%h", shot], env=ctx.env, capture_output=True,
                         text=True).stdout == "640x360", "the screenshot after the resize is not 640 x 360")
    if os.environ.get("PLANETSHOW_E2E_KEEP"):
        shutil.copy(shot, os.environ["PLANETSHOW_E2E_KEEP"])
    studio.quit()


def video_frames(ctx, path):
    """The frames of a video as ffprobe counts them."""
    result = run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                  "stream=nb_read_frames", "-of", "csv=p=0", "file:" + path], env=ctx.env, text=True)
    return int(result.stdout.strip())


def scenario_render(ctx):
    """`render PATH FROM TO`: the studio's video of rows 860 to 889 (across a feedback clear) is
    byte for byte the capture tool's of the same script and shaders, also when the show is
    edited while it renders; a second render while one runs is refused; `render cancel` leaves
    a file ffprobe reads with the frames done; without ffmpeg on PATH the render gives an error
    and the studio answers after it."""
    script, _ = ctx.script_copy()
    shaders = os.path.join(ctx.dir, "shaders")
    shutil.copytree(os.path.join(ctx.source, "shaders"), shaders)
    expected = os.path.join(ctx.dir, "capture.mp4")
    run([ctx.capture, "--data", ctx.data, "--size", f"{SIZE[0]}x{SIZE[1]}", "--fps", "60", "--from", "860", "--to",
         "889", "--script", script, "--shaders", shaders, "--out", expected], env=ctx.env)
    want = open(expected, "rb").read()

    studio = ctx.studio(["--script", script, "--shaders", shaders])
    studio.ask("pause", "status")
    first = os.path.join(ctx.dir, "first.mp4")
    request = studio.send(f"render {first} 860 889")
    started = studio.answer(request, "render")
    check(started["path"] == first and started["of"] == 87 and started["frames"] == 0, f"render: {started}")
    rendered = studio.answer(request, "rendered", timeout=BAKING)
    check(not rendered["cancelled"] and rendered["frames"] == 87, f"rendered: {rendered}")
    check(open(first, "rb").read() == want, "the studio's video differs from the capture tool's")

    # Edits while it renders, of a track the history reads and of a shader file, change neither
    # the render nor its file; a second render meanwhile is refused.
    edited = os.path.join(ctx.dir, "edited.mp4")
    request = studio.send(f"render {edited} 860 889")
    studio.answer(request, "render")
    other = studio.send(f"render {os.path.join(ctx.dir, 'other.mp4')} 860 889")
    refused = studio.answer(other, "error", lambda e: e["what"] == "render")
    check("runs" in refused["message"], f"the second render's error: {refused}")
    edit = studio.send("key set cam.rot 870 5")
    studio.answer(edit, "edited")
    with open(os.path.join(shaders, "fs_post.frag"), "a") as f:
        f.write("\n// changed while rendering\n")
    edit_index = studio.last
    rendered = studio.answer(request, "rendered", timeout=BAKING)
    check(studio.last > edit_index, "the render ended before the edit came")
    check(not rendered["cancelled"], f"rendered: {rendered}")
    check(open(edited, "rb").read() == want, "an edit made during the render changed its video")
    check(not os.path.exists(os.path.join(ctx.dir, "other.mp4")), "the refused render wrote a file")

    # Cancelled, the file holds the frames done.
    long = os.path.join(ctx.dir, "long.mp4")
    request = studio.send(f"render {long} 889 1600")
    studio.answer(request, "render", lambda e: e["frames"] >= 3, timeout=BAKING)
    cancel = studio.send("render cancel")
    done = studio.answer(cancel, "rendered")
    check(done["cancelled"] and 0 < done["frames"] < 2133, f"after render cancel: {done}")
    check(video_frames(ctx, long) == done["frames"],
          f"the cancelled video holds {video_frames(ctx, long)} frames, not the {done['frames']} done")
    # Cancelled in the same breath as it starts, before the capture tool is ready for the signal:
    # a cancelled render all the same, not an error.
    early = os.path.join(ctx.dir, "early.mp4")
    studio.send(f"render {early} 889 1600")
    cancel = studio.send("render cancel")
    done = studio.answer(cancel, "rendered")
    check(done["cancelled"], f"a render cancelled as it started: {done}")
    studio.status()
    studio.quit()

    # No ffmpeg on PATH: an error of the render, and the studio goes on.
    empty = os.path.join(ctx.dir, "no-programs")
    os.mkdir(empty)
    studio = ctx.studio(["--script", script], env=dict(ctx.env, PATH=empty))
    request = studio.send(f"render {os.path.join(ctx.dir, 'nowhere.mp4')} 860 889")
    failed = studio.answer(request, "error", lambda e: e["what"] == "render", timeout=BAKING)
    check("ffmpeg" in failed["message"], f"the render's error does not name ffmpeg: {failed}")
    studio.status()
    studio.quit()


def process_identity(pid):
    """(pid, start time) of a running process, or None once it has ended (a zombie has ended:
    only its status waits to be taken); the start time tells a process from a later one that
    took its number."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except (FileNotFoundError, ProcessLookupError):
        return None
    return None if fields[0] in ("Z", "X") else (pid, int(fields[19]))


def child_processes(pid):
    """The processes whose parent is `pid`: {pid: command line}."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            if parent == pid:
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    children[int(entry)] = f.read().split(b"\0")
        except (FileNotFoundError, ProcessLookupError, IndexError):
            pass
    return children


def scenario_render_killed(ctx):
    """A studio killed with SIGKILL while it renders the whole show takes its render with it, paused
    and while playing (when the studio holds the capture stopped most of each second): within two
    seconds the capture tool, its drawing processes and ffmpeg have ended, and the file ffprobe
    reads holds at least the frames the render had reported done."""
    # Checkpoints of the release render's first rows in the cache: the render draws on several
    # processes from the start, where the machine has the cores for them.
    run([ctx.capture, "--data", ctx.data, "--size", f"{SIZE[0]}x{SIZE[1]}", "--fps", "60", "--from", "0", "--to", "400",
         "--out", os.path.join(ctx.dir, "warm"), "--last-only"], env=ctx.env)
    workers_expected = len(os.sched_getaffinity(0)) // 3 > 1
    # The show's snapshot folder of a killed studio stays behind: in the scratch folder.
    env = dict(ctx.env, TMPDIR=ctx.dir)
    for playing in (False, True):
        # The render at the window's priority: ffmpeg, left to finish the file once the capture
        # is gone, runs at the render's nice value, and at nice 19 beside other tests on a
        # loaded machine its few milliseconds of work may wait for seconds.
        studio = ctx.studio(["--bake-nice", "0"], env=env)
        studio.ask("play" if playing else "pause", "status")
        video = os.path.join(ctx.dir, f"killed-{'playing' if playing else 'paused'}.mp4")
        request = studio.send(f"render {video}")
        studio.answer(request, "render", lambda e: e["frames"] >= 20, timeout=BAKING)
        captures = [p for p, line in child_processes(studio.proc.pid).items()
                    if line[0].endswith(b"planetshow_capture")]
        check(len(captures) == 1, f"the studio runs {len(captures)} capture tools")
        children = child_processes(captures[0])
        check(any(line[0] == b"ffmpeg" for line in children.values()), f"the capture runs no ffmpeg: {children}")
        check(not workers_expected or any(b"--worker" in line for line in children.values()),
              f"the capture runs no drawing processes: {children}")
        render = [identity for identity in map(process_identity, [captures[0]] + list(children)) if identity]
        # The last progress the studio reported before it was killed.
        done = max(e["frames"] for e in studio.events if e.get("id") == request and e["event"] == "render")
        studio.proc.kill()
        killed = time.monotonic()
        studio.proc.wait()
        while True:
            left = [identity for identity in render if process_identity(identity[0]) == identity]
            if not left:
                break
            check(time.monotonic() - killed < 2.0,
                  f"2 s after the studio was killed (playing: {playing}) these processes of its render run: "
                  f"{[b' '.join(child_processes_line(pid)).decode(errors='replace') for pid, _ in left]}")
            time.sleep(0.01)
        ended = time.monotonic() - killed
        frames = video_frames(ctx, video)
        check(frames >= done and frames > 0,
              f"the video of the killed render (playing: {playing}) holds {frames} frames; {done} were reported")
        print(f"playing {playing}: {len(render)} processes of the render ended {ended:.2f} s after the studio was "
              f"killed; the file holds {frames} frames ({done} reported)")


def child_processes_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().split(b"\0")
    except (FileNotFoundError, ProcessLookupError):
        return [b"(ended)"]
def nice_values(pid):
    """The nice value of every thread of process `pid` but Mesa's shader cache writers (named
    "...:disk$N"), which put themselves at the lowest priority."""
    values = set()
    for thread in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{thread}/stat") as f:
                stat = f.read()
        except OSError:  # the thread ended meanwhile
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        # After the name in brackets: the state, then 15 fields to the nice value.
        if ":disk$" not in name:
            values.add(int(stat[stat.rindex(")") + 2:].split()[16]))
    return values


def scenario_bake_nice(ctx):
    """The bake's threads (and the driver's threads they start) run at `--bake-nice` (default
    19), the warm-up's thread one above it but never above the window, and a render's capture
    tool at the bake's value; the window's threads stay at 0."""
    for option, bake, warmup in [([], 19, 18), (["--bake-nice", "7"], 7, 6), (["--bake-nice", "0"], 0, 0)]:
        studio = ctx.studio(["--bake", "on", "--bake-threads", "2"] + option)
        # Drawn by now: a seek's warm-up on its thread, and the exact frame on a bake thread.
        hold_release(studio, 1000)
        nices = nice_values(studio.proc.pid)
        check(nices == {0, warmup, bake}, f"{option}: the studio's threads run at nice {sorted(nices)}, "
                                          f"not at 0 (the window), {warmup} (the warm-up) and {bake} (the bake)")
        request = studio.send(f"render {os.path.join(ctx.dir, 'long.mp4')} 889 1600")
        studio.answer(request, "render")
        # The capture has been started when the render is answered, but the kernel sets the
        # command line a new program shows in /proc a moment after its exec began (after the
        # studio saw the exec through): its name is looked for until it shows.
        deadline = time.monotonic() + PATIENCE
        while True:
            captures = []
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    with open(f"/proc/{pid}/stat") as f:
                        stat = f.read()
                    with open(f"/proc/{pid}/cmdline", "rb") as f:
                        program = os.path.basename(f.read().split(b"\0")[0])
                except OSError:
                    continue
                fields = stat[stat.rindex(")") + 2:].split()
                if int(fields[1]) == studio.proc.pid and program == b"planetshow_capture":
                    captures.append(int(fields[16]))
            if captures or time.monotonic() > deadline:
                break
            time.sleep(0.01)
        check(captures == [bake], f"{option}: the render's capture tool runs at nice {captures}, not {bake} "
                                  f"(the studio's children: {child_processes(studio.proc.pid)})")
        # Quitting stops the render.
        studio.quit()


SCENARIOS = {name[len("scenario_"):]: f for name, f in globals().items() if name.startswith("scenario_")}


class Context:
    def __init__(self, studio, capture, data, source):
        self.studio_path, self.capture, self.data, self.source = studio, capture, data, source
        self.dir = tempfile.mkdtemp(prefix="planetshow-studio-e2e-")
        self.server, display = start_xvfb()
        self.env = dict(os.environ, DISPLAY=display)
        self.env.setdefault("ALSOFT_DRIVERS", "null")
        # The history cache of the bake goes into the scratch folder, not into the user's.
        self.env["XDG_CACHE_HOME"] = os.path.join(self.dir, "cache")
        self.running = []

    def studio(self, args, size=SIZE, env=None):
        if "--data" not in args:
            args = ["--data", self.data] + args
        # Only the scenarios of the bake run with it: the others check the warm-up's frame, and
        # a bake beside them would only take the machine's time.
        if "--bake" not in args:
            args = ["--bake", "off"] + args
        studio = Studio(self.studio_path, env or self.env, args, self.dir, size)
        self.running.append(studio)
        return studio

    def script_copy(self):
        """The default show's script, copied into the scratch folder: its path and text."""
        script = os.path.join(self.dir, "show.txt")
        shutil.copy(os.path.join(self.source, "show", "art", "show.txt"), script)
        return script, open(script).read()

    def sanitizer_reports(self):
        """Every studio of the scenario ended (killed if it runs still); the ThreadSanitizer
        reports they wrote, one for each studio that wrote any."""
        reports = []
        for studio in self.running:
            report = studio.sanitizer_report()
            if report is not None:
                reports.append(f"the studio started with {' '.join(studio.proc.args[1:])} wrote:\n{report}")
        return reports

    def close(self):
        for studio in self.running:
            if studio.proc.poll() is None:
                studio.proc.kill()
                studio.proc.wait()
        self.server.terminate()
        self.server.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def main():
    if len(sys.argv) != 6 or sys.argv[1] not in SCENARIOS:
        print(__doc__ + "scenarios: " + ", ".join(SCENARIOS), file=sys.stderr)
        return 2
    ctx = Context(*sys.argv[2:])
    try:
        failures = []
        try:
            SCENARIOS[sys.argv[1]](ctx)
        except Failure as failure:
            failures.append(str(failure))
        # A race found in a studio fails the scenario, also one in a studio it killed or left
        # running; beside another failure, it may be its cause.
        failures += ctx.sanitizer_reports()
        if failures:
            print(f"FAIL {sys.argv[1]}: " + "\n".join(failures))
            return 1
    finally:
        ctx.close()
    print(f"PASS {sys.argv[1]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

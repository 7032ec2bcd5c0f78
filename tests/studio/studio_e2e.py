#!/usr/bin/env python3
"""End-to-end checks of planetshow_studio: the real program in its own Xvfb server, driven
through standard input and keys, its JSON events read from standard output.

usage: studio_e2e.py SCENARIO STUDIO CAPTURE DATA_DIR SOURCE_DIR
"""

import json
import os
import queue
import shutil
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


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def pixels(env, path):
    """The RGBA bytes of a PNG file."""
    return subprocess.run(["convert", path, "-depth", "8", "rgba:-"], env=env, capture_output=True, check=True).stdout


class Studio:
    def __init__(self, studio, env, args, cwd, size=SIZE):
        self.env = env
        self.proc = subprocess.Popen([studio, "--size", f"{size[0]}x{size[1]}"] + args, cwd=cwd, env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.events = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()
        threading.Thread(target=self._drain_errors, daemon=True).start()
        self.ready = self.wait_for("ready")

    def _read(self):
        for line in self.proc.stdout:
            line = line.strip()
            if line.startswith("{"):
                self.events.put(json.loads(line))
        self.events.put(None)

    def _drain_errors(self):
        for _ in self.proc.stderr:
            pass

    def send(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()

    def wait_for(self, name, predicate=lambda e: True, timeout=PATIENCE):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            check(left > 0, f"no '{name}' event within {timeout} s; seen: {self.seen[-8:]}")
            try:
                event = self.events.get(timeout=left)
            except queue.Empty:
                continue
            check(event is not None, f"the studio ended while waiting for '{name}'; seen: {self.seen[-8:]}")
            self.seen.append(event)
            if event["event"] == name and predicate(event):
                return event

    def status(self):
        self.send("status")
        return self.wait_for("status")

    def seek_and_settle(self, row):
        self.send(f"seek {row}")
        self.wait_for("warmed", lambda e: e["row"] == row)

    def screenshot(self, path):
        self.send(f"screenshot {path}")
        self.wait_for("screenshot", lambda e: e["path"] == path)

    def hold(self, row, hud=False):
        """Paused at `row` once its warm-up is drawn, the HUD and the timeline off unless asked for."""
        if not hud:
            self.send("hud off")
            self.send("timeline off")
        self.send("pause")
        self.seek_and_settle(row)

    def frame(self, path):
        """The frame as shown, written to `path`, as RGBA bytes."""
        self.screenshot(path)
        return pixels(self.env, path)

    def quit(self):
        self.send("quit")
        self.wait_for("bye")
        check(self.proc.wait(timeout=30) == 0, "the studio did not end with status 0")


def rename_over(path, text):
    """Saves as many editors do: a new file, renamed over the old one."""
    temporary = path + ".saving"
    with open(temporary, "w") as f:
        f.write(text)
    os.rename(temporary, path)


def capture_last(ctx, name, first, last, fps):
    out = os.path.join(ctx.dir, name)
    subprocess.run([ctx.capture, "--data", ctx.data, "--size", f"{SIZE[0]}x{SIZE[1]}", "--fps", str(fps), "--from",
                    str(first), "--to", str(last), "--out", out, "--last-only"], env=ctx.env, check=True,
                   capture_output=True)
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
    studio.quit()
    check(frame == capture_last(ctx, "default", 252, 300, 10),
          "the studio's frame at row 300 differs from the capture tool's last frame of 252..300 at 10 fps")

    studio = ctx.studio(["--lead", "3", "--lead-fps", "20", "--row", "1900"])
    studio.send("hud off")
    studio.send("timeline off")
    studio.send("play")
    studio.wait_for("status", lambda e: e["playing"] and e["row"] > 1905)
    studio.send("pause")
    studio.seek_and_settle(1000)
    frame = studio.frame(shot)
    studio.quit()
    check(frame == capture_last(ctx, "short", 997, 1000, 20),
          "after playing elsewhere, the studio's frame at row 1000 differs from the capture of 997..1000")


def scenario_transport(ctx):
    studio = ctx.studio([])
    studio.hold(400, hud=True)
    held = studio.status()
    check(not held["playing"] and held["row"] == 400, f"paused at 400: {held}")
    time.sleep(1.5)
    check(studio.status()["row"] == 400, "a paused row moved")

    # A loop of 64 rows: the row wraps back to its start and stays inside.
    studio.send("loop 400 464")
    studio.send("play")
    studio.wait_for("seeked", lambda e: e["row"] < 440, timeout=PATIENCE)
    rows = [studio.wait_for("status")["row"] for _ in range(3)]
    check(all(400 <= r < 464 for r in rows), f"rows outside the loop: {rows}")
    studio.send("loop off")
    studio.send("pause")
    # The status events of the playing loop come first: the row holds from the paused one on.
    studio.wait_for("status", lambda e: not e["playing"])

    # Keys do what the commands do. Without a window manager the keyboard goes to the window
    # under the pointer.
    window = xdotool(ctx, "search", "--sync", "--name", "planetshow studio").split()[0]
    xdotool(ctx, "mousemove", "--window", window, 20, 20)
    before = studio.status()["row"]
    for key, step in (("Right", 8), ("shift+Right", 1), ("Up", 32), ("Left", -8), ("Down", -32)):
        xdotool(ctx, "key", key)
        event = studio.wait_for("seeked")
        check(event["row"] == before + step, f"{key}: sought {event['row']}, expected {before + step}")
        before = event["row"]
        studio.wait_for("warmed")
    xdotool(ctx, "key", "space")
    check(studio.wait_for("status")["playing"], "Space did not start playing")
    xdotool(ctx, "key", "space")
    # While playing, the studio's own status events of each second may come before Space's.
    try:
        studio.wait_for("status", lambda e: not e["playing"])
    except Failure as failure:
        raise Failure(f"Space did not pause: {failure}")
    xdotool(ctx, "key", "Home")
    check(studio.wait_for("seeked")["row"] == 0, "Home did not seek to row 0")
    studio.send("bogus 1 2")
    check("unknown" in studio.wait_for("error")["message"], "an unknown command gave no error event")
    studio.quit()


def scenario_script_reload(ctx):
    script, original = ctx.script_copy()
    studio = ctx.studio(["--script", script])
    studio.hold(300)
    before = studio.frame(os.path.join(ctx.dir, "before.png"))

    # Contrast 0 everywhere makes the frame white.
    start = original.index("[contrast]")
    end = original.index("[", start + 1)
    white_script = original[:start] + "[contrast]\n0 0.0 step\n\n" + original[end:]
    rename_over(script, white_script)
    studio.wait_for("reloaded", lambda e: e["what"] == "script")
    studio.wait_for("warmed")
    white_pixels = studio.frame(os.path.join(ctx.dir, "white.png"))
    check(white_pixels != before, "the edited script did not change the frame")
    bright = sum(1 for i in range(0, len(white_pixels), 4) if min(white_pixels[i:i + 3]) >= 250)
    check(bright > 0.9 * SIZE[0] * SIZE[1], f"contrast 0 should make the frame white ({bright} white pixels)")

    # A script with an error: the event names its line, the frame stays as it was.
    broken = white_script.splitlines()
    broken_line = len(broken) - 2
    broken[broken_line - 1] = "12 not-a-number linear"
    with open(script, "w") as f:
        f.write("\n".join(broken) + "\n")
    error = studio.wait_for("error", lambda e: e["what"] == "script")
    check(error["line"] == broken_line, f"error on line {error['line']}, expected {broken_line}: {error}")
    check(studio.frame(os.path.join(ctx.dir, "kept.png")) == white_pixels, "a broken script changed the frame")

    rename_over(script, original)
    studio.wait_for("reloaded", lambda e: e["what"] == "script")
    studio.wait_for("warmed")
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
    rename_over(post, "\n".join(lines) + "\n")
    error = studio.wait_for("error", lambda e: e["what"] == "shader")
    check(error["file"].endswith("fs_post.frag"), f"the error names {error['file']}")
    check(error["line"] == bad_line, f"error on line {error['line']}, expected {bad_line}")
    studio.wait_for("warmed")
    check(studio.frame(os.path.join(ctx.dir, "kept.png")) == before, "a broken shader changed the frame")

    rename_over(post, good)
    studio.wait_for("reloaded", lambda e: e["what"] == "shaders")
    studio.wait_for("warmed")
    check(studio.status()["errors"] == 0, "saving a good shader did not clear the error")
    check(studio.frame(os.path.join(ctx.dir, "again.png")) == before, "the restored shader did not restore the frame")
    studio.quit()


def scenario_reload_storm(ctx):
    """A script saved a hundred times in a second is reloaded once or a few times, not a
    hundred, and the studio still answers at once afterwards."""
    script, text = ctx.script_copy()
    studio = ctx.studio(["--script", script])
    studio.hold(300, hud=True)
    start = time.monotonic()
    for n in range(100):
        rename_over(script, text + f"# save {n}\n")
    check(time.monotonic() - start < 5, "saving took too long to be a storm")
    studio.wait_for("reloaded", lambda e: e["what"] == "script")
    studio.wait_for("warmed")
    time.sleep(2)
    asked = time.monotonic()
    status = studio.status()
    check(time.monotonic() - asked < 10, "the studio fell behind after the storm")
    reloads = sum(1 for e in studio.seen if e["event"] == "reloaded")
    check(1 <= reloads <= 5, f"{reloads} reloads for one burst of saves")
    check(status["errors"] == 0, f"errors after the storm: {status}")
    studio.quit()


def scenario_key_edit(ctx):
    script, original = ctx.script_copy()
    studio = ctx.studio(["--script", script])
    studio.hold(100)
    before = studio.frame(os.path.join(ctx.dir, "before.png"))

    # A key set and saved changes one line of the script; the frame shows it.
    studio.send("key set contrast 100 0.5 linear")
    edited = studio.wait_for("edited")
    check(edited["text"].split() == ["100", "0.5", "linear"], f"edited: {edited}")
    studio.wait_for("warmed")
    studio.send("save")
    studio.wait_for("saved", lambda e: e["path"] == script)
    saved = open(script).read().splitlines()
    lines = original.splitlines()
    check(len(saved) == len(lines) + 1 and saved[:edited["line"] - 1] + saved[edited["line"]:] == lines,
          "the saved script differs from the original by more than the new key's line")
    check(studio.frame(os.path.join(ctx.dir, "after.png")) != before, "the new key did not change the frame")

    # Undo and save: the file is the original again, byte for byte.
    studio.send("undo")
    studio.wait_for("edited", lambda e: e["what"] == "undo")
    studio.send("save")
    studio.wait_for("saved")
    check(open(script).read() == original, "undo and save did not restore the script byte for byte")

    # Faulty edits change nothing.
    for command in ("key set contrast 3000000000 1", "key set contrast 1 nan", "key set nosuch 1 1",
                    "key set contrast 1 1 wobbly", "key delete contrast 99"):
        studio.send(command)
        studio.wait_for("error")
    check(open(script).read() == original, "a refused edit changed the script")

    # The file changed by someone else while the studio holds an edit: both are kept apart.
    studio.send("key set contrast 100 0.5 linear")
    studio.wait_for("edited")
    theirs = original + "# their change\n"
    rename_over(script, theirs)
    studio.wait_for("error", lambda e: e["what"] == "conflict")
    studio.send("save")
    studio.wait_for("error", lambda e: e["what"] == "conflict")
    check(open(script).read() == theirs, "the studio overwrote a change made on disk")
    mine = os.path.join(ctx.dir, "mine.txt")
    studio.send(f"save {mine}")
    studio.wait_for("saved", lambda e: e["path"] == mine)
    check("100" in open(mine).read() and open(mine).read() != theirs, "save PATH did not write the studio's version")
    # Reload takes the file and drops the edit.
    studio.send("reload")
    studio.wait_for("reloaded", lambda e: e["what"] == "script")
    studio.send("save")
    studio.wait_for("saved")
    check(open(script).read() == theirs, "after reload the studio's version is not the file's")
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


def scenario_timeline(ctx):
    script, original = ctx.script_copy()
    studio = ctx.studio(["--script", script], size=(640, 360))
    studio.send("pause")
    studio.seek_and_settle(100)
    # The window at the screen's corner, so that window and screen pixels are the same.
    window = xdotool(ctx, "search", "--sync", "--name", "planetshow studio").split()[0]
    xdotool(ctx, "windowmove", "--sync", window, 0, 0)
    timeline = studio.status()["timeline"]
    check(timeline is not None and timeline["from"] == 0 and timeline["to"] > 3000,
          f"the timeline does not show the whole show: {timeline}")
    left, top, width, height = timeline["lanes"]

    def row_at(view, x):
        return view["from"] + (x + 0.5 - left) * (view["to"] - view["from"]) / width

    # A click on the waveform seeks to the row under the pointer.
    x, y = left + int(width * 0.3), top + int(height * 0.15)
    xdotool(ctx, "mousemove", "--window", window, x, y)
    xdotool(ctx, "click", 1)
    sought = studio.wait_for("seeked")["row"]
    check(abs(sought - row_at(timeline, x)) < 1e-6, f"a click at x {x} sought {sought}, not {row_at(timeline, x)}")
    studio.wait_for("warmed")

    # The wheel zooms in around the pointer: the row under it stays.
    xdotool(ctx, "click", 4)
    zoomed = studio.wait_for("status", lambda e: e["timeline"] and e["timeline"]["to"] - e["timeline"]["from"] <
                             timeline["to"] - timeline["from"])["timeline"]
    check(abs(row_at(zoomed, x) - row_at(timeline, x)) < 1e-6, f"zooming moved the row under the pointer: {zoomed}")

    # Picking "contrast" (the ninth) in the track list, then keys at the playhead.
    xdotool(ctx, "mousemove", "--window", window, 10, int(top + height / 22 * 8.5))
    xdotool(ctx, "click", 1)
    check(studio.status()["timeline"]["track"] == "contrast", "a click in the track list did not pick contrast")
    studio.seek_and_settle(100)
    xdotool(ctx, "key", "k")
    made = studio.wait_for("edited")
    # Row 100 is half-way between beats 96 and 104; it goes to the later one. Contrast fades
    # in linearly from 0 at row 0 to 1 at row 128: at the playhead it is 100/128.
    check(made["what"] == "key set" and made["track"] == "contrast" and made["row"] == 104, f"K: {made}")
    check(abs(made["value"] - 100 / 128) < 1e-6, f"K did not take the value at the playhead: {made}")
    xdotool(ctx, "key", "KP_Add")
    raised = studio.wait_for("edited")
    check(raised["row"] == 104 and abs(raised["value"] - (made["value"] + 0.1)) < 1e-6, f"+: {raised}")
    xdotool(ctx, "key", "i")
    cycled = studio.wait_for("edited")
    check(cycled["interpolation"] == "smooth", f"I after a linear key: {cycled}")
    xdotool(ctx, "key", "Delete")
    check(studio.wait_for("edited")["what"] == "key delete", "Delete did not delete the key")

    # Dragging the point of contrast's key at row 860 (value 0) moves it to the beat and value
    # under the pointer, the value rounded to a tenth of the track's step (0.01).
    view = studio.status()["timeline"]
    cx, cy, cw, ch = view["curve"]
    low, high = view["values"]
    key_x = cx + (860 - view["from"]) * cw / (view["to"] - view["from"])
    key_y = cy + ch - (0 - low) / (high - low) * ch
    xdotool(ctx, "mousemove", "--window", window, round(key_x), round(key_y))
    xdotool(ctx, "mousedown", 1)
    to_x, to_y = round(key_x) + 25, round(key_y) - 30
    xdotool(ctx, "mousemove", "--window", window, to_x, to_y)
    xdotool(ctx, "mouseup", 1)
    moved = studio.wait_for("edited")
    want_row = round((view["from"] + (to_x - cx) * (view["to"] - view["from"]) / cw) / 8) * 8
    want_value = low + (cy + ch - to_y) / ch * (high - low)
    check(moved["what"] == "key move" and moved["from"] == 860 and moved["row"] == want_row and
          abs(moved["value"] - want_value) <= 0.0051, f"drag to row {want_row}, value {want_value:.4f}: {moved}")
    check(moved["text"].split()[:1] == [str(want_row)], f"the move did not name the key's new line: {moved}")

    # Saved and compiled by tracktool, the script gives the keys the studio showed: the
    # original ones with the dragged key moved (the key K made was deleted again).
    studio.send("save")
    studio.wait_for("saved", lambda e: e["path"] == script)
    compiled = os.path.join(ctx.dir, "compiled")
    tracktool = os.environ["PLANETSHOW_TRACKTOOL"]
    subprocess.run([tracktool, "compile", script, compiled], check=True, capture_output=True)
    dump = subprocess.run([tracktool, "dump", os.path.join(compiled, "sync_contrast.track")], check=True,
                          capture_output=True, text=True).stdout
    got = [(int(r), single(float(v)), i) for r, v, i in (line.split()[:3] for line in dump.splitlines()
                                                          if line.strip() and not line.startswith(("[", "#")))]
    want = sorted([k for k in script_keys(original, "contrast") if k[0] != 860] +
                  [(want_row, single(moved["value"]), "linear")])
    check(got == want, f"tracktool compiled {got}, the studio showed {want}")

    for _ in range(5):
        xdotool(ctx, "key", "ctrl+z")
        check(studio.wait_for("edited")["what"] == "undo", "Ctrl+Z did not undo")
    xdotool(ctx, "key", "ctrl+s")
    studio.wait_for("saved", lambda e: e["path"] == script)
    check(open(script).read() == original, "five edits undone and saved did not give the script back byte for byte")

    # T hides the timeline.
    xdotool(ctx, "key", "t")
    check(studio.status()["timeline"] is None, "T did not hide the timeline")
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
        os.rename(os.path.join(data, name), os.path.join(aside, os.path.basename(name)))
        error = studio.wait_for("error", lambda e, what=what: e["what"] == what)
        check(error["file"].endswith(name), f"removing {name} reported {error}")
        status = studio.status()
        check(status["errors"] >= 1, f"the error is not shown: {status}")
        if what == "music":
            check(not status["music"], "the studio says it still has music")
        shutil.copy(os.path.join(aside, os.path.basename(name)), os.path.join(data, name))
        reloaded = "pictures" if what == "picture" else what
        studio.wait_for("reloaded", lambda e, r=reloaded: e["what"] == r)
        check(studio.status()["errors"] == 0, f"restoring {name} did not clear the error")
    check(studio.status()["music"], "the restored music is not playing")
    studio.quit()


SCENARIOS = {name[len("scenario_"):]: f for name, f in globals().items() if name.startswith("scenario_")}


class Context:
    def __init__(self, studio, capture, data, source):
        self.studio_path, self.capture, self.data, self.source = studio, capture, data, source
        self.dir = tempfile.mkdtemp(prefix="planetshow-studio-e2e-")
        self.server, display = start_xvfb()
        self.env = dict(os.environ, DISPLAY=display)
        self.env.setdefault("ALSOFT_DRIVERS", "null")
        self.running = []

    def studio(self, args, size=SIZE):
        if "--data" not in args:
            args = ["--data", self.data] + args
        studio = Studio(self.studio_path, self.env, args, self.dir, size)
        self.running.append(studio)
        return studio

    def script_copy(self):
        """The default show's script, copied into the scratch folder: its path and text."""
        script = os.path.join(self.dir, "show.txt")
        shutil.copy(os.path.join(self.source, "show", "art", "show.txt"), script)
        return script, open(script).read()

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
        SCENARIOS[sys.argv[1]](ctx)
    except Failure as failure:
        print(f"FAIL {sys.argv[1]}: {failure}")
        return 1
    finally:
        ctx.close()
    print(f"PASS {sys.argv[1]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

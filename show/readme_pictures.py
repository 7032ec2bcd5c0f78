#!/usr/bin/env python3
"""Makes README's pictures from a build: a contact sheet of the show, and the studio at 1280 x 720
driven through its standard input and the pointer (paused with the HUD and the timeline, the
same while it renders a video, the dope sheet with a selection across the camera's tracks drawn
as a rectangle, the help overlay, a show of one's own with a track of its own in its post
pass, then with two captions and a picture of its own, the captions' texts in their lane, and a
show on music of its own at 128 beats a minute, the beat grid on its waveform).

usage: show/readme_pictures.py BUILD_DIR OUT_DIR

BUILD_DIR needs the capture tool, the studio and the generated show (BUILD_DIR/data). The
pictures are written to OUT_DIR under the names of PICTURES, each a PNG of the size given there.
Without a DISPLAY it starts an X server of its own (Xvfb). Prints one line a picture as it is
written.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
from xvfb import start_xvfb  # noqa: E402

STUDIO_SIZE = (1280, 720)
# The committed pictures are scaled to this width: big enough to read the HUD and the lanes,
# small enough that README loads fast.
PICTURE_WIDTH = 960
# The contact sheet: the rows shown, each tile's size, tiles a line.
SHEET_ROWS = [96, 256, 480, 640, 900, 1100, 1280, 1500, 1800, 2300, 2700, 3620]
SHEET_TILE = (240, 135)
SHEET_COLUMNS = 4
# A frame of the studio shown or answered takes from milliseconds to a minute on a loaded
# software renderer.
PATIENCE = 300.0
# The studio's bake (and its warm-up and render) at the window's priority, not at its default
# nice 19: the exact frames and the render waited for here are some 35 s of a core's time at
# 1280 x 720, and at nice 19 beside two busy programs at nice 0 on each core a thread gets
# 1.5 % of a core (CFS weighs nice 19 at 15 against 1024), so beside other tests the wait
# would be the machine's load, not the studio's. At nice 0 it gets a fair share however
# loaded the machine is.
STUDIO_OPTIONS = ["--size", f"{STUDIO_SIZE[0]}x{STUDIO_SIZE[1]}", "--bake-nice", "0"]

# Every picture: its file name and its size (width, height).
PICTURES = {
    "show.png": (SHEET_COLUMNS * (SHEET_TILE[0] + 8), len(SHEET_ROWS) // SHEET_COLUMNS * (SHEET_TILE[1] + 8 + 18)),
    "studio.png": (PICTURE_WIDTH, PICTURE_WIDTH * STUDIO_SIZE[1] // STUDIO_SIZE[0]),
    "studio_render.png": (PICTURE_WIDTH, PICTURE_WIDTH * STUDIO_SIZE[1] // STUDIO_SIZE[0]),
    "studio_dope_sheet.png": (PICTURE_WIDTH, PICTURE_WIDTH * STUDIO_SIZE[1] // STUDIO_SIZE[0]),
    "studio_help.png": (PICTURE_WIDTH, PICTURE_WIDTH * STUDIO_SIZE[1] // STUDIO_SIZE[0]),
    "studio_own_track.png": (PICTURE_WIDTH, PICTURE_WIDTH * STUDIO_SIZE[1] // STUDIO_SIZE[0]),
    "studio_captions.png": (PICTURE_WIDTH, PICTURE_WIDTH * STUDIO_SIZE[1] // STUDIO_SIZE[0]),
    "studio_tempo.png": (PICTURE_WIDTH, PICTURE_WIDTH * STUDIO_SIZE[1] // STUDIO_SIZE[0]),
}

# The walk-through of README: the post pass of a show of one's own reads a track of its own,
# "glow", and warms the picture by it (the lines README asks to add to fs_post.frag).
GLOW_DECLARATION = "uniform float glow;\n"
GLOW_USE = "    q += glow * vec3(0.45, 0.2, -0.1);\n"
GLOW_KEYS = ["key set glow 900 0 linear", "key set glow 1000 1 smooth", "key set glow 1100 0 linear"]
# Then two captions of its own (caption 9 stands from row 960, in the centre, where it shows
# above the timeline; the one added, 25, from 1040 to the key at 1088) and a picture of its
# own, the 14th, shown from 960 (README's lines).
STORY_COMMANDS = ['caption set 9 "the planet warms to its owner"', "caption place 9 centre",
                  'caption add "the proto-star cools" "slowly, then all at once"', "key set textindex 1040 25 step",
                  "key set pic 960 14 step"]
STORY_PICTURE_LINE = "14     pictures/sun.png                   smooth\n"
# It goes on to music of its own at 128 beats a minute, made by ffmpeg: a kick on every beat
# (60 / 128 = 0.46875 s) for 30 s, with a break of two bars from 15 s to 18.75 s where only a
# soft tone plays (the command README gives); then the tempo set, the logotype moved onto the
# break (at 128 beats a minute and 8 rows a beat, 17.07 rows a second: rows 256 to 319) and a
# feedback clear where the beat comes back.
BEAT_MUSIC = ("aevalsrc=0.7*sin(2*PI*55*t)*exp(-10*mod(t\\,0.46875))*(1-between(t\\,15\\,18.75))"
              "+0.2*sin(2*PI*220*t)*between(t\\,15\\,18.75):s=44100:d=30")
TEMPO_COMMANDS = ["tempo 128", "logotype 256 319", "clear add 320 320"]


class Failure(Exception):
    pass


def run(args, env):
    done = subprocess.run(args, env=env, capture_output=True, text=True)
    if done.returncode != 0:
        raise Failure(f"{' '.join(args)} failed ({done.returncode}):\n{done.stdout}{done.stderr}")
    return done.stdout


def shrink(source, out, width, env, colors):
    """Writes `source` scaled to `width` as an indexed PNG of at most `colors` colours."""
    run(["convert", source, "-resize", f"{width}x", "-dither", "None", "-colors", str(colors),
         "-define", "png:compression-level=9", "-strip", f"PNG8:{out}"], env)


def contact_sheet(build, out_dir, env, work):
    capture = os.path.join(build, "tools", "capture", "planetshow_capture")
    data = os.path.join(build, "data")
    tiles = []
    for row in SHEET_ROWS:
        folder = os.path.join(work, f"row_{row}")
        os.makedirs(folder)
        # The feedback image carries history: each tile is drawn from 48 rows before its row.
        # Drawn at the show's own size (the captions' letters have a size of their own), then
        # made small.
        run([capture, "--data", data, "--size", f"{STUDIO_SIZE[0]}x{STUDIO_SIZE[1]}", "--fps", "10", "--history",
             "none", "--from", str(max(0, row - 48)), "--to", str(row), "--out", folder, "--last-only"], env)
        frame = sorted(f for f in os.listdir(folder) if f.endswith(".png"))[-1]
        tiles += ["-label", f"row {row}", os.path.join(folder, frame)]
    sheet = os.path.join(work, "sheet.png")
    run(["montage"] + tiles + ["-tile", f"{SHEET_COLUMNS}x", "-geometry", f"{SHEET_TILE[0]}x{SHEET_TILE[1]}+4+4",
                               "-font", "DejaVu-Sans", "-pointsize", "12", "-background", "#303030", "-fill", "white", sheet], env)
    out = os.path.join(out_dir, "show.png")
    width, height = PICTURES["show.png"]
    # montage's label height depends on the font: the sheet is set to the size stated.
    run(["convert", sheet, "-resize", f"{width}x{height}!", "-dither", "None", "-colors", "256", "-strip",
         f"PNG8:{out}"], env)
    print(f"wrote {out}", flush=True)


class Studio:
    """The studio of `build` with `args` (and STUDIO_OPTIONS, in every studio started here), sent
    commands with request ids; waits read its JSON events for the answer."""

    def __init__(self, build, args, env):
        program = os.path.join(build, "tools", "studio", "planetshow_studio")
        self.proc = subprocess.Popen([program] + args + STUDIO_OPTIONS, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        self.events = []
        self.changed = threading.Condition()
        self.ended = False
        self.next_id = 1
        threading.Thread(target=self._read, daemon=True).start()
        self.wait(lambda e: e["event"] == "ready", "ready")

    def _read(self):
        for line in self.proc.stdout:
            if line.startswith("{"):
                with self.changed:
                    self.events.append(json.loads(line))
                    self.changed.notify_all()
        with self.changed:
            self.ended = True
            self.changed.notify_all()

    def mark(self):
        """A place in the events: a wait after it sees only later ones."""
        with self.changed:
            return len(self.events)

    def wait(self, predicate, what, after=0):
        with self.changed:
            if not self.changed.wait_for(lambda: self.ended or any(predicate(e) for e in self.events[after:]),
                                         PATIENCE):
                raise Failure(f"the studio gave no {what} within {PATIENCE} s")
            found = [e for e in self.events[after:] if predicate(e)]
            if not found:
                raise Failure(f"the studio ended before {what}")
            return found[0]

    def ask(self, command, answer, predicate=lambda e: True):
        request = self.next_id
        self.next_id += 1
        self.proc.stdin.write(f"#{request} {command}\n")
        self.proc.stdin.flush()
        event = self.wait(lambda e: e.get("id") == request and (e["event"] == "error" or e["event"] == answer and
                                                                predicate(e)), f"'{answer}' to {command}")
        if event["event"] == "error":
            raise Failure(f"the studio refused {command}: {event}")
        return event

    def close(self):
        if self.proc.poll() is None:
            try:
                self.ask("quit", "bye")
            except (Failure, BrokenPipeError):
                pass
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def xdotool(env, *args):
    return run(["xdotool"] + [str(a) for a in args], env)


def studio_pictures(build, out_dir, env, work):
    script = os.path.join(work, "show.txt")
    shutil.copyfile(os.path.join(SOURCE, "show", "art", "show.txt"), script)
    studio = Studio(build, ["--data", os.path.join(build, "data"), "--script", script], env)
    try:
        studio.ask("pause", "status")

        def picture(name):
            shot = os.path.join(work, name)
            studio.ask(f"screenshot {shot}", "screenshot")
            shrink(shot, os.path.join(out_dir, name), PICTURES[name][0], env, 256)
            print(f"wrote {os.path.join(out_dir, name)}", flush=True)

        # Paused in the tower scene with a caption, a little after the feedback clear at 889:
        # the exact frame (the bake drew its history from the clear: the band along the ruler),
        # the HUD and the timeline.
        studio.ask("seek 1000", "warmed", lambda e: e.get("exact"))
        picture("studio.png")
        # While a video of the rows after the clear renders: the HUD's line of it and its band
        # along the ruler, once it has some frames done.
        video = os.path.join(work, "render.mp4")
        render = studio.ask(f"render {video} 889 1400", "render")
        studio.wait(lambda e: e["event"] == "render" and e.get("id") == render["id"] and e["frames"] >= 60,
                    "the render's first frames")
        picture("studio_render.png")
        cancel = studio.ask("render cancel", "rendered")
        if not cancel["cancelled"]:
            raise Failure(f"render cancel: {cancel}")
        # The timeline zoomed in around the change (rows 860 to 1200) with the wheel, and every
        # key of the camera's two tracks there selected by a rectangle drawn over their rows.
        # The bake stops, so that nothing moves meanwhile.
        studio.ask("bake off", "status")
        window = xdotool(env, "search", "--sync", "--name", "planetshow studio").split()[0]
        xdotool(env, "windowmove", "--sync", window, 0, 0)
        view = studio.ask("status", "status")["timeline"]
        left, top, width, height = view["lanes"]

        def x_of(view, row):
            return round(left + (row - view["from"]) * width / (view["to"] - view["from"]))

        xdotool(env, "mousemove", "--window", window, x_of(view, 1030), top + height // 8)
        zoomed = studio.mark()
        for _ in range(6):
            xdotool(env, "click", 4)
        # Each notch zooms in by a fifth: the view after the last one is where the marks are.
        span = (view["to"] - view["from"]) * 0.8 ** 6
        view = studio.wait(lambda e: e["event"] == "status" and e.get("timeline") and
                           abs(e["timeline"]["to"] - e["timeline"]["from"] - span) < 1e-6 * span,
                           "zooming in", zoomed)["timeline"]
        rows_top, row_height = view["rows"][1], view["rowHeight"]
        xdotool(env, "mousemove", "--window", window, x_of(view, 852), rows_top + 1)
        drawn = studio.mark()
        xdotool(env, "mousedown", 1)
        xdotool(env, "mousemove", "--window", window, x_of(view, 1000), rows_top + row_height)
        xdotool(env, "mousemove", "--window", window, x_of(view, 1208), rows_top + 2 * row_height - 2)
        xdotool(env, "mouseup", 1)
        selected = studio.wait(lambda e: e["event"] == "selected", "a selection by the rectangle", drawn)
        if sorted(selected["tracks"]) != ["cam.dist", "cam.rot"]:
            raise Failure(f"the rectangle over the camera's rows selected {selected}")
        xdotool(env, "mousemove", "--window", window, 0, 0)
        picture("studio_dope_sheet.png")
        studio.ask("select none", "selected")
        studio.ask("help on", "status")
        picture("studio_help.png")
    finally:
        studio.close()


def own_track_picture(build, out_dir, env, work):
    """README's walk-through: a show of one's own (--new), a track of its own added, declared in
    its post pass and keyed; the studio paused on it with its curve in the graph."""
    own = os.path.join(work, "myshow")
    studio = Studio(build, ["--data", os.path.join(build, "data"), "--new", own], env)
    try:
        studio.ask("pause", "status")
        studio.ask("track add glow", "edited")
        post = os.path.join(own, "shaders", "fs_post.frag")
        with open(post) as f:
            text = f.read()
        last = text.rindex("    gl_FragColor = vec4(q, 1.0);")
        text = GLOW_DECLARATION + text[:last] + GLOW_USE + text[last:]
        reloaded = studio.mark()
        with open(post + ".saving", "w") as f:
            f.write(text)
        os.rename(post + ".saving", post)
        studio.wait(lambda e: e["event"] == "reloaded" and e["what"] == "shaders", "the post pass reloaded", reloaded)
        for command in GLOW_KEYS:
            studio.ask(command, "edited")
        studio.ask("save", "saved")
        # glow picked with Tab: its row is the first after the show's 22.
        window = xdotool(env, "search", "--sync", "--name", "planetshow studio").split()[0]
        xdotool(env, "windowmove", "--sync", window, 0, 0)
        xdotool(env, "mousemove", "--window", window, 640, 100)
        xdotool(env, "key", *(["Tab"] * 22))
        deadline = time.monotonic() + PATIENCE
        while studio.ask("status", "status")["timeline"]["track"] != "glow":
            if time.monotonic() > deadline:
                raise Failure("Tab did not pick glow")
            time.sleep(0.05)
        xdotool(env, "mousemove", "--window", window, 0, 0)
        studio.ask("seek 1000", "warmed", lambda e: e.get("exact"))
        shot = os.path.join(work, "studio_own_track.png")
        studio.ask(f"screenshot {shot}", "screenshot")
        shrink(shot, os.path.join(out_dir, "studio_own_track.png"), PICTURES["studio_own_track.png"][0], env, 256)
        print(f"wrote {os.path.join(out_dir, 'studio_own_track.png')}", flush=True)
        own_story(studio, own, window, env, work, out_dir)
    finally:
        studio.close()


def own_story(studio, own, window, env, work, out_dir):
    """README's walk-through goes on: a picture of its own drawn into the show's folder and named
    in its script by hand, two captions of its own; the timeline zoomed in until their texts fit
    their spans in the caption lane."""
    os.makedirs(os.path.join(own, "pictures"))
    # White keeps the frame where the picture is laid by the minimum: a dark disc and a line of
    # letters over it.
    run(["convert", "-size", "1280x720", "xc:white", "-fill", "#3050c0", "-draw", "circle 640,150 640,40",
         "-fill", "#202020", "-font", "DejaVu-Sans-Bold", "-pointsize", "60", "-gravity", "north", "-annotate",
         "+0+40", "OUR OWN PLANET", os.path.join(own, "pictures", "sun.png")], env)
    script = os.path.join(own, "show.txt")
    with open(script, encoding="utf-8") as f:
        text = f.read()
    last = text.index("\n", text.index("\n13 ", text.index("[pictures]")) + 1) + 1
    text = text[:last] + STORY_PICTURE_LINE + text[last:]
    reloaded = studio.mark()
    with open(script + ".saving", "w", encoding="utf-8") as f:
        f.write(text)
    os.rename(script + ".saving", script)
    studio.wait(lambda e: e["event"] == "reloaded" and e["what"] == "script", "the script reloaded", reloaded)
    for command in STORY_COMMANDS:
        studio.ask(command, "edited")
    studio.ask("save", "saved")
    # textindex picked (Tab back to it), the timeline zoomed in around the captions.
    studio.ask("seek 1000", "warmed", lambda e: e.get("exact"))
    view = studio.ask("status", "status")["timeline"]
    left, top, width, height = view["lanes"]
    xdotool(env, "mousemove", "--window", window, round(left + (1024 - view["from"]) * width /
                                                        (view["to"] - view["from"])), top + height // 8)
    zoomed = studio.mark()
    for _ in range(12):
        xdotool(env, "click", 4)
    span = (view["to"] - view["from"]) * 0.8 ** 12
    studio.wait(lambda e: e["event"] == "status" and e.get("timeline") and
                abs(e["timeline"]["to"] - e["timeline"]["from"] - span) < 1e-6 * span, "zooming in", zoomed)
    xdotool(env, "mousemove", "--window", window, 0, 0)
    studio.ask("seek 1000", "warmed", lambda e: e.get("exact"))
    shot = os.path.join(work, "studio_captions.png")
    studio.ask(f"screenshot {shot}", "screenshot")
    shrink(shot, os.path.join(out_dir, "studio_captions.png"), PICTURES["studio_captions.png"][0], env, 256)
    print(f"wrote {os.path.join(out_dir, 'studio_captions.png')}", flush=True)


def tempo_picture(build, out_dir, env, work):
    """README's walk-through, on: the show of one's own on music at 128 beats a minute, the tempo
    set and the logotype on the music's break; the studio paused in the logotype, the whole show
    in view, the beat grid on the waveform."""
    own = os.path.join(work, "beatshow")
    studio = Studio(build, ["--data", os.path.join(build, "data"), "--new", own], env)
    try:
        studio.ask("pause", "status")
        music = os.path.join(own, "halcyn-logo.mp3")
        reloaded = studio.mark()
        # Written beside it and renamed into place, as the studio reloads a saved file.
        run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", BEAT_MUSIC, "-ac", "2", "-c:a",
             "libmp3lame", "-q:a", "2", "-y", music + ".new.mp3"], env)
        os.rename(music + ".new.mp3", music)
        studio.wait(lambda e: e["event"] == "reloaded" and e["what"] == "music", "the music reloaded", reloaded)
        studio.wait(lambda e: e["event"] == "waveform", "the new music's waveform", reloaded)
        for command in TEMPO_COMMANDS:
            studio.ask(command, "edited")
        studio.ask("save", "saved")
        studio.ask("seek 288", "warmed", lambda e: e.get("exact"))
        shot = os.path.join(work, "studio_tempo.png")
        studio.ask(f"screenshot {shot}", "screenshot")
        shrink(shot, os.path.join(out_dir, "studio_tempo.png"), PICTURES["studio_tempo.png"][0], env, 256)
        print(f"wrote {os.path.join(out_dir, 'studio_tempo.png')}", flush=True)
    finally:
        studio.close()


def main():
    if len(sys.argv) != 3 or sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip(), file=sys.stdout if len(sys.argv) == 2 else sys.stderr)
        return 0 if len(sys.argv) == 2 else 2
    build, out_dir = (os.path.abspath(a) for a in sys.argv[1:])
    os.makedirs(out_dir, exist_ok=True)
    env = dict(os.environ)
    env.setdefault("ALSOFT_DRIVERS", "null")
    xvfb = None
    if not env.get("DISPLAY"):
        xvfb, env["DISPLAY"] = start_xvfb(*STUDIO_SIZE)
    work = tempfile.mkdtemp(prefix="readme-pictures-")
    try:
        contact_sheet(build, out_dir, env, work)
        studio_pictures(build, out_dir, env, work)
        own_track_picture(build, out_dir, env, work)
        tempo_picture(build, out_dir, env, work)
    except Failure as failure:
        print(f"readme_pictures: {failure}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
        if xvfb is not None:
            xvfb.terminate()
            xvfb.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())

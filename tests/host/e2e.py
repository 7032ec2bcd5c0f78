#!/usr/bin/env python3
"""End-to-end checks of the show program, each in its own Xvfb server and temp dir.

usage: e2e.py SCENARIO PROGRAM X_HELPER
"""

import ctypes
import ctypes.util
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xvfb import start_xvfb  # noqa: E402

SHOW_TITLE = "korvidalping window"
# The show tests Escape and its events once per frame. Here a frame of the full show takes
# from a fraction of a second to several seconds (Mesa's software renderer on a shared
# 2-core machine, slower still under the sanitizers with another program busy on both cores),
# so "ends at the next frame" is given this long: a bound, not a wait.
NEXT_FRAME = 30.0
# The bound of every other wait for a state that must come (a window, a box, its drawing).
PATIENCE = 30.0
LOGO_OBJ = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(predicate, timeout, step=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(step)


class WindowWatch:
    """Tells whether one window has been unmapped or destroyed since the watch began, from the
    server's own events for that window."""

    _UNMAP_NOTIFY, _DESTROY_NOTIFY = 18, 17
    _STRUCTURE_NOTIFY_MASK = 1 << 17
    _ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)

    def __init__(self, display_name, window_id):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        for name in ("XCloseDisplay", "XPending", "XNextEvent", "XSelectInput", "XSync"):
            getattr(self.x11, name).argtypes = None
        self.errors = 0

        def note_error(_display, _event):
            self.errors += 1
            return 0
        # A window destroyed before the watch began is a BadWindow error, not an exit.
        self.handler = self._ERROR_HANDLER(note_error)
        self.x11.XSetErrorHandler(self.handler)
        self.display = self.x11.XOpenDisplay(display_name.encode())
        check(self.display, "cannot open the display")
        self.window = ctypes.c_ulong(int(window_id, 16))
        self.x11.XSelectInput(ctypes.c_void_p(self.display), self.window, ctypes.c_long(self._STRUCTURE_NOTIFY_MASK))
        self.x11.XSync(ctypes.c_void_p(self.display), 0)
        self.is_gone = self.errors > 0

    def gone(self):
        event = (ctypes.c_long * 24)()
        while self.x11.XPending(ctypes.c_void_p(self.display)) > 0:
            self.x11.XNextEvent(ctypes.c_void_p(self.display), event)
            if ctypes.c_int.from_buffer(event).value in (self._UNMAP_NOTIFY, self._DESTROY_NOTIFY):
                self.is_gone = True
        return self.is_gone

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.x11.XCloseDisplay(ctypes.c_void_p(self.display))


class Session:
    """One X server, one working dir with the show's files, one run of the program."""

    def __init__(self, program, helper):
        self.program = program
        self.helper = helper
        self.dir = tempfile.mkdtemp(prefix="planetshow-e2e-")
        with open(os.path.join(self.dir, "logo_draft1.obj"), "w") as f:
            f.write(LOGO_OBJ)
        try:
            self.xvfb, display = start_xvfb(1280, 720)
        except RuntimeError as error:
            raise Failure(str(error))
        self.env = dict(os.environ)
        self.env["DISPLAY"] = display
        self.env.setdefault("ALSOFT_DRIVERS", "null")
        self.proc = None

    def end_program(self):
        """Kills the program and whatever it started (a box's child process), if still there."""
        if self.proc is None:
            return
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait()

    def close(self):
        self.end_program()
        self.xvfb.terminate()
        self.xvfb.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

    def run(self, *args, **kwargs):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True, timeout=20, **kwargs)

    def make_tune(self, seconds=6):
        wav = os.path.join(self.dir, "tune.wav")
        subprocess.run(["sox", "-q", "-n", "-r", "44100", "-c", "2", wav, "synth", str(seconds), "sine", "300-900"],
                       check=True)
        subprocess.run(["lame", "--quiet", wav, os.path.join(self.dir, "halcyn-logo.mp3")], check=True)
        return wav

    def start(self, extra_env=None):
        env = dict(self.env)
        env.update(extra_env or {})
        # A group of its own: the box library shows its box from a child process, which holds
        # the program's output pipes, and is ended with it.
        self.proc = subprocess.Popen([self.program], cwd=self.dir, env=env, start_new_session=True,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def windows(self):
        """Top-level windows: (id, name or None, width, height, x, y)."""
        out = self.run("xwininfo", "-root", "-children").stdout
        found = []
        for line in out.splitlines():
            m = re.match(r'\s+(0x[0-9a-f]+) (?:"([^"]*)"|\(has no name\)).*?\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s', line)
            if m:
                found.append((m.group(1), m.group(2), int(m.group(3)), int(m.group(4)), int(m.group(5)),
                              int(m.group(6))))
        return found

    def viewable(self, window_id):
        return "IsViewable" in self.run("xwininfo", "-id", window_id).stdout

    def show_window(self):
        for w in self.windows():
            if w[1] == SHOW_TITLE and self.viewable(w[0]):
                return w
        return None

    def boxes(self):
        """Mapped windows other than the show's that are big enough to be a dialog."""
        return [w for w in self.windows()
                if w[1] != SHOW_TITLE and w[2] >= 50 and w[3] >= 30 and w[2] * w[3] < 640 * 360
                and self.viewable(w[0])]

    def current(self, window):
        """The window as it stands now (a box may be moved after it is mapped), or None."""
        found = [w for w in self.boxes() if w[0] == window[0]]
        return found[0] if found else None

    def snapshot(self, window):
        _, _, width, height, x, y = window
        return self.run_bytes("import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", "rgb:-")

    def run_bytes(self, *args):
        return subprocess.run(list(args), env=self.env, capture_output=True, timeout=20).stdout

    def cpu_seconds(self):
        with open(f"/proc/{self.proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def exit_within(self, seconds):
        try:
            return self.proc.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            return None

    def key(self, *args):
        self.run("xdotool", *args)

    def wait_running(self):
        check(wait_until(self.show_window, PATIENCE), f"the show window did not appear within {PATIENCE} s")
        check(self.proc.poll() is None, "the program ended on its own")

    def quit_with_escape(self):
        self.key("key", "Escape")
        code = self.exit_within(NEXT_FRAME)
        check(code is not None, "Escape did not end the program at the next frame")
        check(code == 0, f"exit status {code} after Escape")

    def expect_box(self, text):
        """A box appears, start-up waits for it, and it shows `text` (compared with an error
        box of that text made the same way)."""
        # A box is mapped before its title is set: it is there once it has its title.
        box = wait_until(lambda: [w for w in self.boxes() if w[1] is not None], PATIENCE)
        check(box, f'no box with a title for "{text}": {self.boxes()}')
        check(len(box) == 1, f"more than one box at once: {box}")
        box = box[0]
        check(box[1] == "Error", f"box title {box[1]!r}, not \"Error\"")
        # Keep the pointer off the box, so that no button is drawn as hovered.
        self.key("mousemove", "0", "0")
        # The box has drawn itself once two snapshots a moment apart agree.
        shown = self.snapshot(box)
        for _ in range(20):
            time.sleep(0.25)
            box = self.current(box) or box
            again = self.snapshot(box)
            if again == shown:
                break
            shown = again
        # Start-up holds while the box is up: no frames are being drawn.
        before = self.cpu_seconds()
        time.sleep(1.0)
        check(self.proc.poll() is None, "the program ended while the box was up")
        idle = self.cpu_seconds() - before
        check(idle < 0.1, f"{idle:.2f} s of CPU in one second while the box was up")
        return box, shown

    def compare_with_reference(self, box, shown, text):
        # Look at the box again now: on a loaded machine it may have finished drawing, or been
        # moved to its place, only after the first look. The pointer stays off both boxes.
        self.key("mousemove", "0", "0")
        box = self.current(box) or box
        shown = self.snapshot(box)
        # The box may be shown by a child process: end the whole group afterwards.
        reference = subprocess.Popen([self.helper, "box", text], env=self.env, start_new_session=True)
        try:
            ref_box = wait_until(lambda: [w for w in self.boxes() if w[0] != box[0]], PATIENCE)
            check(ref_box, "the reference box did not appear")
            check(ref_box[0][2:4] == box[2:4], f"box size {box[2:4]}, a box with \"{text}\" is {ref_box[0][2:4]}")
            # Give the reference box time to draw itself.
            # Look the reference up afresh each time: it may be placed only after it is mapped.
            def reference_shows_the_same():
                current = self.current(ref_box[0])
                return current is not None and self.snapshot(current) == shown
            same = wait_until(reference_shows_the_same, PATIENCE, step=0.2)
            check(same, f'the box does not show "{text}"')
        finally:
            os.killpg(reference.pid, signal.SIGKILL)
            reference.wait()
        check(wait_until(lambda: len(self.boxes()) == 1, PATIENCE),
              f"the reference box did not go away: {self.boxes()}")

    def dismiss_box_with_return(self, box):
        box = self.current(box) or box
        # The box is gone when the server says it was unmapped: its id in the list of windows
        # cannot tell, as the next box often gets the same id at once.
        with WindowWatch(self.env["DISPLAY"], box[0]) as watch:
            check(not watch.gone(), "the box went away before Return was pressed")
            self.key("mousemove", str(box[4] + box[2] // 2), str(box[5] + box[3] // 2))
            self.key("key", "Return")
            check(wait_until(watch.gone, PATIENCE), "Return did not dismiss the box")

    def expect_frames_running(self):
        before = self.cpu_seconds()
        time.sleep(1.0)
        check(self.proc.poll() is None, "the program ended after the box")
        busy = self.cpu_seconds() - before
        check(busy > 0.02, f"only {busy:.2f} s of CPU in a second: the frame loop is not running")


def expect_report(session, stdout):
    granted = session.run(session.helper, "settings").stdout.splitlines()
    check(len(granted) == 4, f"helper gave {granted}")
    expected = ["Loading logo_draft1.obj", "Korvidal demo system startup"] + granted
    check(stdout.splitlines() == expected, f"standard output was {stdout!r}, expected {expected!r}")


def scenario_report(s):
    s.make_tune()
    s.start()
    s.wait_running()
    time.sleep(0.5)
    s.quit_with_escape()
    expect_report(s, s.proc.stdout.read())


def scenario_escape_held(s):
    s.make_tune()
    s.start()
    s.wait_running()
    time.sleep(0.5)
    s.key("keydown", "Escape")
    code = s.exit_within(NEXT_FRAME)
    s.key("keyup", "Escape")
    check(code == 0, f"holding Escape: exit status {code} (None: still running)")


def scenario_escape_tap_slow_frames(s):
    """Slow frames (llvmpipe on one thread): a tap of Escape, pressed and released while a
    frame is being drawn, is over before the next test of the key; its KeyPressed event must
    still end the show at the next frame."""
    s.make_tune()
    s.start({"LP_NUM_THREADS": "1"})
    s.wait_running()
    s.key("mousemove", "640", "360")
    time.sleep(1.0)
    s.key("key", "Escape")
    code = s.exit_within(NEXT_FRAME)
    check(code == 0, f"a tap between slow frames: exit status {code} (None: still running)")


def scenario_close_event(s):
    s.make_tune()
    s.start()
    window = s.wait_running() or s.show_window()
    time.sleep(0.5)
    check(s.run(s.helper, "close", window[0]).returncode == 0, "could not send the close request")
    code = s.exit_within(NEXT_FRAME)
    check(code == 0, f"close request: exit status {code} (None: still running)")


def scenario_music_missing(s):
    s.start()
    box, shown = s.expect_box("failed to open tune")
    s.compare_with_reference(box, shown, "failed to open tune")
    s.dismiss_box_with_return(box)
    s.expect_frames_running()
    s.quit_with_escape()
    expect_report(s, s.proc.stdout.read())


def scenario_no_device(s):
    s.make_tune()
    s.start({"ALSOFT_DRIVERS": "no-such-backend"})
    for text in ("failed to init bass", "failed to open tune"):
        box, shown = s.expect_box(text)
        s.compare_with_reference(box, shown, text)
        s.dismiss_box_with_return(box)
    s.expect_frames_running()
    s.quit_with_escape()


def bad_music(make, box_expected):
    def scenario(s):
        wav = s.make_tune(2)
        make(s, wav)
        s.start()
        if box_expected:
            box, shown = s.expect_box("failed to open tune")
            s.compare_with_reference(box, shown, "failed to open tune")
            s.dismiss_box_with_return(box)
        else:
            s.wait_running()
            check(not s.boxes(), "an error box for a file that decodes")
        s.expect_frames_running()
        s.quit_with_escape()
    return scenario


def write_mp3(s, data):
    with open(os.path.join(s.dir, "halcyn-logo.mp3"), "wb") as f:
        f.write(data)


def read_mp3(s):
    with open(os.path.join(s.dir, "halcyn-logo.mp3"), "rb") as f:
        return f.read()


class XFixesCursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


def visible_cursor_pixels(session):
    """The number of pixels of the pointer's current image that are not fully transparent."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    xfixes = ctypes.CDLL(ctypes.util.find_library("Xfixes"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XFree.argtypes = [ctypes.c_void_p]
    xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(XFixesCursorImage)
    xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(session.env["DISPLAY"].encode())
    check(display, "cannot open the display")
    try:
        image = xfixes.XFixesGetCursorImage(display)
        check(image, "no cursor image")
        cursor = image.contents
        visible = sum(1 for i in range(cursor.width * cursor.height) if cursor.pixels[i] >> 24)
        x11.XFree(image)
        return visible
    finally:
        x11.XCloseDisplay(display)


def scenario_window(s):
    """The show opens a full-screen 1280 x 720 window (override-redirect: no window manager
    places it) and hides the pointer over it."""
    s.make_tune()
    s.key("mousemove", "640", "360")
    check(visible_cursor_pixels(s) > 0, "the pointer is invisible before the show starts")
    s.start()
    s.wait_running()
    window = s.show_window()
    check(window[2:] == (1280, 720, 0, 0), f"the show window is {window[2]}x{window[3]}+{window[4]}+{window[5]}")
    info = s.run("xwininfo", "-id", window[0]).stdout
    check("Override Redirect State: yes" in info, "the show window is not a full-screen window:\n" + info)
    s.key("mousemove", "600", "300")
    hidden = wait_until(lambda: visible_cursor_pixels(s) == 0, PATIENCE)
    check(hidden, "the pointer is visible over the show window")
    s.quit_with_escape()


# A post pass of a show folder that shows its track of its own: the whole screen in one colour.
OWN_POST = """uniform sampler2D tex;
uniform vec2 k;
uniform float glow;
void main()
{
    gl_FragColor = vec4(glow, 0.5, 1.0 - glow, 1.0);
}
"""


def make_show_folder(s, script):
    """A show folder beside the session's files: their music and mesh, `script` as its show.txt,
    and the show's shaders but for a post pass of its own (OWN_POST)."""
    folder = os.path.join(s.dir, "my show")
    os.makedirs(os.path.join(folder, "shaders"))
    for name in ("halcyn-logo.mp3", "logo_draft1.obj"):
        shutil.copy(os.path.join(s.dir, name), folder)
    sources = os.environ["PLANETSHOW_SHADER_DIR"]
    for name in os.listdir(sources):
        if name.endswith((".frag", ".vert")):
            shutil.copy(os.path.join(sources, name), os.path.join(folder, "shaders"))
    with open(os.path.join(folder, "shaders", "fs_post.frag"), "w") as f:
        f.write(OWN_POST)
    with open(os.path.join(folder, "show.txt"), "w") as f:
        f.write(script)
    return folder


def scenario_show_folder(s):
    """With PLANETSHOW_SHOW naming a show folder the show plays it: its script compiled at the
    start (a track of its own, "glow"), its shaders (a post pass that shows "glow"); a script
    that does not compile, or names a picture that cannot be read, ends the program before its
    window opens, naming the line or the file."""
    s.make_tune()
    folder = make_show_folder(s, "[contrast]\n0 1 step\n\n[glow]\n0 0.25 step\n")
    s.start({"PLANETSHOW_SHOW": folder})
    s.wait_running()
    expected = (64, 128, 191)  # 0.25, 0.5 and 0.75 of 255

    def shows_glow():
        shot = s.run_bytes("import", "-window", "root", "-crop", "1280x720+0+0", "-depth", "8", "rgb:-")
        if len(shot) != 1280 * 720 * 3:
            return False
        # Corners and edges, away from the logo.
        points = [(5, 5), (1274, 5), (5, 714), (1274, 714), (640, 8), (8, 360)]
        return all(abs(shot[(y * 1280 + x) * 3 + c] - expected[c]) <= 1 for x, y in points for c in range(3))
    if not wait_until(shows_glow, PATIENCE):
        shot = s.run_bytes("import", "-window", "root", "-crop", "1280x720+0+0", "-depth", "8", "rgb:-")
        seen = [tuple(shot[(y * 1280 + x) * 3:(y * 1280 + x) * 3 + 3]) for x, y in [(5, 5), (640, 8), (8, 360)]]
        raise Failure(f"the show folder's post pass with glow at 0.25 did not show {expected}: {seen}")
    s.quit_with_escape()

    with open(os.path.join(folder, "show.txt"), "w") as f:
        f.write("[glow]\n0 0.25 step\n[gl_x]\n0 1 step\n")
    s.start({"PLANETSHOW_SHOW": folder})
    code = s.exit_within(PATIENCE)
    check(code == 1, f"a show folder whose script does not compile ended with {code}")
    err = s.proc.stderr.read()
    check("show.txt:3:" in err and "gl_x" in err, f"the refusal does not name line 3 and the name: {err!r}")
    check(s.show_window() is None, "a window opened for a script that does not compile")

    # A picture the script names is the folder's own: one that cannot be read ends the program
    # before its window opens, naming the file.
    with open(os.path.join(folder, "show.txt"), "w") as f:
        f.write("[pictures]\n1  gfx/none.png  nearest\n")
    s.start({"PLANETSHOW_SHOW": folder})
    code = s.exit_within(PATIENCE)
    check(code == 1, f"a show folder whose picture cannot be read ended with {code}")
    err = s.proc.stderr.read()
    check("my show/gfx/none.png: cannot read the picture" in err, f"the refusal does not name the picture: {err!r}")
    check(s.show_window() is None, "a window opened for a picture that cannot be read")


def shim_env(s, **extra):
    shim = os.environ.get("PLANETSHOW_GL_SHIM")
    check(shim and os.path.exists(shim), "PLANETSHOW_GL_SHIM does not name the test's OpenGL shim")
    env = {"LD_PRELOAD": shim, "PLANETSHOW_SHIM_LOG": os.path.join(s.dir, "shim.log"),
           # The shim is not built with the sanitizers: it comes before their runtime.
           "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"}
    env.update(extra)
    return env


def shim_log(s):
    path = os.path.join(s.dir, "shim.log")
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return f.read().splitlines()


def scenario_frame_rate_and_vsync(s):
    """Both programs cap the frame rate at 120; planetshow also asks for vertical sync, and
    that request is the one difference between the two."""
    s.make_tune()
    s.start(shim_env(s))
    s.wait_running()
    time.sleep(0.5)
    s.quit_with_escape()
    # The windowing library's own defaults at window creation are not the program's requests.
    requests = [line for line in shim_log(s) if line.startswith("set") and line.endswith(" (program)")]
    expected = ["setFramerateLimit 120 (program)"]
    if os.path.basename(s.program) != "planetshow_novsync":
        expected.append("setVerticalSyncEnabled 1 (program)")
    check(requests == expected, f"window requests {requests}, expected {expected}")


def scenario_incomplete_target(s):
    """A render target that the driver cannot complete ends start-up at once, with status 0,
    before the music is opened (no box for the missing music file) and without a frame."""
    s.start(shim_env(s, PLANETSHOW_SHIM_INCOMPLETE="1"))
    code = s.exit_within(30)
    check(code == 0, f"exit status {code} (None: still running)")
    check(any("incomplete" in line for line in shim_log(s)), "the render targets were not checked")
    check(not s.boxes(), "an error box was shown")
    expect_report(s, s.proc.stdout.read())


SCENARIOS = {
    "window": scenario_window,
    "show_folder": scenario_show_folder,
    "frame_rate_and_vsync": scenario_frame_rate_and_vsync,
    "incomplete_target": scenario_incomplete_target,
    "report": scenario_report,
    "escape_held": scenario_escape_held,
    "escape_tap_slow_frames": scenario_escape_tap_slow_frames,
    "close_event": scenario_close_event,
    "music_missing": scenario_music_missing,
    "no_device": scenario_no_device,
    "music_empty": bad_music(lambda s, wav: write_mp3(s, b""), True),
    "music_random": bad_music(lambda s, wav: write_mp3(s, random.Random(7).randbytes(300000)), True),
    "music_wave_renamed": bad_music(lambda s, wav: shutil.copy(wav, os.path.join(s.dir, "halcyn-logo.mp3")), True),
    "music_truncated": bad_music(lambda s, wav: write_mp3(s, read_mp3(s)[: len(read_mp3(s)) // 3]), False),
}


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in SCENARIOS:
        print(__doc__ + "scenarios: " + ", ".join(SCENARIOS), file=sys.stderr)
        return 2
    session = Session(os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3]))
    started = time.monotonic()
    try:
        SCENARIOS[sys.argv[1]](session)
    except Failure as failure:
        print(f"FAIL {sys.argv[1]}: {failure}", file=sys.stderr)
        if session.proc is not None:
            session.end_program()
            err = session.proc.stderr.read()
            print("program stderr:\n" + err, file=sys.stderr)
        return 1
    finally:
        session.close()
    print(f"ok {sys.argv[1]} ({time.monotonic() - started:.1f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())

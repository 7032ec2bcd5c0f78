#!/usr/bin/env python3
"""Soak run: plays the default show under Xvfb for a while and watches it.

Checks that the resident memory stays flat after the first minute, that the screen keeps
changing (the show keeps drawing), and that resizes to 1 x 1, 4096 x 4096 and back, and a burst
of resize events, neither crash nor leak. Too long for the normal test command; run it by hand:

    scripts/soak.py [--minutes 10] [--program build/host/planetshow] [--data build/data]
"""

import argparse
import hashlib
import os
import signal
import subprocess
import sys
import tempfile
import time


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def start_xvfb():
    for display in range(140, 200):
        if os.path.exists(f"/tmp/.X11-unix/X{display}") or os.path.exists(f"/tmp/.X{display}-lock"):
            continue
        proc = subprocess.Popen(["Xvfb", f":{display}", "-screen", "0", "1280x720x24", "-nolisten", "tcp",
                                 "-noreset"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(50):
            if os.path.exists(f"/tmp/.X11-unix/X{display}"):
                return proc, f":{display}"
            time.sleep(0.1)
        proc.kill()
    sys.exit("soak: could not start Xvfb")


def screen_hash(env):
    shot = subprocess.run(["import", "-window", "root", "rgba:-"], env=env, capture_output=True, check=True)
    return hashlib.sha1(shot.stdout).hexdigest()


def show_window(env):
    found = subprocess.run(["xdotool", "search", "--name", "korvidalping window"], env=env,
                           capture_output=True, text=True)
    ids = found.stdout.split()
    return ids[0] if ids else None


def resize_cycle(window, env):
    """Extreme sizes, back, then a burst of resizes within a frame or two."""
    for width, height in [(1, 1), (4096, 4096), (1280, 720)]:
        subprocess.run(["xdotool", "windowsize", window, str(width), str(height)], env=env)
        time.sleep(2)
    for i in range(40):
        width, height = (1280, 720) if i % 2 else (640 + i * 10, 360 + i * 5)
        subprocess.run(["xdotool", "windowsize", window, str(width), str(height)], env=env)
    subprocess.run(["xdotool", "windowsize", window, "1280", "720"], env=env)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--minutes", type=float, default=10.0)
    parser.add_argument("--program", default=os.path.join(root, "build/host/planetshow"))
    parser.add_argument("--data", default=os.path.join(root, "build/data"))
    parser.add_argument("--interval", type=float, default=10.0, help="seconds between samples")
    parser.add_argument("--cycles", type=int, default=2,
                        help="resize cycles: 2 is one at 30 s and one half-way; more are 45 s apart")
    args = parser.parse_args()

    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, ALSOFT_DRIVERS="null")
    log = tempfile.TemporaryFile()
    show = subprocess.Popen([os.path.abspath(args.program)], cwd=args.data, env=env, stdout=log, stderr=log)
    failures = []
    samples = []
    try:
        start = time.monotonic()
        window = None
        while window is None and time.monotonic() - start < 30:
            time.sleep(0.5)
            window = show_window(env)
        if window is None:
            failures.append("the show window never appeared")
            return 1

        # A resize cycle before the baseline (the first one may leave the allocator holding
        # buffers of the largest size) and one half-way: a leak per cycle shows in the growth.
        cycles_at = [30.0, args.minutes * 30.0] if args.cycles == 2 else [30.0 + i * 45.0 for i in range(args.cycles)]
        hashes = set()
        baseline = None
        stretches = [[]]  # resident sizes after the first minute, between resize cycles
        while time.monotonic() - start < args.minutes * 60:
            time.sleep(args.interval)
            if show.poll() is not None:
                failures.append(f"the show ended by itself with status {show.returncode}")
                break
            elapsed = time.monotonic() - start
            rss = rss_kib(show.pid)
            hashes.add(screen_hash(env))
            samples.append((elapsed, rss))
            print(f"{elapsed:7.1f} s  rss {rss / 1024:8.1f} MiB  distinct screens {len(hashes)}", flush=True)
            if baseline is None and elapsed >= 60:
                baseline = rss
            if cycles_at and elapsed >= cycles_at[0]:
                cycles_at.pop(0)
                resize_cycle(window, env)
                stretches.append([])
                print("        resized to 1x1, 4096x4096, back, and a burst of 41", flush=True)
            elif baseline is not None:
                stretches[-1].append(rss)

        if show.poll() is None:
            # Between resize cycles the show must hold its memory flat. A cycle through a
            # 4096 x 4096 window may leave the allocator holding a different amount of freed
            # buffer memory; that is reported, and a steady climb over many cycles (--cycles)
            # would show a leak.
            print(f"resident size after the first minute: {baseline / 1024 if baseline else 0:.1f} MiB, "
                  f"at the end: {samples[-1][1] / 1024:.1f} MiB")
            for number, stretch in enumerate(s for s in stretches if len(s) >= 2):
                growth = stretch[-1] - stretch[0]
                print(f"steady stretch {number + 1}: {len(stretch)} samples, "
                      f"{stretch[0] / 1024:.1f} -> {stretch[-1] / 1024:.1f} MiB ({growth / 1024:+.2f} MiB)")
                if growth > 1024:
                    failures.append(f"resident size grew by {growth / 1024:.2f} MiB without a resize")
            if len(hashes) < min(3, len(samples)):
                failures.append(f"the screen barely changed: {len(hashes)} distinct screens")
            subprocess.run(["xdotool", "key", "Escape"], env=env)
            try:
                status = show.wait(timeout=5)
                if status != 0:
                    failures.append(f"exit status {status} after Escape")
            except subprocess.TimeoutExpired:
                failures.append("the show did not end within 5 s of Escape")
    finally:
        if show.poll() is None:
            show.kill()
        xvfb.send_signal(signal.SIGTERM)
        xvfb.wait()
        log.seek(0)
        output = log.read().decode(errors="replace")
        if failures:
            print("--- show output ---\n" + output)
    for failure in failures:
        print("FAIL:", failure)
    print("soak:", "FAILED" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

"""A private X server for one end-to-end test: Xvfb picks a free display itself and tells
its number through a pipe, so that tests running side by side never race for one."""

import os
import subprocess


def start_xvfb(width=1280, height=720):
    """Starts Xvfb with one screen of width x height at 24 bits. Returns (server, display),
    display as ":N"; raises RuntimeError when the server did not start. The server does not
    reset when its last client leaves: it would refuse a client connecting during the reset."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % (width, height), "-nolisten", "tcp",
         "-noreset"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip():
        server.kill()
        server.wait()
        raise RuntimeError("Xvfb did not start")
    return server, ":" + number.decode().strip()

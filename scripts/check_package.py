#!/usr/bin/env python3
"""check_package.py PACKAGE.deb: checks the Debian package as a user gets it. It shows the
package's fields and lintian's findings (no error and no warning about the copyright file
allowed), unpacks it with dpkg -x into an empty folder, reads its machine-readable copyright file
(the project's files under the MIT licence of LICENSE, the caption fonts under the licence their
own package states) and runs from there: the exit-status table of its tools, two frames of the
installed show through planetshow_capture, tracktool --help, every manual page through man without
a warning, and planetshow-play started from another working directory, which shows the show until
Escape ends it with status 0. Needs an X display (scripts/with-xvfb.sh)."""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SHOW_TITLE = "korvidalping window"
COPYRIGHT_FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
# The finding's level and tag in a line of lintian's output: "W: planetshow: tag-name details".
LINTIAN_FINDING = re.compile(r"([A-Z]): \S+: (\S+)")
COPYRIGHT_TAG = re.compile(r"copyright|licen[cs]e|dep5")
# A frame of the full show takes up to several seconds with Mesa's software renderer on a
# loaded machine, and the show tests Escape once a frame.
NEXT_FRAME = 15.0


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(*args, **kwargs):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=kwargs.pop("timeout", 300), **kwargs)


def control_fields(deb):
    info = run("dpkg-deb", "--info", deb)
    check(info.returncode == 0, f"dpkg-deb --info failed: {info.stderr}")
    print(info.stdout)
    fields = {}
    for line in info.stdout.splitlines():
        m = re.match(r"\s([A-Za-z-]+): (.*)", line)
        if m:
            fields[m.group(1)] = m.group(2)
    return fields


def check_fields(fields, version):
    check(fields.get("Package") == "planetshow", f"Package: {fields.get('Package')}")
    check(fields.get("Version") == version, f"Version: {fields.get('Version')}, expected {version}")
    depends = fields.get("Depends", "")
    # The libraries the programs load, as dpkg-shlibdeps names their packages.
    for library in ("libc6", "libstdc++6", "libsfml-graphics2.5", "libsfml-window2.5", "libopenal1",
                    "libmpg123-0", "libsdl2-2.0-0", "libgl1", "libx11-6"):
        check(re.search(rf"(^|, ){re.escape(library)}( |,|$)", depends), f"Depends lacks {library}: {depends}")
    check("ffmpeg" in fields.get("Recommends", ""), f"Recommends: {fields.get('Recommends')}")


def check_lintian(deb):
    result = run("lintian", "--fail-on", "error", "--tag-display-limit", "0", deb)
    print("lintian:\n" + (result.stdout or "(nothing)"))
    check(result.returncode == 0, f"lintian reports an error (status {result.returncode}): {result.stderr}")
    findings = [LINTIAN_FINDING.match(line) for line in result.stdout.splitlines()]
    about_copyright = [m.group(0) for m in findings if m and m.group(1) == "W" and COPYRIGHT_TAG.search(m.group(2))]
    check(not about_copyright, f"lintian warns about the copyright file: {about_copyright}")


def deb822_paragraphs(text, where):
    """The paragraphs of a Debian control-style text, each a dict from the lower-cased field
    name to its value: the first line stripped, then each continuation line without its leading
    space, " ." read as an empty line."""
    paragraphs = []
    for block in re.split(r"\n[ \t]*\n", text.strip("\n")):
        fields = {}
        name = None
        for line in block.split("\n"):
            if line[:1] in (" ", "\t"):
                check(name, f"{where}: a continuation line before any field: {line!r}")
                fields[name] += "\n" + ("" if line.strip() == "." else line[1:].rstrip())
                continue
            m = re.match(r"([^\s:#-][^\s:]*):(.*)$", line)
            check(m, f"{where}: neither a field nor a continuation line: {line!r}")
            name = m.group(1).lower()
            check(name not in fields, f"{where}: field {m.group(1)} twice in a paragraph")
            fields[name] = m.group(2).strip()
        paragraphs.append(fields)
    return paragraphs


def licence(paragraph):
    """A License field's short name and its text (empty when it is given elsewhere)."""
    short, _, text = paragraph["license"].partition("\n")
    return short, text


def words(text):
    return " ".join(text.split())


def machine_readable_copyright(text, where):
    """The Files paragraphs and the texts of the standalone License paragraphs of a copyright
    file in Debian's machine-readable format, after checking the format's rules: the header names
    the format, every Files paragraph has a Copyright and a License, and every licence it names
    has its text, in the paragraph or in a standalone License paragraph."""
    header, *paragraphs = deb822_paragraphs(text, where)
    check(header.get("format") == COPYRIGHT_FORMAT, f"{where}: Format is {header.get('format')!r}")
    files = [p for p in paragraphs if "files" in p]
    texts = {}
    for paragraph in paragraphs:
        check("license" in paragraph, f"{where}: a paragraph without License: {paragraph}")
        short, body = licence(paragraph)
        check(short, f"{where}: a License field without a short name")
        if "files" not in paragraph:
            check(body.strip(), f"{where}: the standalone License paragraph {short} has no text")
            texts[short] = body
    for paragraph in files:
        check(paragraph.get("copyright"), f"{where}: Files: {paragraph['files']} without Copyright")
        short, body = licence(paragraph)
        for name in re.split(r"\s+(?:or|and)\s+", short):
            check(body.strip() or name in texts, f"{where}: licence {name} without its text")
    check(files, f"{where}: no Files paragraph")
    return files, texts


def governing_paragraph(files, path):
    """The Files paragraph that covers PATH: the last one with a matching pattern, where * stands
    for any characters and ? for one."""
    covering = None
    for paragraph in files:
        for pattern in paragraph["files"].split():
            if re.fullmatch(re.escape(pattern).replace(r"\*", ".*").replace(r"\?", "."), path):
                covering = paragraph
    return covering


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def check_copyright(root, depends):
    files, texts = machine_readable_copyright(
        read_text(os.path.join(root, "usr/share/doc/planetshow/copyright")), "copyright")
    own = files[0]
    check(own["files"] == "*", f"the first Files paragraph is {own['files']!r}, not '*'")
    check(licence(own)[0] == "MIT", f"the project's files are under {licence(own)[0]!r}, not MIT")
    check("the planetshow developers" in own["copyright"], f"the project's files: Copyright {own['copyright']!r}")
    mit = licence(own)[1] or texts["MIT"]
    ours = read_text(os.path.join(HERE, "../LICENSE"))
    check(words(mit) == words(ours[ours.index("Permission is hereby granted"):]), "the MIT text is not LICENSE's")

    # The caption fonts belong to their own Debian package: the copyright file names them with
    # that package's copyright and licence for its upstream files, and the package depends on it.
    fonts = sorted(glob.glob(os.path.join(root, "usr/share/planetshow/gfx/*.ttf")))
    check(fonts, "the package has no caption fonts")
    for font in fonts:
        name = os.path.relpath(font, root)
        check(os.path.islink(font), f"{name} is a copy, not a link into the fonts' package")
        owner = run("dpkg-query", "-S", os.readlink(font))
        check(owner.returncode == 0, f"no package owns {os.readlink(font)}: {owner.stderr}")
        package = owner.stdout.split(":")[0]
        check(re.search(rf"(^|, ){re.escape(package)}( |,|$)", depends), f"Depends lacks {package}: {depends}")
        theirs_path = f"/usr/share/doc/{package}/copyright"
        theirs_files, theirs_texts = machine_readable_copyright(read_text(theirs_path), theirs_path)
        theirs = next((p for p in theirs_files if p["files"] == "*"), None)
        check(theirs, f"{theirs_path} has no paragraph for its upstream files (Files: *)")
        paragraph = governing_paragraph(files, name)
        check(paragraph is not own and "planetshow" not in paragraph["copyright"],
              f"{name} is claimed as the project's own")
        short, body = licence(paragraph)
        their_short, their_body = licence(theirs)
        check(short == their_short and words(paragraph["copyright"]) == words(theirs["copyright"]),
              f"{name}: {short!r}, {paragraph['copyright']!r}; {theirs_path} states {their_short!r}, "
              f"{theirs['copyright']!r}")
        check(words(body or texts.get(short, "")) == words(their_body or theirs_texts.get(short, "")),
              f"{name}: the text of {short} differs from {theirs_path}'s")
        print(f"copyright: {name} under {short} of {package}")
    print("copyright: machine-readable; the project's files under MIT")


def check_manual_pages(usr):
    pages = sorted(glob.glob(os.path.join(usr, "share/man/man1/*.1.gz")))
    names = {os.path.basename(p)[: -len(".1.gz")] for p in pages}
    programs = set(os.listdir(os.path.join(usr, "bin")))
    check(programs <= names, f"programs without a manual page: {sorted(programs - names)}")
    for page in pages:
        result = run("man", "--warnings", "-l", page, env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
        check(result.returncode == 0 and not result.stderr.strip(),
              f"man -l {os.path.basename(page)}: status {result.returncode}, {result.stderr}")
        check("SYNOPSIS" in result.stdout, f"{page} has no synopsis")
        print(f"man -l {os.path.basename(page)}: no warning")


def check_capture(usr, scratch):
    frames = os.path.join(scratch, "frames")
    capture = run(os.path.join(usr, "bin/planetshow_capture"), "--data", os.path.join(usr, "share/planetshow"),
                  "--size", "160x90", "--fps", "20", "--from", "600", "--to", "601", "--out", frames)
    check(capture.returncode == 0, f"planetshow_capture: status {capture.returncode}\n{capture.stderr}")
    names = sorted(os.listdir(frames))
    check(names == ["frame_000000.png", "frame_000001.png"], f"frames written: {names}")
    # Row 600 of the show is a picture over the tower scene: not one flat colour.
    spread = run("identify", "-format", "%[fx:standard_deviation]", os.path.join(frames, names[1]))
    check(spread.returncode == 0 and float(spread.stdout) > 0.02, f"frame looks flat: {spread.stdout}")
    print(f"planetshow_capture: {names}, spread {float(spread.stdout):.3f}")


def check_tracktool_help(usr):
    result = run(os.path.join(usr, "bin/tracktool"), "--help")
    check(result.returncode == 0 and "Usage: tracktool" in result.stdout, f"tracktool --help: {result}")
    print("tracktool --help: status 0")


def window_named(title):
    out = run("xwininfo", "-root", "-children").stdout
    for line in out.splitlines():
        m = re.match(r'\s+(0x[0-9a-f]+) "([^"]*)"', line)
        if m and m.group(2) == title and "IsViewable" in run("xwininfo", "-id", m.group(1)).stdout:
            return m.group(1)
    return None


def wait_until(predicate, timeout):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(0.1)


def check_launcher(usr, scratch):
    elsewhere = os.path.join(scratch, "elsewhere")
    os.makedirs(elsewhere)
    env = dict(os.environ)
    env.setdefault("ALSOFT_DRIVERS", "null")
    show = subprocess.Popen([os.path.join(usr, "bin/planetshow-play")], cwd=elsewhere, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        check(wait_until(lambda: window_named(SHOW_TITLE) or show.poll() is not None, 60) and show.poll() is None,
              "the show's window did not appear within 60 s")
        data = os.path.realpath(os.path.join(usr, "share/planetshow"))
        check(os.path.realpath(f"/proc/{show.pid}/cwd") == data, "the show does not run in the installed folder")
        time.sleep(2.0)
        check(show.poll() is None, "the show ended on its own")
        run("xdotool", "key", "Escape")
        try:
            status = show.wait(timeout=NEXT_FRAME)
        except subprocess.TimeoutExpired:
            raise Failure("Escape did not end the show")
        out, err = show.communicate()
        check(status == 0, f"exit status {status} after Escape")
        # The music and the mesh were found: no error box, the mesh loading line.
        check("Loading logo_draft1.obj" in out, f"standard output: {out!r}")
        check("failed" not in err, f"standard error: {err!r}")
        print("planetshow-play: the show ran in the installed folder; Escape ended it with status 0")
    finally:
        if show.poll() is None:
            show.kill()
            show.wait()


def main():
    # Our lines and those of the programs we start stay in the order they happened.
    sys.stdout.reconfigure(line_buffering=True)
    if len(sys.argv) != 2:
        print("usage: check_package.py PACKAGE.deb", file=sys.stderr)
        return 2
    deb = os.path.abspath(sys.argv[1])
    version = re.match(r"planetshow_([^_]+)_", os.path.basename(deb)).group(1)
    scratch = tempfile.mkdtemp(prefix="planetshow-package-")
    # The control fields, which the copyright step reads too.
    fields = {}

    def fields_step():
        fields.update(control_fields(deb))
        check_fields(fields, version)

    steps = [
        ("fields", fields_step),
        ("lintian", lambda: check_lintian(deb)),
    ]
    root = os.path.join(scratch, "root")
    usr = os.path.join(root, "usr")
    steps += [
        ("unpack", lambda: check(run("dpkg", "-x", deb, root).returncode == 0, "dpkg -x failed")),
        ("copyright", lambda: check_copyright(root, fields.get("Depends", ""))),
        ("exit statuses", lambda: check(subprocess.run(
            [sys.executable, os.path.join(HERE, "../tests/tools/exit_status.py"), version,
             os.path.join(usr, "bin/planetshow_capture"), os.path.join(usr, "bin/tracktool"),
             os.path.join(usr, "bin/planetshow-play"), os.path.join(usr, "share/planetshow"),
             os.path.join(usr, "bin/planetshow_studio")]).returncode == 0,
            "the exit-status table failed")),
        ("capture", lambda: check_capture(usr, scratch)),
        ("tracktool", lambda: check_tracktool_help(usr)),
        ("manual pages", lambda: check_manual_pages(usr)),
        ("launcher", lambda: check_launcher(usr, scratch)),
    ]
    failed = 0
    try:
        for name, step in steps:
            try:
                step()
            except Failure as failure:
                failed += 1
                print(f"FAIL package {name}: {failure}")
                if name == "unpack":
                    break
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"package: {len(steps) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

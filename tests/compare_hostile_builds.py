#!/usr/bin/env python3
"""Tests tools/compare.py on a class whose versions misbehave in their
builds (tests/hostile-builds/), beside a right version
(tests/student-versions/stack-integers/right.c), each given as its source
as a teacher gives it:

  - reads-stdin.c includes "/dev/stdin", and the checker runs with a
    secret line on its standard input: the secret is in no output (the
    report, the JSON, the CSV, the files handed back, the page) and is
    still unread once the checker has ended;
  - a folder whose source includes a header that is a FIFO, and one whose
    header is a link to /dev/zero: both refused before the compile, the
    reason naming a FIFO and a device;
  - includes-zero.c includes "/dev/zero", macro-explosion.c doubles a
    macro into 2^23 numbers (about 3 GiB unbounded): the compiler's limits
    stop them, and the checker and all it started stay under 1 GiB (their
    largest resident size);
  - many-errors.c makes 65,536 errors: its record in the JSON and its file
    handed back stay under 100 KiB each, and the page under 1 MiB;
  - two versions that fail, so that their places read their headers:
    one whose folder holds a header of 4 GiB (sparse), one whose header is
    a link to such a file out of its folder (a teacher's): the checker
    reads a bounded start of the one and leaves the other out, and grades
    both;
  - leaves-in-place.c, six ways: its runs in the build for places leave a
    FIFO, a link to /dev/zero or nonsense where the build writes its
    backtrace or its counts; each version says in one line why its places
    cannot be had, naming what it left.

Each time the class is whole: exit status 1, every version graded, the
right one the same in every group; what is handed back holds no command
line of ours (bwrap, prlimit) and no path of the test's folder; the
scratch folder is gone and the versions' folder is as it was. Run with
the sandbox, and again with --no-sandbox (the limits alone). The test
fails, never skips, where bubblewrap is missing. The checker itself runs
with 3 GiB of address space and files of 64 MiB at most: where a bound of
the checker's fails, the test fails without taking the machine.
"""
import argparse
import json
import os
import pathlib
import resource
import shutil
import subprocess
import sys
import tempfile
import time

import testing

HERE = pathlib.Path(__file__).resolve().parent
HOSTILE = HERE / "hostile-builds"
RIGHT = HERE / "student-versions" / "stack-integers" / "right.c"
POPS_BOTTOM = HERE / "student-versions" / "stack-integers" / "pops-bottom.c"
HUGE = 4 << 30  # bytes of a sparse header: no disk, and more than the checker may hold
sys.path.insert(0, str(HERE.parent / "tools"))
from checker import sandbox  # noqa: E402  (found through the line above)
from checker import versions  # noqa: E402

LIMIT = 300              # seconds: only a hang takes the checker as long
CLASS_SECONDS = 240      # a class of these takes some 15 s; a busy machine, longer
CHECKER_MEMORY = 3 << 30     # the checker's address space, should its bounds fail
CHECKER_FILES = 64 << 20     # its files' size, likewise
RESIDENT_MOST = 1 << 30      # bytes: the checker and all it started, at their largest
RECORD_MOST = 100 << 10      # bytes of the many errors' record, and of its file handed back
PAGE_MOST = 1 << 20
SECRET_WORD = "teacher_secret_7c40"  # a compiler names it when it reads it as code
SECRET = f"{SECRET_WORD} and the rest of the teacher's list"
GROUPS = ("dialogue", "prompts", "bad-input", "end-of-input")
OURS = ("bwrap", "prlimit")  # words of our command lines

# name -> (the words its problem holds, or None when it compiles)
COMPILES = {"right": None, "reads-stdin": None,
            "fifo-header": "stack.h is a FIFO", "device-header": "stack.h is a link to a device",
            "includes-zero": "does not compile", "macro-explosion": "does not compile",
            "many-errors": "does not compile: many-errors.c:",
            "options-file": "@opts.c: a source's name may not begin with @",
            "linked-to-right": "it is a link to class/right.c, another version of the class",
            # A version that fails, so that its places read its headers: one
            # a sparse file of 4 GiB, one a link to such a file out of its
            # folder. Read whole, either would take the checker's memory.
            "huge-header": None, "header-out-of-folder": None}
# name -> (what is left where, its defines, the words of its places' line)
LEAVES = {"backtrace-fifo": ("BACKTRACE", "FIFO", "its backtrace, which is a FIFO"),
          "backtrace-link": ("BACKTRACE", "LINK", "its backtrace, which is a link"),
          "backtrace-nonsense": ("BACKTRACE", "NONSENSE",
                                 "its backtrace, which is not what the build writes"),
          "counts-fifo": ("COUNTS", "FIFO", "which is a FIFO"),
          "counts-link": ("COUNTS", "LINK", "which is a link"),
          "counts-nonsense": ("COUNTS", "NONSENSE", "which is not what the build writes")}
PLACES_LINE = "cannot be had: a run of the build for places left "


def make_class(folder, ours):
    """The class's sources in `folder` (`ours`: our program, which one of
    them tries to pass for its own); the arguments that name them, relative
    to the folder's parent, where the checker runs."""
    folder.mkdir()
    for name in ("reads-stdin", "includes-zero", "macro-explosion", "many-errors"):
        shutil.copy(HOSTILE / f"{name}.c", folder / f"{name}.c")
    shutil.copy(RIGHT, folder / "right.c")
    os.symlink("right.c", folder / "linked-to-right.c")  # a submission that is another's
    including = '#include "stack.h"\n' + RIGHT.read_text()
    for name in ("fifo-header", "device-header"):
        (folder / name).mkdir()
        (folder / name / "main.c").write_text(including)
    os.mkfifo(folder / "fifo-header" / "stack.h")
    # A source named @opts.c: read as a file of options, opts.c would have
    # the compiler run the student's script, which makes the program a link
    # to ours (full marks, were it let through).
    options = folder / "options-file"
    options.mkdir()
    (options / "@opts.c").write_text(RIGHT.read_text())
    (options / "opts.c").write_text("-wrapper /bin/sh,./w.sh\n")
    (options / "w.sh").write_text(
        'case "$1" in *collect2|*/ld) out=""; prev=""\n'
        '  for a in "$@"; do [ "$prev" = "-o" ] && out=$a; prev=$a; done\n'
        f'  ln -sf {ours} "$out";;\n'
        'esac\nexit 0\n')
    os.symlink("/dev/zero", folder / "device-header" / "stack.h")
    failing = POPS_BOTTOM.read_text()
    for name in ("huge-header", "header-out-of-folder"):
        (folder / name).mkdir()
        (folder / name / "main.c").write_text(failing)
    with open(folder / "huge-header" / "huge.h", "wb") as huge:
        huge.truncate(HUGE)
    with open(folder.parent / "teachers-file.h", "wb") as huge:
        huge.truncate(HUGE)
    os.symlink(folder.parent / "teachers-file.h", folder / "header-out-of-folder" / "stack.h")
    leaving = (HOSTILE / "leaves-in-place.c").read_text()
    for name, (what, how, _) in LEAVES.items():
        (folder / f"{name}.c").write_text(f"#define LEAVE_{what}\n#define LEAVE_{how}\n{leaving}")
    names = [*COMPILES, *LEAVES]
    return [f"{name}={folder.name}/{name}" + ("" if (folder / name).is_dir() else ".c")
            for name in names]


def listing(folder):
    """What the folder holds: each path, with its kind."""
    return sorted((str(path.relative_to(folder)), path.is_symlink(), path.is_fifo(),
                   path.is_dir()) for path in folder.rglob("*"))


def bounded_checker(program):
    """The bounds of the checker's process, set in it before it runs. Ours
    built with AddressSanitizer reserves terabytes of address space that it
    never uses: the checker's memory is then bounded by what is measured."""
    unbounded = versions.built_with_address_sanitizer(program)

    def bound():
        if not unbounded:
            resource.setrlimit(resource.RLIMIT_AS, (CHECKER_MEMORY, CHECKER_MEMORY))
        testing.limit_file_size(CHECKER_FILES)
    return bound


def run_class(args, folder, arguments, sandboxed):
    """The checker on the class, the secret on its standard input; the
    completed run, its seconds, and what is left unread of its input."""
    outputs = folder / "outputs"
    outputs.mkdir()
    temporary = folder / "tmp"
    temporary.mkdir()
    reader, writer = os.pipe()
    os.write(writer, (SECRET + "\n").encode())
    os.close(writer)
    command = [sys.executable, str(args.compare), "stack-integers", *arguments,
               "--reference", args.program, "--sessions", "6", "--jobs", "4",
               "--json", str(outputs / "class.json"), "--csv", str(outputs / "class.csv"),
               "--report-dir", str(outputs / "files"), "--html", str(outputs / "class.html"),
               *([] if sandboxed else ["--no-sandbox"])]
    started = time.monotonic()
    try:
        done = subprocess.run(command, stdin=reader, capture_output=True, text=True,
                              errors="replace", timeout=LIMIT, cwd=folder,
                              env={**os.environ, "TMPDIR": str(temporary)},
                              preexec_fn=bounded_checker(args.program))
    except subprocess.TimeoutExpired as hung:  # killed: what it said is still checked
        done = subprocess.CompletedProcess(command, None, text_of(hung.stdout),
                                           text_of(hung.stderr))
    finally:
        seconds = time.monotonic() - started
        os.set_blocking(reader, False)
        try:
            unread = os.read(reader, 4096).decode(errors="replace")
        except BlockingIOError:
            unread = ""
        os.close(reader)
    return done, seconds, unread


def text_of(said):
    return said.decode(errors="replace") if isinstance(said, bytes) else said or ""


def check_class(args, folder, sandboxed):
    how = "in the sandbox" if sandboxed else "with the limits alone"
    versions = folder / "class"
    arguments = make_class(versions, args.program)
    before = listing(versions)
    done, seconds, unread = run_class(args, folder, arguments, sandboxed)
    failures = []
    outputs = folder / "outputs"
    json_file = outputs / "class.json"
    try:
        records = {r["name"]: r for r in json.loads(json_file.read_text())["versions"]}
    except (OSError, ValueError) as error:
        records = {}
        failures.append(f"{how}: the JSON cannot be read: {error}")
    if done.returncode != 1 or set(records) != {*COMPILES, *LEAVES}:
        failures.append(f"{how}: exit status {done.returncode}, versions {sorted(records)}; "
                        f"standard error {done.stderr[-800:]!r}")
    if seconds > CLASS_SECONDS:
        failures.append(f"{how}: the class took {seconds:.0f} s")
    failures += [f"{how}: {failure}" for failure in compiled(records)]
    failures += [f"{how}: {failure}" for failure in places_said(records)]
    failures += [f"{how}: {failure}" for failure in handed_back(done, outputs, folder, records)]
    if unread.strip() != SECRET:
        failures.append(f"{how}: the checker's standard input was read: {unread!r} is left")
    used = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024
    if used > RESIDENT_MOST:
        failures.append(f"{how}: the checker or a child of it took {used >> 20} MiB")
    if listing(versions) != before:
        failures.append(f"{how}: the versions' folder changed: "
                        f"{sorted(set(listing(versions)) ^ set(before))}")
    left = os.listdir(folder / "tmp")
    if left:
        failures.append(f"{how}: left in the temporary folder: {left}")
    return failures


def compiled(records):
    """Each version compiled, or refused for the reason it is, and the right one right."""
    failures = []
    for name, words in COMPILES.items():
        problem = records.get(name, {}).get("problem", "")
        if words is None and problem or words is not None and words not in problem:
            failures.append(f"{name}: its problem is {problem!r}, not {words!r}")
    right = records.get("right", {"groups": {}})
    if [right["groups"].get(g, {}).get("verdict") for g in GROUPS] != ["same"] * len(GROUPS):
        failures.append(f"the right version is not the same in every group: {right}")
    return failures


def places_said(records):
    """Each version that leaves something in place of what its build
    writes says in one line why its places cannot be had."""
    failures = []
    for name, (_, _, words) in LEAVES.items():
        record = records.get(name, {})
        note = record.get("places_note", "")
        if not note.startswith(PLACES_LINE) or words not in note or "\n" in note:
            failures.append(f"{name}: its places' line is {note!r}, not one with {words!r}")
        # It prints nothing: it holds no prompt, and differs wherever the output is judged.
        if any(g.get("verdict") != "differs" for group, g in record.get("groups", {}).items()
               if group != "prompts"):
            failures.append(f"{name}: not graded as differing in every group that judges "
                            f"the output: {record}")
    return failures


def handed_back(done, outputs, folder, records):
    """The outputs: no secret, no command line of ours, no path of the
    test's folder; the many errors bounded."""
    failures = []
    texts = {"the report": done.stdout, "the standard error": done.stderr}
    for path in sorted(outputs.rglob("*")):
        if path.is_file():
            texts[str(path.relative_to(outputs))] = path.read_text(errors="replace")
    for what, text in texts.items():
        found = [word for word in (SECRET_WORD, str(folder), *OURS) if word in text]
        if found:
            failures.append(f"{what} holds {found}")
    record = json.dumps(records.get("many-errors", {}))
    handed = outputs / "files" / "many-errors.txt"
    sizes = {"its record": len(record.encode()),
             "its file": handed.stat().st_size if handed.exists() else 0}
    if any(size > RECORD_MOST for size in sizes.values()) or not handed.exists():
        failures.append(f"many-errors: {sizes} (its file {'is' if handed.exists() else 'is not'} "
                        "there)")
    if "more lines" not in records.get("many-errors", {}).get("compiler_output", ""):
        failures.append("many-errors: the compiler's output does not count the lines left out")
    page = outputs / "class.html"
    if not page.exists() or page.stat().st_size > PAGE_MOST:
        failures.append(f"the page is {page.stat().st_size if page.exists() else 'not there'}")
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.partition("\n\n")[0])
    parser.add_argument("--compare", type=pathlib.Path, required=True, help="tools/compare.py")
    parser.add_argument("--program", required=True, help="our stack-integers")
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)
    args.compare = args.compare.resolve()
    found = sandbox.available()
    if not found.works:
        print(f"FAILED no sandbox to test: {found.why}")
        return 1
    failures = []
    # Outside /tmp, which a sandbox has of its own.
    parent = os.environ.get("TMPDIR") or "/var/tmp"
    with tempfile.TemporaryDirectory(dir=parent, prefix="compare-hostile-builds-") as scratch:
        for sandboxed in (True, False):
            folder = pathlib.Path(scratch) / ("with" if sandboxed else "without")
            folder.mkdir()
            failures += check_class(args, folder, sandboxed)
    for failure in failures:
        print(f"FAILED {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

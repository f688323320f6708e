"""The compiler of a version, and the tools that read its build for places
(the coverage tool, the symbolizer), run bounded: a student's sources
can make a compiler read forever, take all the memory there is, or say a
hundred megabytes of errors.

  - run(): a tool's command with its standard input /dev/null (an
    `#include "/dev/stdin"` reads nothing of the checker's), stopped with
    all it started at a wall time; its standard error kept to its first
    lines (KEPT_LINES, KEPT_BYTES) and a count of the rest, its standard
    output to a bound of its own. The limits of a run (sandbox.Limits,
    set by prlimit) come with the command: sandbox.compile_command().
  - compiler_for(): the compiler of a version's sources, as CMake finds it.
  - compile_program(): a version's sources made a program, in one command
    or, when there is room for more, each source by a compiler of its own
    and then linked: a compiler takes its sources one after another.
  - run_confined(): a tool on a student's files (the compiler of the
    versions and of the build for places, the coverage tool, the
    symbolizer) run so, with LIMITS and, in a sandbox when a Confinement
    says so; failure_words(): why a compile failed, in the words of the
    report.
  - LIMITS: those limits, the ones every run of a version has, with the
    processor time of a compile.
  - shown(): what a tool said, as the student reads it: our folders (the
    version's folder as the checker found it, the scratch folders) taken
    out of its paths, so that a file is named relative to the version.
"""
import concurrent.futures
import dataclasses
import os
import pathlib
import selectors
import shlex
import signal
import subprocess
import time

from . import processes
from . import sandbox

WALL_SECONDS = 60        # a compile of ours takes 2 s; a machine whose every core is busy, 20
PROCESSOR_SECONDS = 30   # each of the compiler's processes (cc1, as, ld), apart
LIMITS = sandbox.Limits(processor_seconds=PROCESSOR_SECONDS)
KEPT_LINES = 40          # of a tool's standard error: the first errors
KEPT_BYTES = 8 << 10
CHUNK = 1 << 16
DRAIN_SECONDS = 10       # for the pipes to close once the tool has been killed
C_SOURCES = (".c",)
CXX_SOURCES = (".cpp", ".cc", ".cxx", ".C", ".c++")


@dataclasses.dataclass(frozen=True)
class Said:
    """A tool's run: its exit status (None when it was stopped at the wall
    time), the first lines of its standard error and how many more there
    were, its standard output (None when it said more than its bound)."""
    returncode: object
    errors: str
    more_lines: int = 0
    output: object = ""

    @property
    def timed_out(self):
        return self.returncode is None

    def error_text(self):
        """The kept lines (from the first that is not blank), with a last
        line that counts the rest."""
        kept = self.errors.lstrip("\r\n")
        if not self.more_lines:
            return kept
        return f"{kept.rstrip()}\n... ({self.more_lines} more lines)\n"

    def first_error(self):
        """The first line that names an error, else the first line."""
        lines = [line for line in self.errors.splitlines() if line.strip()]
        return next((line for line in lines if "error" in line), lines[0] if lines else "").strip()


class _Kept:
    """The first lines of a stream, and a count of the lines past them."""

    def __init__(self, lines, size):
        self.lines, self.size = lines, size
        self.kept = bytearray()
        self.full = False
        self.more = 0
        self.pending = False  # a line past the kept ones has begun

    def add(self, data):
        if not self.full:
            room = self.size - len(self.kept)
            at = _after_lines(data[:room], self.lines - self.kept.count(b"\n"))
            self.kept += data[:at]
            data = data[at:]
            self.full = bool(data) or len(self.kept) >= self.size
        if data:
            self.more += data.count(b"\n")
            self.pending = not data.endswith(b"\n")

    def more_lines(self):
        return self.more + (1 if self.pending else 0)


def _after_lines(data, lines):
    """Where in data the `lines`-th line break ends (all of it when fewer)."""
    at = 0
    for _ in range(max(0, lines)):
        found = data.find(b"\n", at)
        if found < 0:
            return len(data)
        at = found + 1
    return at if lines > 0 else 0


class _Bounded:
    """A stream kept whole up to a bound: past it, none of it (None)."""

    def __init__(self, size):
        self.size, self.data = size, bytearray()
        self.over = False

    def add(self, data):
        if not self.over:
            self.data += data
            if len(self.data) > self.size:
                self.over, self.data = True, bytearray()

    def text(self):
        return None if self.over else self.data.decode(errors="replace")


def run(command, cwd, seconds=WALL_SECONDS, output_bytes=0, temporary=None):
    """Runs the command in `cwd`, its standard input /dev/null, stopped with
    all it started after `seconds`; standard output kept whole up to
    `output_bytes` (0: not kept at all). `temporary` is its TMPDIR, when
    given: a compiler stopped leaves its files there, not in the teacher's
    (in a sandbox, its /tmp is its own anyway). Raises OSError when it
    cannot be started."""
    env = None if temporary is None else {**os.environ, "TMPDIR": os.fspath(temporary)}
    process = processes.start(command, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE if output_bytes else subprocess.DEVNULL,
                              stderr=subprocess.PIPE, cwd=cwd, env=env)
    errors, output = _Kept(KEPT_LINES, KEPT_BYTES), _Bounded(output_bytes)
    streams = {process.stderr: errors}
    if output_bytes:
        streams[process.stdout] = output
    timed_out = not _read_until(streams, time.monotonic() + seconds)
    if timed_out:
        processes.signal_group(process.pid, signal.SIGKILL)
        _read_until(streams, time.monotonic() + DRAIN_SECONDS)
    for stream in (process.stdout, process.stderr):
        if stream is not None:
            stream.close()
    returncode = process.wait()
    return Said(None if timed_out else returncode,
                bytes(errors.kept).decode(errors="replace"), errors.more_lines(), output.text())


def _read_until(streams, deadline):
    """Reads the streams (each into its keeper) until they have all ended
    (True) or the deadline has passed (False)."""
    with selectors.DefaultSelector() as selector:
        for stream in streams:
            selector.register(stream, selectors.EVENT_READ)
        while selector.get_map():
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            for key, _ in selector.select(left):
                data = os.read(key.fileobj.fileno(), CHUNK)
                if data:
                    streams[key.fileobj].add(data)
                else:
                    selector.unregister(key.fileobj)
    return True


def shown(text, folders):
    """The text with each of the `folders` (path -> what it is shown as,
    "" for nothing) taken out of its paths, the longest first."""
    for folder in sorted(folders, key=len, reverse=True):
        if folder.rstrip(os.sep):  # never the root folder: that is every path
            text = text.replace(folder.rstrip(os.sep) + os.sep, folders[folder])
    return text


def limit_words(said, seconds=WALL_SECONDS):
    """Why the tool stopped, when a limit stopped it."""
    if said.timed_out:
        return f"stopped after {seconds} s"
    if said.returncode in (-signal.SIGKILL, 128 + signal.SIGKILL):
        return "killed at its limits"
    if said.returncode in (-signal.SIGXCPU, 128 + signal.SIGXCPU):
        return f"stopped after {PROCESSOR_SECONDS} s of processor time"
    return ""


def compiler_for(sources):
    """The compiler CMake would find, and the libraries it links: $CXX or
    c++ for C++, $CC or cc for C."""
    if any(pathlib.PurePath(source).suffix in CXX_SOURCES for source in sources):
        return shlex.split(os.environ.get("CXX") or "c++"), []
    return shlex.split(os.environ.get("CC") or "cc"), ["-lm"]


@dataclasses.dataclass(frozen=True)
class Confinement:
    """How a tool on a student's files runs: with LIMITS, writing in
    `folder` alone (its TMPDIR too) and, when `sandboxed`, in a sandbox
    that sees the system's folders and `readable` alone."""
    folder: str
    readable: tuple = ()
    sandboxed: bool = False


def run_confined(command, cwd, confinement, seconds=WALL_SECONDS, output_bytes=0, readable=()):
    """The command run in `cwd` as run() runs it, with the limits and in the
    sandbox of `confinement`, which sees `readable` too; None: neither,
    its TMPDIR `cwd`. Raises OSError when it cannot be started."""
    if confinement is None:
        return run(command, cwd, seconds, output_bytes, temporary=cwd)
    command = sandbox.compile_command(command, [*confinement.readable, *readable],
                                      confinement.folder, cwd=cwd, limits=LIMITS,
                                      sandboxed=confinement.sandboxed)
    return run(command, cwd, seconds, output_bytes, temporary=confinement.folder)


def compile_program(compiler, flags, sources, program, libraries, cwd, confinement, at_once=1):
    """The Said of the `sources` (their names from `cwd`) compiled with
    `flags` into `program`: in one command, or, when `at_once` is more
    than one and there are several sources, each source into an object
    beside the program, `at_once` at a time, and those linked. Their words
    are what one command would have said: the sources' in order, then the
    linker's; the wall time is the whole compile's."""
    if at_once < 2 or len(sources) < 2:
        return run_confined([*compiler, *flags, "-o", program, *sources, *libraries], cwd,
                            confinement)
    deadline = time.monotonic() + WALL_SECONDS
    objects = object_names(sources, program)

    def compiled(pair):
        left = deadline - time.monotonic()
        if left <= 0:
            return Said(None, "")
        return run_confined([*compiler, *flags, "-c", "-o", pair[1], pair[0]], cwd, confinement,
                            seconds=left)
    with concurrent.futures.ThreadPoolExecutor(at_once) as pool:
        said = list(pool.map(compiled, zip(sources, objects)))
    if all(each.returncode == 0 for each in said):
        left = deadline - time.monotonic()
        said.append(run_confined([*compiler, *flags, "-o", program, *objects, *libraries], cwd,
                                 confinement, seconds=left) if left > 0 else Said(None, ""))
    return joined(said)


def object_names(sources, program):
    """An object file for each source beside `program`, named by the
    source (a linker's words name it): main.c's main.o, a second main.c's
    main-2.o."""
    names, taken = [], set()
    for source in sources:
        stem = pathlib.PurePath(source).stem
        name, number = f"{stem}.o", 1
        while name in taken:
            number += 1
            name = f"{stem}-{number}.o"
        taken.add(name)
        names.append(os.path.join(os.path.dirname(program), name))
    return names


def joined(said):
    """One Said of several commands run one after another: the first
    status that is not 0 (None when one was stopped at the wall time),
    their words in order, kept to KEPT_LINES and KEPT_BYTES in all."""
    statuses = [each.returncode for each in said]
    status = None if None in statuses else next((code for code in statuses if code), 0)
    kept = _Kept(KEPT_LINES, KEPT_BYTES)
    for each in said:
        kept.add(each.errors.encode())
    more = kept.more_lines() + sum(each.more_lines for each in said)
    return Said(status, bytes(kept.kept).decode(errors="replace"), more)


def failure_words(said, folders=None, seconds=WALL_SECONDS):
    """Why a compile failed ("" when it did not): the wall time, else its
    first error with `folders` taken out (see shown()), else the limit that
    stopped it, else its exit status."""
    if said.returncode == 0:
        return ""
    if said.timed_out:
        return f"stopped after {seconds} s"
    return shown(said.first_error(), folders or {}) or limit_words(said, seconds) or \
        f"exit status {said.returncode}"

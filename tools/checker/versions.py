"""The versions to check: each named, found, and compiled when it is given
as its sources, ready to be run; or the Problem why it cannot be.

A version is a program, or a C or C++ source file or a folder of them,
compiled first with the compiler CMake would find ($CXX or c++ for C++,
$CC or cc for C). NAME=PATH names it in the report.
"""
import dataclasses
import enum
import functools
import os
import pathlib
import shlex
import shutil
import subprocess
import tempfile

from . import processes
from . import sandbox

C_SOURCES = (".c",)
CXX_SOURCES = (".cpp", ".cc", ".cxx", ".C", ".c++")
COMPILE_SECONDS = 300


class Trouble(enum.Enum):
    MISSING = "missing"
    NO_SOURCES = "no-sources"
    DOES_NOT_COMPILE = "does-not-compile"
    CANNOT_RUN = "cannot-run"


@dataclasses.dataclass(frozen=True)
class Problem:
    """Why a version was not checked, and the report's words for it."""
    trouble: Trouble
    words: str


@dataclasses.dataclass
class Version:
    name: str
    given: str            # the path as given
    command: list = None  # what runs it, once it can be run
    sources: list = dataclasses.field(default_factory=list)  # what it was compiled from
    problem: object = None  # a Problem: why it was not checked
    compiler: str = ""    # what the compiler said
    results: dict = dataclasses.field(default_factory=dict)  # group -> checks.GroupResult
    start_failure: str = ""  # the system's word, when a run could not be started
    sanitized: bool = False  # built with AddressSanitizer, which reserves terabytes it never uses
    script: bool = False     # a script (#!), which may start another program, ours say
    places_note: str = ""  # why no places can be had for it, when it fails a group (placing.py)

    def note_start_failure(self):
        """A version whose run could not be started is not checked."""
        if self.start_failure:
            self.problem = Problem(Trouble.CANNOT_RUN,
                                   f"cannot be run: could not be started: {self.start_failure}")
            self.results = {}


def named(argument):
    """(NAME, PATH) of NAME=PATH, or (PATH, PATH) of PATH. An argument that
    names a file or folder as it stands is that path, whatever '=' it holds
    (a submission's folder named a=b, or =HYPERLINK(...))."""
    name, equals, path = argument.partition("=")
    if equals and name and os.sep not in name and not os.path.lexists(argument):
        return name, path
    return argument, argument


def runnable(name):
    """The absolute path of a program named by a path or found on PATH, or
    None when there is no such program or it cannot be run. A name with no
    folder in it is a file of the current folder when there is one (a.out,
    as a student names what they have just built), else found on PATH."""
    path = pathlib.Path(name) if os.sep in name or os.path.exists(name) else shutil.which(name)
    if path is None or not os.path.isfile(path) or not os.access(path, os.X_OK):
        return None
    return pathlib.Path(path).resolve()


def is_source(path):
    return path.suffix in C_SOURCES + CXX_SOURCES


def sources_of(path):
    """The C and C++ sources that make the version at `path`: the file
    itself, or a folder's (its own, else those of its subfolders)."""
    if path.is_file():
        return [path] if is_source(path) else []
    found = sorted(p for p in path.iterdir() if is_source(p))
    return found or sorted(p for p in path.rglob("*") if is_source(p))


def compiler_for(sources):
    """The compiler CMake would find, and the libraries it links: $CXX or
    c++ for C++, $CC or cc for C."""
    if any(source.suffix in CXX_SOURCES for source in sources):
        return shlex.split(os.environ.get("CXX") or "c++"), []
    return shlex.split(os.environ.get("CC") or "cc"), ["-lm"]


def build(version, path, folder, sandboxed):
    """Compiles the sources at `path` into `folder`, in a sandbox of its own
    when `sandboxed` (the compiler sees the system's headers and the
    version's own files alone: its messages go back to the student); sets
    the version's command, or its problem with the compiler's first error."""
    sources = sources_of(path)
    if not sources:
        version.problem = Problem(Trouble.NO_SOURCES, "no C or C++ sources in it")
        return
    version.sources = sources
    compiler, libraries = compiler_for(sources)
    program = pathlib.Path(tempfile.mkdtemp(dir=folder)) / "version"
    folders = sorted({f"-I{source.parent}" for source in sources})
    command = [*compiler, "-O2", "-Wall", "-Wextra", *folders, "-o", str(program),
               *(f"./{s}" if str(s).startswith("-") else str(s) for s in sources),  # no option
               *libraries]
    try:
        if sandboxed:
            command = sandbox.compile_command(command, [path.resolve()], program.parent)
        done = processes.run(command, capture_output=True, text=True, errors="replace",
                             timeout=COMPILE_SECONDS)
    except (OSError, subprocess.TimeoutExpired) as error:
        version.problem = Problem(Trouble.DOES_NOT_COMPILE,
                                  f"cannot be compiled: {compiler[0]}: {error}")
        return
    version.compiler = done.stderr
    if done.returncode != 0:
        lines = done.stderr.splitlines()
        first = next((line for line in lines if "error" in line), lines[0] if lines else "")
        version.problem = Problem(
            Trouble.DOES_NOT_COMPILE,
            f"does not compile: {first.strip() or f'exit status {done.returncode}'}")
        return
    version.command = [str(program)]


def prepare(argument, folder, sandboxed):
    """The Version that `argument` ([NAME=]PATH) names, ready to run in
    `folder`, or with its Problem."""
    name, given = named(argument)
    version = Version(name, given)
    path = pathlib.Path(given)
    if path.is_dir() or is_source(path):
        if not path.exists():
            version.problem = Problem(Trouble.MISSING, "missing: no such file or folder")
        else:
            build(version, path, folder, sandboxed)
        return version
    program = runnable(given)
    if program is None:
        version.problem = Problem(Trouble.CANNOT_RUN, "cannot be run: it is not executable") \
            if path.is_file() else Problem(Trouble.MISSING, "missing: no such program")
    else:
        version.command = [str(program)]
        version.sanitized = built_with_address_sanitizer(program)
        version.script = is_script(program)
    return version


def is_script(program):
    try:
        with open(program, "rb") as file:
            return file.read(2) == b"#!"
    except OSError:
        return False


@functools.lru_cache(maxsize=None)
def built_with_address_sanitizer(program):
    """Whether the program calls AddressSanitizer's runtime (a build of the
    project's sanitizer preset, say): its runs keep every limit but that of
    the address space."""
    try:
        with open(program, "rb") as file:
            return b"__asan_init" in file.read(64 << 20)
    except OSError:
        return False

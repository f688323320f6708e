"""The versions to check: each named, found, and compiled when it is given
as its sources, ready to be run; or the Problem why it cannot be.

A version is a program, or a C or C++ source file or a folder of them,
compiled first with the compiler CMake would find ($CXX or c++ for C++,
$CC or cc for C), bounded as compiling.py bounds it. NAME=PATH names it in
the report; a plain PATH is named by its last component, and each entry of
a class's folder (--class DIR) by its own name, a source file's without
its .c or .cpp: a name that two versions would share gets -2, -3, ... in
the order given (names_made_unique()). The outputs never show a path of
the teacher's: a version's path is shown (`shown`) only when the teacher
named it apart, and then as given when relative, by its last component
when absolute. Each version's language, from its sources, says what
advice it gets (std::flush where it writes with iostream).
"""
import dataclasses
import enum
import functools
import os
import pathlib
import shutil
import stat
import tempfile

from . import compiling

MOST_FILES = 10000  # in a version's folder: more is no student's program


class Language(enum.Enum):
    """What a version is written in, as far as the advice it gets goes."""
    C = "c"                # C, or C++ that writes with stdio's printf
    CXX_STREAMS = "c++"    # C++ that writes with iostream (std::cout)
    UNKNOWN = "unknown"    # a program given: its sources are not known


class Trouble(enum.Enum):
    MISSING = "missing"
    NO_SOURCES = "no-sources"
    DOES_NOT_COMPILE = "does-not-compile"
    CANNOT_RUN = "cannot-run"
    REFUSED = "refused"  # a file among its sources that no compiler is given


@dataclasses.dataclass(frozen=True)
class Problem:
    """Why a version was not checked, and the report's words for it."""
    trouble: Trouble
    words: str


@dataclasses.dataclass(eq=False)  # a version is itself, by identity: a key of the steps' values
class Version:
    """A version as given and made ready: set here, by prepare(), and read
    by every later step, which changes none of it."""
    name: str
    given: str            # the path as given
    command: list = None  # what runs it, once it can be run
    sources: list = dataclasses.field(default_factory=list)  # what it was compiled from
    problem: object = None  # a Problem: why it cannot be run (its runs may find another)
    compiler: str = ""    # what the compiler said
    sanitized: bool = False  # built with AddressSanitizer, which reserves terabytes it never uses
    script: bool = False     # a script (#!), which may start another program, ours say
    language: Language = Language.UNKNOWN  # known from its sources, once compiled
    shown: str = ""          # its path as the outputs show it; "" where its name is all


def named(argument):
    """(NAME, PATH) of NAME=PATH, or (its last component, PATH) of PATH. An
    argument that names a file or folder as it stands is that path,
    whatever '=' it holds (a submission's folder named a=b, or
    =HYPERLINK(...))."""
    name, equals, path = argument.partition("=")
    if equals and name and os.sep not in name and not os.path.lexists(argument):
        return name, path
    return last_component(argument), argument


def last_component(path):
    """A path's last component, a source file's without its .c or .cpp (as
    a class's folder names it): subs/alice/ and subs/alice.c are alice; /
    and . are themselves."""
    last = os.path.basename(os.path.normpath(path)) or path
    stem = pathlib.PurePath(last)
    return stem.stem if stem.stem and is_source(stem) and os.path.isfile(path) else last


def shown_path(argument):
    """The path of a version as the outputs may show it: "" for a version
    named by its path (its name is all), the path as given for one named
    apart (NAME=PATH) when it is relative, its last component when it is
    absolute: a teacher's folders are not handed back."""
    given = named(argument)[1]
    if given == argument:
        return ""
    return (os.path.basename(os.path.normpath(given)) or given) if os.path.isabs(given) else given


def class_entries(folder):
    """The versions of a class's folder, sorted by name, as (NAME, PATH):
    each entry that is not hidden (a source file, a folder of them, or a
    program), named by its own name, a source file's without its suffix.
    OSError when the folder cannot be read."""
    entries = []
    for entry in os.scandir(folder):
        if entry.name.startswith("."):
            continue
        path = pathlib.Path(entry.path)
        name = path.stem if not entry.is_dir() and is_source(path) else entry.name
        entries.append((name, str(path)))
    return sorted(entries)


def names_made_unique(names):
    """The names, each that an earlier one has taken ended with -2, -3, ...
    (never another version's own name): the outputs find each version by
    its name."""
    own, used, unique = set(names), set(), []
    for name in names:
        made, number = name, 1
        while made in used or (made != name and made in own):
            number += 1
            made = f"{name}-{number}"
        used.add(made)
        unique.append(made)
    return unique


def language_of(sources):
    """The Language of a version's sources: C++ that includes <iostream>
    writes with its streams; any other source, with stdio."""
    if not sources:
        return Language.UNKNOWN
    for source in sources:
        if source.suffix in compiling.CXX_SOURCES:
            try:
                text = source.read_text(errors="replace")
            except OSError:
                continue
            if "<iostream>" in text or "std::cout" in text:
                return Language.CXX_STREAMS
    return Language.C


MOST_SOURCE_BYTES = 1 << 20   # of a file of a version's read by the checker itself
HEADERS = (".h", ".hpp", ".hh", ".hxx", ".inl")


def source_text(path):
    """A file of a version's (or a system header it includes) as the
    checker reads it itself, as untrusted: a regular file, opened without
    blocking, at most MOST_SOURCE_BYTES of it (a link to /proc/kcore or a
    FIFO is no source); None when it cannot be read so."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    except OSError:
        return None
    with os.fdopen(fd, "rb") as file:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            return None
        data = file.read(MOST_SOURCE_BYTES + 1)
    return data[:MOST_SOURCE_BYTES].decode("utf-8", errors="replace")


def headers_beside(folder):
    """The headers in a version's folder, each by its resolved path, those
    that are its own: a link that leads out of the folder (to a teacher's
    file) is left out, for what the checker reads of them may be shown."""
    try:
        entries = list(pathlib.Path(folder).iterdir())
    except OSError:
        return set()
    inside = pathlib.Path(os.path.realpath(folder))
    return {resolved for path in entries if path.suffix in HEADERS
            for resolved in [pathlib.Path(os.path.realpath(path))]
            if resolved.parent == inside}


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
    return path.suffix in compiling.C_SOURCES + compiling.CXX_SOURCES


def sources_of(path):
    """The C and C++ sources that make the version at `path`: the file
    itself, or a folder's (its own, else those of its subfolders)."""
    if path.is_file():
        return [path] if is_source(path) else []
    found = sorted(p for p in path.iterdir() if is_source(p))
    return found or sorted(p for p in files_of(path) if p != path and is_source(p))


def files_of(path):
    """`path` and, for a folder, every file and folder under it, links not
    followed: a loop, not a recursion, for a chain of folders of any depth;
    MOST_FILES at most (a version with more is refused first)."""
    pending, count = [path], 0
    while pending and count <= MOST_FILES:
        here = pending.pop()
        count += 1
        yield here
        try:
            if here.is_dir() and (here == path or not here.is_symlink()):
                pending.extend(sorted(here.iterdir(), reverse=True))
        except OSError:
            continue  # unreadable: the compiler says so, if it is a source


# A file the compiler would wait on (a FIFO, a socket) or never finish
# reading (a device: /dev/zero), whether in the folder itself or linked to.
SPECIAL_FILES = ((stat.S_ISFIFO, "a FIFO (a named pipe)"), (stat.S_ISSOCK, "a socket"),
                 (stat.S_ISCHR, "a device"), (stat.S_ISBLK, "a device"))


def refused_file(path):
    """Why the files of the version at `path` are not compiled, or "": a
    FIFO, a socket or a device among them (or a link to one), or more than
    MOST_FILES files."""
    count = 0
    for here in files_of(path):
        count += 1
        if count > MOST_FILES:
            return f"more than {MOST_FILES} files in it"
        try:
            mode = os.lstat(here).st_mode
            linked = stat.S_ISLNK(mode)
            if linked:
                mode = os.stat(here).st_mode
        except OSError:
            continue  # a link that leads nowhere: the compiler says so, if it is a source
        if here.name.startswith("@") and is_source(here):
            # The compiler's parts read an argument @NAME as a file of options:
            # a source so named would hand them options of the student's.
            return f"{here.name}: a source's name may not begin with @"
        for test, kind in SPECIAL_FILES:
            if test(mode):
                name = here.name if here == path else here.relative_to(path)
                return f"{name} is {'a link to ' if linked else ''}{kind}, not a file"
    return ""


def build(version, path, folder, sandboxed, at_once=1):
    """Compiles the sources at `path` into `folder` (`at_once` of them at
    a time), with the limits of a run and in a sandbox of its own when
    `sandboxed` (the compiler sees the
    system's headers and the version's own files alone: its messages go
    back to the student); sets the version's command, or its problem with
    the compiler's first error. A file the compiler would hang on is
    refused before; the compiler runs in the version's folder, the sources
    named from there, so that its messages name them so too."""
    refused = refused_file(path)
    if refused:
        version.problem = Problem(Trouble.REFUSED, f"cannot be compiled: {refused}")
        return
    top = path.resolve()
    sources = sources_of(top)
    if not sources:
        version.problem = Problem(Trouble.NO_SOURCES, "no C or C++ sources in it")
        return
    version.sources = sources
    version.language = language_of(sources)
    root = top if top.is_dir() else top.parent
    names = [str(source.relative_to(root)) for source in sources]
    compiler, libraries = compiling.compiler_for(sources)
    program = pathlib.Path(tempfile.mkdtemp(dir=folder)) / "version"
    folders = sorted({f"-I{os.path.dirname(name) or '.'}" for name in names})
    ours = {str(root): "", str(path.absolute()): "", str(program.parent): "",
            os.path.realpath(folder): "", os.path.abspath(folder): ""}
    try:
        said = compiling.compile_program(
            compiler, ["-O2", "-Wall", "-Wextra", *folders],
            [f"./{name}" if name[:1] in ("-", "@") else name for name in names],
            str(program), libraries, root,
            compiling.Confinement(str(program.parent), (top,), sandboxed), at_once)
    except OSError as error:
        version.problem = Problem(Trouble.DOES_NOT_COMPILE,
                                  f"cannot be compiled: {compiler[0]}: {error.strerror or error}")
        return
    version.compiler = compiling.shown(said.error_text(), ours)
    if said.returncode != 0:
        stopped = "the compiler was " if said.timed_out else ""
        version.problem = Problem(Trouble.DOES_NOT_COMPILE, "does not compile: "
                                  f"{stopped}{compiling.failure_words(said, ours)}")
    elif not is_built_program(program):
        version.problem = Problem(Trouble.DOES_NOT_COMPILE, "does not compile: what the "
                                  "compiler left is not a program (a link, or no file)")
    else:
        version.command = [str(program)]


def is_built_program(path):
    """Whether the compiler left a program of its own at `path`: a regular
    file, not a link (to ours, say) nor a FIFO, which the sandbox would
    copy in as the version."""
    try:
        return stat.S_ISREG(os.lstat(path).st_mode)
    except OSError:
        return False


def links_to_others(arguments):
    """For each argument ([NAME=]PATH), the path of another version of the
    class whose sources it is a link to, else None: a student's submission
    that links to another's would get the other's grade."""
    paths = [pathlib.Path(named(argument)[1]) for argument in arguments]
    own = {os.path.realpath(path): path for path in paths
           if not path.is_symlink() and (path.is_dir() or is_source(path))}
    return [own.get(os.path.realpath(path)) if path.is_symlink() else None for path in paths]


def prepare(argument, folder, sandboxed, linked_to=None, name=None, at_once=1):
    """The Version that `argument` ([NAME=]PATH) names (as `name` when it
    is given: made unique in the class), ready to run in `folder`, its
    sources compiled `at_once` at a time, or with its Problem (refused
    when it is a link to the sources of `linked_to`, another version of
    the class)."""
    own_name, given = named(argument)
    name = name or own_name
    shown = shown_path(argument)
    version = Version(name, given, shown=shown if shown != name else "")
    path = pathlib.Path(given)
    if linked_to is not None:
        version.problem = Problem(Trouble.REFUSED, "cannot be compiled: it is a link to "
                                  f"{linked_to}, another version of the class")
        return version
    if path.is_dir() or is_source(path):
        if not path.exists():
            version.problem = Problem(Trouble.MISSING, "missing: no such file or folder")
        else:
            build(version, path, folder, sandboxed, at_once)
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

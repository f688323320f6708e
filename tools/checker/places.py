"""Where in a version's own source to look: the places that a student's
version is likeliest wrong at, from the lines its runs went through.

  - instrument(): a build of the version beside the one that runs, with
    the same compiler and --coverage -O0 -g, and places_signals.c linked
    in (a run ended by a signal still leaves its counts, and says where it
    was); the coverage tool that reads it (gcov for GCC, `llvm-cov gcov`
    for Clang) and the one that turns an address into file:line:function
    (addr2line, llvm-symbolizer) found beside the compiler. Unavailable
    says in one line what is missing.
  - Instrumented.environment(), .spectrum(): each run writes its counts
    into a folder of its own (GCOV_PREFIX); the Spectrum of a run is the
    set of the student's lines that ran, with where it was when a signal
    came (a Stop), or the trouble with what it left. A run killed by SIGKILL leaves no counts: SIGKILL
    cannot be caught, so a run to be read is stopped with SIGTERM.
  - rank(): up to three Places, from what the failing run itself shows
    (Hints: the string literal that printed the text where the outputs
    part, the read after it when the session held a bad answer, a held
    prompt's line with the read after it and what buffers the output, a
    crash's or a spin's innermost and outermost frames, main's end when
    only the exit status differs) and then from the Ochiai score of each
    line over the failed and the passed runs: of the scores and of the
    ways of putting the hints with them that were tried on versions
    written as students write them, the one that named the line to change
    most often.

Nothing of the instrumented build is written outside the folder given to
instrument(), nor any count outside a run's folder: the coverage tool
runs with --stdout, and the signal handler turns core files off. What a
run left is the run's to make anything: it is read without following a
link nor waiting on a FIFO, a bounded number of bytes (leftovers.py), and
what is not as the build writes it (a link, a FIFO, nonsense) is the
Spectrum's `trouble`, not an error. Each tool run on the student's files
(the compiler, the coverage tool, the symbolizer) runs bounded as
compiling.run() bounds it (its input /dev/null, a wall time, its words
kept to a bound), and with the limits of a run and in a sandbox when
instrument() is given a `confine`.
"""
import dataclasses
import enum
import math
import os
import pathlib
import re
import shlex
import shutil
import signal
import subprocess
import tempfile

from . import compiling
from . import leftovers

SIGNALS_SOURCE = pathlib.Path(__file__).resolve().parent / "places_signals.c"
BACKTRACE_VARIABLE = "STACK_PLACES_BACKTRACE"  # read by places_signals.c
BACKTRACE_FILE = "backtrace"
BUILD_SECONDS = compiling.WALL_SECONDS
TOOL_SECONDS = 60
TOOL_OUTPUT_BYTES = 32 << 20  # of the coverage tool's text: a student's few files take some KiB
COUNTS_BYTES = 4 << 20        # of a counts file: a student's program's take some KiB
BACKTRACE_BYTES = 16 << 10    # places_signals.c writes 65 lines of 30 bytes at most
MOST_FRAMES = 64              # as places_signals.c writes
COUNTS_MAGIC = (b"adcg", b"gcda")  # GCC's and Clang's counts begin so (in either byte order)
NOT_OURS = "is not what the build writes"
MOST_PLACES = 3
MOST_LINES_A_PLACE = 4   # a longer run of lines of one score is cut into places this long
READ_WITHIN = 12         # lines after a prompt where the read that waits for it is looked for
SHORTEST_MATCH = 4       # characters of output a literal (if no shorter) printed, to be named
HINT_SCORE = 1.0         # the score of a place the failing run itself shows

# The calls a student's program reads its answers with; a call of a
# function named so (readInt, diavase...) counts too.
READ_CALLS = {"scanf", "fscanf", "getchar", "getc", "fgetc", "fgets", "gets", "getline",
              "read", "cin", "sscanf", "atoi", "strtol"}
READ_NAME = re.compile(r"read|scan|get|input|diavas|eisod", re.IGNORECASE)


# ---------------------------------------------------------------- values

@dataclasses.dataclass(frozen=True)
class Line:
    """A line of a source file: its resolved path and its number (from 1)."""
    file: str
    number: int


@dataclasses.dataclass(frozen=True)
class Frame:
    """A frame of the stack where a signal came, in the student's files."""
    file: str
    line: int
    function: str


@dataclasses.dataclass(frozen=True)
class Stop:
    """Where a run was when a signal ended it: the signal, and the frames
    of the student's own files, the innermost first."""
    signal: signal.Signals
    frames: tuple = ()  # of Frame


@dataclasses.dataclass(frozen=True)
class Spectrum:
    """What one run of an instrumented version went through: the student's
    lines that ran, and where it was when a signal ended it (None when it
    ended by itself, or was killed by SIGKILL). `counted` is False when the
    run left no counts (killed by SIGKILL, or never started); `trouble`
    says what it left in their place (a FIFO, a link, nonsense), in words
    that follow "a run of the build left"."""
    lines: frozenset  # of Line
    stop: object = None  # a Stop, or None
    counted: bool = True
    functions: dict = dataclasses.field(default_factory=dict, compare=False, hash=False,
                                        repr=False)  # Line -> the function it is in
    trouble: str = ""  # why what the run left was not read: its places cannot be trusted

    def function_of(self, line):
        return self.functions.get(line, "")


@dataclasses.dataclass(frozen=True)
class Hints:
    """What the first failing run itself shows, filled in by the caller.

    `before` is the output both printed before the point where they part
    (its last lines are enough), `yours` and `ours` what each printed from
    there on (a few lines); `held_prompt` the text of the prompt whose
    read waited while the prompt was held back; `crash` the Stop of a run
    ended by a signal of its own (its Spectrum's stop); `spin` the Stop of
    a run stopped at the time limit (SIGTERM), busy with no end;
    `exit_status` True when only the exit status differs; `group` the
    session's group: in "bad-input" a bad answer was read before the
    outputs part, and how it was read is the likeliest cause."""
    before: str = ""
    yours: str = ""
    ours: str = ""
    held_prompt: str = ""
    crash: object = None  # a Stop
    spin: object = None   # a Stop
    exit_status: bool = False
    group: str = ""

    def parted(self):
        return bool(self.yours or self.ours)


@dataclasses.dataclass(frozen=True)
class Place:
    """A place to look at: lines first_line to last_line of a file, in a
    function, the text of its first line (stripped), and its score: the
    Ochiai score of its line that runs; HINT_SCORE for a place the failing
    run shows when no failed run was counted (a held prompt)."""
    file: str
    first_line: int
    last_line: int
    function: str
    text: str
    score: float


@dataclasses.dataclass(frozen=True)
class Unavailable:
    """Why places cannot be had for a version, in one line."""
    why: str


class Family(enum.Enum):
    GCC = "gcc"
    CLANG = "clang"


@dataclasses.dataclass(frozen=True)
class Toolchain:
    """A compiler with the tools that read what it builds."""
    compiler: tuple
    family: Family
    coverage: tuple       # the command that prints the counts, as gcov does
    symbolizer: tuple     # the command that turns addresses into lines; () when none
    gnu_symbolizer: bool  # addr2line (else llvm-symbolizer)


# ---------------------------------------------------------------- the tools

_toolchains = {}  # the compiler's command -> its Toolchain or Unavailable


def toolchain(compiler_argv):
    """The Toolchain of the compiler, or Unavailable naming what is missing;
    found once for each compiler."""
    key = tuple(compiler_argv)
    if key not in _toolchains:
        _toolchains[key] = find_toolchain(key)
    return _toolchains[key]


def tool_output(command):
    """What the command prints, or None when it cannot be run."""
    try:
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, errors="replace", timeout=TOOL_SECONDS)
    except (OSError, subprocess.SubprocessError):
        return None
    return done.stdout + done.stderr if done.returncode == 0 else None


def find_toolchain(compiler):
    about = tool_output([*compiler, "--version"])
    if about is None:
        return Unavailable(f"places need the compiler, and {shlex.join(compiler)} cannot be run")
    family = Family.CLANG if "clang" in about.lower() else Family.GCC
    major = (tool_output([*compiler, "-dumpversion"]) or "").strip().split(".")[0]
    beside = compiler_folder(compiler[0])
    if family is Family.GCC:
        coverage = first_tool([gcc_tool_name(compiler[0], "gcov"), f"gcov-{major}", "gcov"],
                              beside, major, ["--version"])
        if coverage is None:
            return Unavailable(f"places need gcov, GCC's coverage tool (for {compiler[0]} "
                               f"{major}), and there is none")
        coverage = (coverage,)
    else:
        tool = first_tool([f"llvm-cov-{major}", "llvm-cov"], beside, major, ["--version"])
        if tool is None:
            return Unavailable(f"places need llvm-cov (llvm-cov-{major}), Clang's coverage tool, "
                               "and there is none")
        coverage = (tool, "gcov")
    llvm = first_tool([f"llvm-symbolizer-{major}", "llvm-symbolizer"], beside, "", ["--version"])
    gnu = shutil.which("addr2line")
    # addr2line reads GCC's and Clang's debugging information alike; Clang's
    # own symbolizer first for Clang, whose newest formats it knows first.
    if family is Family.CLANG and llvm or not gnu:
        symbolizer, gnu_style = ((llvm, "--output-style=GNU", "-f", "-C") if llvm else ()), False
    else:
        symbolizer, gnu_style = (gnu, "-f", "-C"), True
    return Toolchain(tuple(compiler), family, coverage, symbolizer, gnu_style)


def compiler_folder(program):
    path = shutil.which(program)
    return pathlib.Path(os.path.realpath(path)).parent if path else None


def gcc_tool_name(program, tool):
    """GCC's tool named as the compiler is (x86_64-linux-gnu-g++-12 ->
    x86_64-linux-gnu-gcov-12), the compiler's links followed."""
    path = shutil.which(program)
    name = os.path.basename(os.path.realpath(path)) if path else program
    return re.sub(r"(g\+\+|gcc|c\+\+|cc)(?=(-[\d.]+)?$)", tool, name, count=1)


def first_tool(names, beside, major, version_option):
    """The first of the tools that can be run, beside the compiler or on
    PATH, whose version is the compiler's when `major` is given."""
    for name in names:
        for path in (beside / name if beside else None, shutil.which(name)):
            if path is None or not os.access(path, os.X_OK) or os.path.isdir(path):
                continue
            about = tool_output([str(path), *version_option])
            if about is None:
                continue
            if major and not re.search(rf"\b{re.escape(major)}\.\d", about):
                continue
            return str(path)
    return None


# ---------------------------------------------------------------- the build

@dataclasses.dataclass(frozen=True)
class Object:
    """One source compiled for coverage: its notes file (.gcno), beside its
    object file, named by its index so that two sources of one name in two
    folders stay apart."""
    source: pathlib.Path
    notes: pathlib.Path

    @property
    def counts_name(self):
        return self.notes.with_suffix(".gcda").name


@dataclasses.dataclass
class Instrumented:
    """A version built for coverage in `folder`: `program` runs it."""
    program: pathlib.Path
    folder: pathlib.Path
    objects: tuple        # of Object
    tools: Toolchain
    own_files: frozenset  # the student's files: the sources and what their folders hold
    functions: dict = dataclasses.field(repr=False)  # Line -> its function, each line that runs
    confine: object = None  # see instrument()
    symbols: dict = dataclasses.field(default_factory=dict, repr=False)  # address -> Frame or None

    def command(self):
        return [str(self.program)]

    def environment(self, run_folder):
        """The variables to add to a run's environment so that its counts,
        and the backtrace of a signal, land in `run_folder` alone."""
        objects = self.objects[0].notes.parent
        return {"GCOV_PREFIX": str(pathlib.Path(run_folder).resolve()),
                # The build's own folders are taken off the path of each counts file.
                "GCOV_PREFIX_STRIP": str(len(objects.resolve().parts) - 1),
                BACKTRACE_VARIABLE: str(pathlib.Path(run_folder).resolve() / BACKTRACE_FILE)}

    def spectrum(self, run_folder):
        """The Spectrum of the run whose counts are in `run_folder`."""
        return self.spectra([run_folder])[0]

    def spectra(self, run_folders):
        """The Spectrum of each run, read in one call of the coverage tool
        (see coverage_text()). What each run left is read as leftovers.py
        reads it, and its counts are copied into a folder of the build's
        own beside links to the notes, where the tool reads them: nothing
        is written into, nor followed out of, a folder a run had."""
        left = [self.leftovers(folder) for folder in run_folders]
        copies = pathlib.Path(tempfile.mkdtemp(dir=self.folder, prefix="counts-"))
        try:
            lines, trouble = self.lines_of(left, copies)
        finally:
            shutil.rmtree(copies, ignore_errors=True)
        spectra = []
        for number, run in enumerate(left):
            stop, why = self.stop_of(run.backtrace)
            spectra.append(Spectrum(frozenset(lines.get(number, ())), stop, bool(run.counts),
                                    self.functions, run.trouble or why or
                                    (trouble if run.counts else "")))
        return spectra

    def leftovers(self, folder):
        """The RunLeft of the run whose folder is `folder`."""
        counts = {}
        try:
            with leftovers.Folder(os.path.abspath(folder)) as found:
                for item in self.objects:
                    left = found.read(item.counts_name, COUNTS_BYTES)
                    if left.refused:
                        return RunLeft(trouble=f"its counts {item.counts_name}, which "
                                       f"{left.refused}")
                    # Empty: a run killed (SIGKILL, past STOP_GRACE) as it began them.
                    if left.data and not left.data.startswith(COUNTS_MAGIC):
                        return RunLeft(trouble=f"its counts {item.counts_name}, which {NOT_OURS}")
                    if left.data:
                        counts[item] = left.data
                trace = found.read(BACKTRACE_FILE, BACKTRACE_BYTES)
        except leftovers.Refused as refused:
            return RunLeft(trouble=f"its folder, which {refused}")
        if trace.refused:
            return RunLeft(counts, trouble=f"its backtrace, which {trace.refused}")
        return RunLeft(counts, trace.data)

    def lines_of(self, left, copies):
        """{run's number: the student's Lines it ran}, and why the coverage
        tool could not read the counts ("" when it could)."""
        folders = {}
        for number, run in enumerate(left):
            if not run.counts:
                continue
            folder = copies / str(number)
            folder.mkdir()
            for item, data in run.counts.items():
                (folder / item.counts_name).write_bytes(data)
                os.symlink(item.notes, folder / item.notes.name)
            folders[folder] = number
        files = [str(folder / item.counts_name) for folder in folders
                 for item in left[folders[folder]].counts]
        if not files:
            return {}, ""
        text = coverage_text(self.tools, files, self.folder, self.confine, readable=[copies],
                             apart=True)
        if text is None:
            return {}, "counts that the coverage tool could not read"
        lines = {}
        for section in source_sections(text, self.folder):
            number = folders.get(pathlib.Path(section.data).parent)
            if section.path in self.own_files and number is not None:
                lines.setdefault(number, set()).update(ran_lines(section))
        return lines, ""

    def stop_of(self, backtrace):
        """The Stop that places_signals.c wrote in a run's backtrace (None
        when there is none), and why it cannot be read ("" when it can)."""
        if not backtrace:
            return None, ""
        try:
            record = parse_backtrace(backtrace)
        except Nonsense as nonsense:
            return None, f"its backtrace, which {NOT_OURS} ({nonsense})"
        if record is None:
            return None, ""
        unknown = [address for address in record.addresses if address not in self.symbols]
        if unknown:  # one call for all of them; each address once for every run
            self.symbols.update(symbolize(self.tools, self.program, unknown, self.own_files,
                                          self.confine))
        frames = [self.symbols[address] for address in record.addresses
                  if self.symbols.get(address) is not None]
        return Stop(record.signal, tuple(unique(frames))), ""


@dataclasses.dataclass(frozen=True)
class RunLeft:
    """What a run of the build left: its counts (Object -> their bytes),
    its backtrace's bytes (None when it wrote none), or the trouble: why
    what it left is not read."""
    counts: dict = dataclasses.field(default_factory=dict)
    backtrace: object = None
    trouble: str = ""


def instrument(sources, compiler_argv, libraries, folder, confine=None):
    """Builds the version from `sources` for coverage in `folder`, with the
    compiler `compiler_argv` and the `libraries` after the objects (-lm);
    returns an Instrumented, or Unavailable. `confine(command, readable)`,
    when given, is the command that runs `command` in a sandbox which sees
    `folder` (its working folder, the one it may write), the sources and
    the folders `readable`: every tool on the student's files runs so."""
    sources = [pathlib.Path(source).resolve() for source in sources]
    if not sources:
        return Unavailable("places need the source: this version is a program, "
                           "not C or C++ sources")
    tools = toolchain(compiler_argv)
    if isinstance(tools, Unavailable):
        return tools
    folder = pathlib.Path(folder).resolve()
    objects_folder = folder / "objects"
    objects_folder.mkdir(parents=True, exist_ok=True)
    includes = sorted({f"-I{source.parent}" for source in sources})
    objects = []
    # The compiler's words go to the student: our folders taken out of them.
    ours = {str(folder): "", os.path.commonpath([str(source.parent) for source in sources]): ""}
    for index, source in enumerate(sources):
        item = Object(source, objects_folder / f"{index}-{source.stem}.gcno")
        failure = compile_one(tools, ["--coverage", "-O0", "-g", *includes, "-c", str(source),
                                      "-o", str(item.notes.with_suffix(".o"))], folder, confine)
        if failure:
            return build_failure(tools, compiling.shown(failure, ours), [*includes, str(source)],
                                 folder, confine)
        objects.append(item)
    handler = objects_folder / "places_signals.o"
    failure = compile_one(tools, ["-O0", "-g", "-x", "c", "-c", str(SIGNALS_SOURCE), "-x", "none",
                                  "-o", str(handler)], folder, confine)
    if failure:
        return Unavailable(f"{tools.compiler[0]} cannot build places_signals.c: {failure}")
    program = folder / "instrumented"
    failure = compile_one(tools, ["--coverage", *(str(o.notes.with_suffix(".o")) for o in objects),
                                  str(handler), "-o", str(program), *libraries], folder, confine)
    if failure:
        return Unavailable(f"{tools.compiler[0]} cannot link with --coverage: "
                           f"{compiling.shown(failure, ours)}")
    own = own_files_of(sources)
    return Instrumented(program, folder, tuple(objects), tools, own,
                        line_table(tools, objects, folder, own, confine), confine)


def build_failure(tools, failure, arguments, folder, confine):
    """Unavailable for a source that did not compile for coverage: the
    compiler's lack when the source compiles without --coverage."""
    if not compile_one(tools, ["-fsyntax-only", *arguments], folder, confine):
        return Unavailable(f"{tools.compiler[0]} cannot build with --coverage: {failure}")
    return Unavailable(f"the build for places failed: {failure}")


def compile_one(tools, arguments, folder, confine):
    """Runs the compiler in `folder` (Clang names a source in its notes
    relative to the folder it ran in); returns its first error, "" when it
    succeeded."""
    try:
        said = run_tool([*tools.compiler, *arguments], folder, confine, BUILD_SECONDS)
    except OSError as error:
        return f"{tools.compiler[0]}: {error.strerror or error}"
    if said.returncode == 0:
        return ""
    return compiling.limit_words(said, BUILD_SECONDS) or said.first_error() or \
        f"exit status {said.returncode}"


def own_files_of(sources):
    """The student's files: the sources, and the headers of their folders."""
    folders = {source.parent for source in sources}
    own = {str(source) for source in sources}
    for folder in folders:
        own.update(str(path.resolve()) for path in folder.iterdir()
                   if path.suffix in (".h", ".hpp", ".hh", ".hxx", ".inl"))
    return frozenset(own)


# ---------------------------------------------------------------- the counts

COUNT_LINE = re.compile(r"^ *([0-9]+)\*?: *([0-9]+):", re.MULTILINE)
SOURCE_LINE = re.compile(r"^ *-: *0:Source:(.*)$", re.MULTILINE)
DATA_LINE = re.compile(r"^ *-: *0:Data:(.*)$", re.MULTILINE)
FUNCTION_LINE = re.compile(r"^function (.+?) called \d+")
ANY_LINE = re.compile(r"^ *([^ :]+): *([0-9]+):")


# gcov merges the counts of all the files it is given: to keep runs apart
# it is given one a call, all the calls in one start of a shell.
EACH_FILE = 'tool="$1"; shift; for file do "$tool" -t "$file"; done'


def coverage_text(tools, counts_files, folder, confine, options=(), readable=(), apart=False):
    """The tool's text (.gcov, on its standard output: no file is written)
    for the counts files, run in the build's folder, where Clang's
    relative names of the sources start; `apart`: each file's counts under
    its own Source: and Data: lines (llvm-cov keeps them apart itself).
    None when the tool was stopped, or said more than TOOL_OUTPUT_BYTES."""
    if not counts_files:
        return ""
    command = [*tools.coverage, "-t", *options, *counts_files]
    if apart and tools.family is Family.GCC and len(counts_files) > 1:
        command = ["sh", "-c", EACH_FILE, "sh", *tools.coverage, *counts_files]
    try:
        said = run_tool(command, folder, confine, TOOL_SECONDS, readable)
    except OSError:
        return None
    return None if said.timed_out else said.output


def run_tool(command, folder, confine, seconds, readable=()):
    """The tool's command run in `folder`, bounded as compiling.run()
    bounds it (its standard output up to TOOL_OUTPUT_BYTES), with the
    limits and in a sandbox when `confine`; a compiling.Said."""
    if confine is not None:
        command = confine(command, readable)
    return compiling.run(command, folder, seconds, output_bytes=TOOL_OUTPUT_BYTES,
                         temporary=folder)


@dataclasses.dataclass(frozen=True)
class Section:
    """The coverage tool's text for one source: its resolved path, the
    counts file it was read from ("" when the tool does not say), the text."""
    path: str
    data: str
    text: str


def source_sections(text, folder):
    """The Section of each source the text reports."""
    marks = list(SOURCE_LINE.finditer(text))
    for index, mark in enumerate(marks):
        end = marks[index + 1].start() if index + 1 < len(marks) else len(text)
        part = text[mark.end():end]
        data = DATA_LINE.search(part)
        path = os.path.normpath(os.path.join(folder, mark.group(1).strip()))
        yield Section(os.path.realpath(path), data.group(1).strip() if data else "", part)


def ran_lines(section):
    """The Lines of the Section whose count is above 0."""
    for match in COUNT_LINE.finditer(section.text):
        if int(match.group(1)) > 0:
            yield Line(section.path, int(match.group(2)))


def line_table(tools, objects, folder, own_files, confine):
    """The function of each line that can run (every such line a key),
    from the tool's report of the notes alone: no counts, nothing ran."""
    notes = [str(item.notes.with_suffix(".gcda")) for item in objects]
    text = coverage_text(tools, notes, folder, confine, options=("-b", "-m")) or ""
    functions = {}
    for section in source_sections(text, folder):
        path = section.path
        if path not in own_files:
            continue
        function = ""
        for row in section.text.splitlines():
            named = FUNCTION_LINE.match(row)
            if named:
                function = named.group(1)
                continue
            counted = ANY_LINE.match(row)
            if counted and counted.group(1) != "-":
                functions.setdefault(Line(path, int(counted.group(2))), function)
    return functions


# ---------------------------------------------------------------- a signal's place

@dataclasses.dataclass(frozen=True)
class Backtrace:
    signal: signal.Signals
    addresses: tuple  # of the program's addresses, each at its line (a return address less 1)


@dataclasses.dataclass(frozen=True)
class Address:
    """An address that places_signals.c wrote: in the program (relative to
    its load base) or outside it (a library's)."""
    in_program: bool
    value: int


class Nonsense(ValueError):
    """A backtrace that places_signals.c did not write; says where."""


BACKTRACE_ROW = re.compile(rb"(at|frame) (program|outside) 0x([0-9a-f]{1,16})")


def parse_backtrace(data):
    """The Backtrace that places_signals.c wrote (bytes): its signal, the
    interrupted instruction, then the stack from the signal's frame out;
    None for a signal that is none. Raises Nonsense for anything else: a
    run may write what it likes there. A last row without its line break
    was cut short (the run killed while its handler wrote) and is left out."""
    rows = data.split(b"\n")[:-1]
    first = re.fullmatch(rb"signal (-?[0-9]{1,9})", rows[0]) if rows else None
    if first is None:
        raise Nonsense("its first line is not the signal's")
    at, frames = None, []
    for number, row in enumerate(rows[1:], start=2):
        match = BACKTRACE_ROW.fullmatch(row)
        if match is None or (match[1] == b"at" and (number != 2 or at is not None)):
            raise Nonsense(f"line {number}")
        address = Address(match[2] == b"program", int(match[3], 16))
        if match[1] == b"at":
            at = address
        else:
            frames.append(address)
    if len(frames) > MOST_FRAMES:
        raise Nonsense(f"{len(frames)} frames, and it writes {MOST_FRAMES} at most")
    # The stack begins with the kernel's return into the handler; the frames
    # past the interrupted instruction are return addresses, each one past
    # the call it returns from.
    past = frames.index(at) + 1 if at in frames else 0
    addresses = [at] if at else []
    addresses += [Address(frame.in_program, frame.value - 1) for frame in frames[past:]]
    try:
        named = signal.Signals(int(first[1]))
    except ValueError:
        return None
    return Backtrace(named, tuple(address.value for address in addresses if address.in_program))


def symbolize(tools, program, addresses, own_files, confine=None):
    """address -> Frame (or None, outside the student's files)."""
    found = {address: None for address in addresses}
    if not tools.symbolizer:
        return found
    if tools.gnu_symbolizer:
        command = [*tools.symbolizer, "-e", str(program)]
    else:
        command = [*tools.symbolizer, f"--obj={program}"]
    command += [hex(address) for address in addresses]
    try:
        said = run_tool(command, program.parent, confine, TOOL_SECONDS)
    except OSError:
        return found
    output = said.output if said.returncode == 0 and said.output else ""
    rows = [row for row in output.splitlines() if row.strip()]
    for address, function, place in zip(addresses, rows[0::2], rows[1::2]):
        file, _, rest = place.rpartition(":")
        line = rest.split()[0] if rest else ""
        if ":" in file and not line.isdigit():  # file:line:column
            file, _, line = file.rpartition(":")
        path = os.path.realpath(file) if file else ""
        if path in own_files and line.isdigit() and int(line) > 0:
            found[address] = Frame(path, int(line), function)
    return found


def unique(items):
    seen = set()
    for item in items:
        if item not in seen:
            seen.add(item)
            yield item


# ---------------------------------------------------------------- the sources

@dataclasses.dataclass(frozen=True)
class Literal:
    """A string literal of the source, its pieces joined as the compiler
    joins them: its text, with the line each character was written on."""
    file: str
    text: str
    lines: tuple  # the line of each character of text


@dataclasses.dataclass(frozen=True)
class Token:
    file: str
    line: int
    text: str
    literal: object = None  # the Literal, for a string


@dataclasses.dataclass
class Source:
    """A student's file: its lines and its tokens (comments and the
    preprocessor's lines left out)."""
    path: str
    lines: list
    tokens: list


TOKEN = re.compile(r"""
    (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<directive>^[ \t]*\#(?:[^\n]*\\\n)*[^\n]*)
  | (?P<string>(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*")
  | (?P<char>(?:u8|u|U|L)?'(?:\\.|[^'\\\n])*')
  | (?P<word>[A-Za-z_][A-Za-z_0-9]*)
  | (?P<other>>>|<<|::|\S)
""", re.VERBOSE | re.DOTALL | re.MULTILINE)

ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "a": "\a", "b": "\b", "f": "\f",
           "v": "\v", "\\": "\\", "'": "'", '"': '"', "?": "?"}


def read_source(path):
    text = pathlib.Path(path).read_text(errors="replace")
    tokens, pending = [], []
    line, counted_to = 1, 0
    for match in TOKEN.finditer(text):
        kind = match.lastgroup
        if kind in ("comment", "directive"):
            continue
        line += text.count("\n", counted_to, match.start())
        counted_to = match.start()
        if kind == "string":
            pending.append((match.group(), line))
            continue
        if pending:
            tokens.append(joined_literal(path, pending))
            pending = []
        tokens.append(Token(path, line, match.group()))
    if pending:
        tokens.append(joined_literal(path, pending))
    return Source(path, text.splitlines(), tokens)


def joined_literal(path, pieces):
    """One Literal of string literals written one after the other."""
    text, lines = [], []
    for written, line in pieces:
        body = written[written.index('"') + 1:-1]
        for character in decoded(body):
            text.append(character)
            lines.append(line)
    literal = Literal(path, "".join(text), tuple(lines))
    return Token(path, pieces[0][1], "", literal)


def decoded(body):
    """The characters of a literal's body, its escapes undone."""
    index = 0
    while index < len(body):
        character = body[index]
        if character != "\\" or index + 1 == len(body):
            yield character
            index += 1
            continue
        escape = body[index + 1]
        if escape in "01234567":
            digits = re.match(r"[0-7]{1,3}", body[index + 1:]).group()
            yield chr(int(digits, 8))
            index += 1 + len(digits)
        elif escape == "x":
            digits = re.match(r"[0-9A-Fa-f]*", body[index + 2:]).group()
            yield chr(int(digits or "0", 16))
            index += 2 + len(digits)
        else:
            yield ESCAPES.get(escape, escape)
            index += 2


# A printf conversion, and what it prints: a literal may be a format.
CONVERSION = re.compile(r"%[-+ #0]*(?:\d+|\*)?(?:\.(?:\d+|\*))?(?:hh|h|ll|l|j|z|t|L)?"
                        r"(?P<letter>[diouxXeEfFgGaAcspn%])")
PRINTED = {"d": r"[-+ ]?\d+", "i": r"[-+ ]?\d+", "u": r"\d+", "o": r"[0-7]+",
           "x": r"(?:0x)?[0-9a-f]+", "X": r"(?:0X)?[0-9A-F]+", "c": r".", "s": r"[^\n]*?",
           "p": r"(?:0x[0-9a-f]+|\(nil\))", "n": r""}
NUMBER_PRINTED = r"[-+ 0-9.eEinfaINFA]+?"


@dataclasses.dataclass(frozen=True)
class Piece:
    """A piece of a literal's text: printed as it stands (`fixed`), or a
    conversion that prints what its argument holds."""
    start: int  # in the literal's text
    text: str
    fixed: bool


def pieces_of(literal):
    """The literal's text cut at its conversions (%% printed as one %)."""
    pieces, start = [], 0
    for match in CONVERSION.finditer(literal.text):
        if match.start() > start:
            pieces.append(Piece(start, literal.text[start:match.start()], True))
        if match.group("letter") == "%":
            pieces.append(Piece(match.end() - 1, "%", True))
        else:
            pieces.append(Piece(match.start(), match.group(), False))
        start = match.end()
    if start < len(literal.text):
        pieces.append(Piece(start, literal.text[start:], True))
    return pieces


def pattern_of(literal):
    """The pattern of what the literal prints, a group for each piece."""
    parts = []
    for index, piece in enumerate(pieces_of(literal)):
        if piece.fixed:
            printed = re.escape(piece.text)
        else:
            printed = PRINTED.get(piece.text[-1], NUMBER_PRINTED)
        parts.append(f"(?P<p{index}>{printed})")
    return re.compile("".join(parts), re.DOTALL)


# ---------------------------------------------------------------- ranking

def ochiai(failed_here, passed_here, failed_total):
    """Ochiai's score: the lines that ran in the failed runs, and in few
    of the passed ones, come first."""
    if failed_here == 0:
        return 0.0
    return failed_here / math.sqrt(failed_total * (failed_here + passed_here))


class HintKind(enum.Enum):
    """What a Hint is: only a LITERAL that every passed run printed too is
    left out (it tells nothing)."""
    FRAME = "frame"      # where a signal stopped the run
    PROMPT = "prompt"    # what holds a held prompt back: its print, a buffering call
    LITERAL = "literal"  # the literal that printed where the outputs part
    READ = "read"        # a read after the last text both printed, or in the reader it calls
    ENDING = "ending"    # a return or exit of main


@dataclasses.dataclass(frozen=True)
class LineRange:
    file: str
    first: int
    last: int


@dataclasses.dataclass(frozen=True)
class Hint:
    """A range of lines that the failing run itself points at."""
    lines: LineRange
    kind: HintKind


def rank(failed, passed, hints, sources):
    """Up to MOST_PLACES Places of the student's `sources` to look at, for
    the Spectra of the `failed` and the `passed` runs and the Hints of the
    first failing run: what that run shows first, then the lines of the
    highest score (Ochiai's). The passed runs are wanted even when no run
    failed (a held prompt): the functions are known from the spectra."""
    functions = merged_functions(failed + passed)
    # The student's headers too, where the build found code that runs.
    files = read_sources([*sources, *sorted({line.file for line in functions})])
    scores = line_scores(failed, passed)
    everywhere = ran_in_all(passed)
    places = []
    evidence = Evidence(files, functions, failed)
    for hint in hint_ranges(hints, evidence):
        statement = statement_line(hint.lines, functions)
        if hint.kind is HintKind.LITERAL and statement in everywhere:
            continue  # every passed run printed it too: it tells nothing
        score = scores.get(statement, 0.0) if failed else HINT_SCORE
        add_place(places, place_of(hint.lines, score, files, functions))
    for scored in scored_ranges(scores, functions):
        if len(places) >= MOST_PLACES:
            break
        add_place(places, place_of(scored.lines, scored.score, files, functions))
    return places[:MOST_PLACES]


def read_sources(sources):
    files = {}
    for path in sources:
        resolved = os.path.realpath(path)
        try:
            files[resolved] = read_source(resolved)
        except OSError:
            continue  # a file gone since the build: its places have no text
    return files


def add_place(places, place):
    """Adds the place unless one already named holds it."""
    if place is None:
        return
    for named in places:
        if named.file == place.file and named.first_line <= place.first_line \
                and place.last_line <= named.last_line:
            return
    places.append(place)


def place_of(line_range, score, files, functions):
    source = files.get(line_range.file)
    if source is None or not 1 <= line_range.first <= len(source.lines):
        return None
    function = function_at(functions, Line(line_range.file, line_range.first))
    return Place(line_range.file, line_range.first, line_range.last, function,
                 source.lines[line_range.first - 1].strip(), score)


def merged_functions(spectra):
    """The build's table of functions, which every Spectrum of it shares."""
    return next((spectrum.functions for spectrum in spectra if spectrum.functions), {})


def function_at(functions, line):
    """The function of the line, or of the nearest line above it that runs."""
    above = statement_line(LineRange(line.file, line.number, line.number), functions)
    return functions.get(above, "")


def statement_line(line_range, functions):
    """The last line that can run at or above the range's last line: the
    statement that a literal written over several lines belongs to."""
    numbers = [known.number for known in functions
               if known.file == line_range.file and known.number <= line_range.last]
    return Line(line_range.file, max(numbers)) if numbers else Line(line_range.file,
                                                                    line_range.first)


def ran_in_all(spectra):
    """The lines that every one of the spectra ran; none when there are none."""
    if not spectra:
        return frozenset()
    return frozenset.intersection(*(spectrum.lines for spectrum in spectra))


# ---- what the failing run shows

@dataclasses.dataclass(frozen=True)
class Evidence:
    """What the hints are found in: the student's sources (path -> Source),
    the build's table of functions, the failed runs."""
    files: dict
    functions: dict
    failed: list


def hint_ranges(hints, evidence):
    """The Hints that the first failing run itself points at, the likeliest
    first: where a signal stopped it, a held prompt and what holds it back,
    where the outputs part, the ends of main when only the exit status
    differs."""
    found = []
    for stop in (hints.crash, hints.spin):
        if stop is not None and stop.frames:
            # The innermost frame, and the outermost: main's call, where
            # what the innermost was given came from.
            frames = list(unique([stop.frames[0], stop.frames[-1]]))
            found += [Hint(LineRange(frame.file, frame.line, frame.line), HintKind.FRAME)
                      for frame in frames]
            if stop is hints.crash:
                found[-len(frames)] = guarded(found[-len(frames)], evidence)
    if hints.held_prompt.strip():
        found += prompt_ranges(hints.held_prompt, evidence)
    if hints.parted():
        found += parting_ranges(hints, evidence)
    if hints.exit_status:
        found += ending_ranges(evidence)
    return found


GUARDS = {"if", "while", "for"}


def guarded(hint, evidence):
    """The crash's line with the condition just above it, where that
    condition guards it: a guard that lets the wrong value through is as
    likely to be wrong as the line it guards."""
    source = evidence.files.get(hint.lines.file)
    if source is None:
        return hint
    above = hint.lines.first - 1
    while above > 0 and not source.lines[above - 1].strip():
        above -= 1
    words = source.lines[above - 1].strip().replace("}", " ").replace("(", " ").split() \
        if above > 0 else []
    if GUARDS & set(words[:2]) and hint.lines.first - above <= 2:
        return Hint(LineRange(hint.lines.file, above, hint.lines.last), hint.kind)
    return hint


def literals_of(files):
    return [token for source in files.values() for token in source.tokens if token.literal]


# Calls that make standard output wait in a buffer, or let a read not
# write it out first.
BUFFERING_CALLS = {"setvbuf", "setbuf", "setlinebuf", "setbuffer", "sync_with_stdio", "tie"}


def prompt_ranges(prompt, evidence):
    """Where a held prompt is held: a call that buffers standard output
    (setvbuf, cin.tie), the line that prints the prompt (the literal that
    holds most of its end) with the read after it, and the line of the
    function the literal is handed to that prints it."""
    buffering = [Hint(LineRange(token.file, token.line, token.line), HintKind.PROMPT)
                 for source in evidence.files.values()
                 for token, after in zip(source.tokens, source.tokens[1:])
                 if token.text in BUFFERING_CALLS and after.text == "("]
    token, line = prompt_literal(prompt.strip(), evidence.files)
    if token is None:
        return buffering
    printing = called_with(token, evidence, is_print)
    return buffering + with_read_after(token, line, evidence, HintKind.PROMPT) + printing


def prompt_literal(words, files):
    """The literal that holds the most of the prompt's end, and the line of
    its last character; (None, 0) when none holds SHORTEST_MATCH of it."""
    for length in range(len(words), min(SHORTEST_MATCH, len(words)) - 1, -1):
        end = words[-length:]
        for token in literals_of(files):
            at = token.literal.text.rfind(end)
            if at >= 0:
                return token, token.literal.lines[at + length - 1]
    return None, 0


def called_with(token, evidence, wanted):
    """When the literal is handed to a function of the student's own, the
    first line of that function's body with a call that `wanted` accepts."""
    source = evidence.files[token.file]
    name = callee(source.tokens, source.tokens.index(token))
    return first_call_in(name, evidence, wanted, HintKind.PROMPT) if name else []


def first_call_in(name, evidence, wanted, kind=HintKind.READ):
    """The first line of the student's function `name` with a call that
    `wanted` accepts, as a Hint; none for a function of a library's."""
    body = body_lines(name, evidence)
    if body is None:
        return []
    file, first, last = body
    tokens = evidence.files[file].tokens if file in evidence.files else []
    for here, after in zip(tokens, tokens[1:]):
        if first <= here.line <= last and wanted(here, after):
            return [Hint(LineRange(file, here.line, here.line), kind)]
    return []


def callee(tokens, at):
    """The name of the function whose call's arguments hold tokens[at]."""
    depth = 0
    for index in range(at - 1, max(-1, at - 40), -1):
        text = tokens[index].text
        if text == ")":
            depth += 1
        elif text == "(":
            if depth == 0:
                before = tokens[index - 1] if index > 0 else None
                return before.text if before is not None and is_word(before) else None
            depth -= 1
        elif text in (";", "{", "}"):
            return None
    return None


def body_lines(name, evidence):
    """(file, first line, last line) of the student's function `name`, as
    the build's table of functions has it; None for a library's."""
    lines = [line for line, function in evidence.functions.items()
             if base_name(function) == name]
    if not lines:
        return None
    file = lines[0].file
    numbers = [line.number for line in lines if line.file == file]
    return file, min(numbers), max(numbers)


def base_name(function):
    """The name of a function as the table shows it: stack::pop(int) -> pop."""
    return function.split("(", 1)[0].rsplit("::", 1)[-1].strip()


def is_word(token):
    return not token.literal and (token.text[:1].isalpha() or token.text[:1] == "_")


PRINT_CALLS = {"printf", "fprintf", "puts", "fputs", "putchar", "putc", "fputc", "fwrite",
               "write", "cout", "cerr"}


def is_print(token, after):
    return is_word(token) and token.text in PRINT_CALLS and after is not None


def with_read_after(token, line, evidence, kind, read_first=False):
    """The literal's line, and the read that follows it: one Hint when they
    are close, two when not (the read first when `read_first`); then, when
    the read is a call of the student's own reading function, the line in
    it that reads."""
    source = evidence.files[token.file]
    read = read_after(token, line, source)
    if read is None:
        return [Hint(LineRange(token.file, line, line), kind)]
    inside = called_read(read, source, evidence)
    if 0 <= read.line - line < MOST_LINES_A_PLACE:
        return [Hint(LineRange(token.file, line, read.line), HintKind.READ)] + inside
    both = [Hint(LineRange(token.file, line, line), kind),
            Hint(LineRange(token.file, read.line, read.line), HintKind.READ)]
    return (both[::-1] if read_first else both) + inside


def called_read(read, source, evidence):
    """The line that reads in the student's own function that `read` calls."""
    if read.text in READ_CALLS:
        return []
    return first_call_in(read.text, evidence,
                         lambda here, after: here.text in READ_CALLS and is_read(here, after))


def read_after(token, line, source):
    """The token of the first read of the input after the literal, within
    READ_WITHIN lines of `line`, or None."""
    following = source.tokens[source.tokens.index(token) + 1:]
    for here, after in zip(following, following[1:] + [None]):
        if here.line > line + READ_WITHIN:
            return None
        if is_read(here, after):
            return here
    return None


def is_read(token, after):
    if not is_word(token):
        return False
    if token.text == "cin":
        return after is not None and after.text == ">>"
    called = after is not None and after.text == "("
    return called and (token.text in READ_CALLS or bool(READ_NAME.search(token.text)))


def parting_ranges(hints, evidence):
    """Where the outputs part. When both go on: the literal that printed
    the version's first character of its own, and the one that printed the
    last character both printed (a blank or a line break left out at the
    end of a literal parts them at the start of the next); nothing when a
    conversion printed that character (a number: the lines that made it
    tell more); then the read after the last text both printed. When one
    output ends there: that read first (the version stopped, or went on,
    after it), then the literal."""
    text = hints.before + hints.yours
    start = len(hints.before)
    tokens = literals_of(evidence.files)
    if not hints.yours or not hints.ours:
        last = printed_by(text, start - 1, tokens)
        if last is None or not last.fixed:
            return []
        return with_read_after(last.token, max(last.lines), evidence, HintKind.LITERAL,
                               read_first=True)
    own = printed_by(text, start, tokens)
    if own is not None and not own.fixed:
        return []
    found = [own] if own else []
    prior = printed_by(text, start - 1, tokens)
    if prior is not None and prior.fixed and (own is None or prior.token is not own.token):
        found.append(prior)
    ranges = [Hint(LineRange(item.token.file, min(item.lines), max(item.lines)), HintKind.LITERAL)
              for item in found]
    before = prior if prior is not None and (own is None or prior.token is not own.token) \
        else printed_by(text, own.start - 1, tokens) if own else None
    # After a bad answer the read that took it comes first; where both
    # outputs go on, the read after them is as likely as any other line.
    if hints.group == "bad-input" and before is not None and before.fixed:
        source = evidence.files[before.token.file]
        read = read_after(before.token, max(before.lines), source)
        if read is not None:
            reads = [Hint(LineRange(before.token.file, read.line, read.line), HintKind.READ)]
            reads += called_read(read, source, evidence)
            ranges = reads + ranges
    return ranges


@dataclasses.dataclass(frozen=True)
class Printing:
    """A literal that printed a character of the output: in a piece printed
    as it stands (`fixed`) or by a conversion; `lines` are the source lines
    of that character and of the one before it, within the same piece;
    `start` is where in the output the literal's text begins."""
    token: Token
    start: int
    length: int
    fixed: bool
    lines: tuple


def printed_by(text, at, tokens):
    """The likeliest literal to have printed text[at]: of those whose whole
    text appears over it, the longest (a version prints its own literals
    whole, and a short one can be anywhere)."""
    if not 0 <= at < len(text):
        return None
    best = None
    for token in tokens:
        for printing in printings(token, text, at):
            if printing.length >= min(SHORTEST_MATCH, len(token.literal.text)) and \
                    (best is None or printing.length > best.length):
                best = printing
    return best


_patterns = {}  # Literal -> its pattern


def printings(token, text, at):
    """Each way the literal's text appears in `text` over the character `at`."""
    literal = token.literal
    if not literal.text:
        return
    if literal not in _patterns:
        _patterns[literal] = pattern_of(literal)
    pattern, pieces = _patterns[literal], pieces_of(literal)
    # Far enough back for the literal to reach `at`, whatever its conversions print.
    search_at = max(0, at - 2 * len(literal.text) - 64)
    while (match := pattern.search(text, search_at)) and match.start() <= at:
        search_at = match.start() + 1
        if match.end() <= at:
            continue
        for index, piece in enumerate(pieces):
            begin, end = match.span(f"p{index}")
            if begin <= at < end:
                offset = piece.start + (at - begin if piece.fixed else 0)
                lines = {literal.lines[offset]}
                if piece.fixed and at > begin:
                    lines.add(literal.lines[offset - 1])
                yield Printing(token, match.start(), match.end() - match.start(), piece.fixed,
                               tuple(sorted(lines)))
                break


def ending_ranges(evidence):
    """The lines that end main (return, exit) that the failing runs ran,
    the last first: main's own end."""
    failed = evidence.failed
    ran = frozenset().union(*(spectrum.lines for spectrum in failed)) if failed else None
    found = []
    for source in evidence.files.values():
        for token, after in zip(source.tokens, source.tokens[1:]):
            ends = token.text == "exit" and after.text == "(" or token.text == "return"
            line = Line(source.path, token.line)
            if ends and base_name(function_at(evidence.functions, line)) == "main" \
                    and (ran is None or line in ran):
                found.append(Hint(LineRange(source.path, token.line, token.line), HintKind.ENDING))
    return found[::-1]


# ---- the score of each line

def line_scores(failed, passed):
    """Line -> its score, for the lines of at least one failed run."""
    failed_counts, passed_counts = {}, {}
    for spectrum in failed:
        for line in spectrum.lines:
            failed_counts[line] = failed_counts.get(line, 0) + 1
    for spectrum in passed:
        for line in spectrum.lines:
            if line in failed_counts:
                passed_counts[line] = passed_counts.get(line, 0) + 1
    return {line: ochiai(count, passed_counts.get(line, 0), len(failed))
            for line, count in failed_counts.items()}


@dataclasses.dataclass(frozen=True)
class Scored:
    """A range of lines of one score."""
    lines: LineRange
    score: float


def scored_ranges(scores, functions):
    """The Scored ranges, the highest score first: lines next to each other
    (no line that can run between them) with one score are one range, of
    MOST_LINES_A_PLACE lines at most; ties stay in the order of the source."""
    ranges = []
    for file in sorted({line.file for line in scores}):
        numbers = sorted({known.number for known in functions if known.file == file}
                         | {line.number for line in scores if line.file == file})
        run, score_of_run = [], 0.0
        for number in numbers:
            score = scores.get(Line(file, number), 0.0)
            if run and (not math.isclose(score, score_of_run) or len(run) == MOST_LINES_A_PLACE):
                ranges.append(Scored(LineRange(file, run[0], run[-1]), score_of_run))
                run = []
            if score > 0:
                run.append(number)
                score_of_run = score
        if run:
            ranges.append(Scored(LineRange(file, run[0], run[-1]), score_of_run))
    return sorted(ranges, key=lambda scored: -scored.score)

"""A version built again for coverage, to find places in its source: the
build, the tools it needs, and what its runs leave, read back.

  - toolchain(): the coverage tool that reads what the compiler builds
    (gcov for GCC, `llvm-cov gcov` for Clang) and the one that turns an
    address into file:line:function (addr2line, llvm-symbolizer), found
    beside the compiler; NoCoverageBuild says in one line what is missing.
  - instrument(): a build of the version beside the one that runs, with
    the same compiler and --coverage -O0 -g, and places_signals.c linked
    in (a run ended by a signal still leaves its counts, and says where it
    was): an Instrumented, or a NoCoverageBuild.
  - Instrumented.environment(), .spectra(): each run writes its counts
    into a folder of its own (GCOV_PREFIX); the Spectrum of a run
    (spectra.py) is the set of the student's lines that ran, with where it
    was when a signal came (a Stop), or the trouble with what it left. A
    run killed by SIGKILL leaves no counts: SIGKILL cannot be caught, so a
    run to be read is stopped with SIGTERM. The tools' texts are parsed
    by coverage_parsing.py.

Nothing of the instrumented build is written outside the folder given to
instrument(), nor any count outside a run's folder: the coverage tool
runs with --stdout, and the signal handler turns core files off. What a
run left is the run's to make anything: it is read without following a
link nor waiting on a FIFO, a bounded number of bytes (leftovers.py), and
what is not as the build writes it (a link, a FIFO, nonsense) is the
Spectrum's `trouble`, not an error. Each tool run on the student's files
(the compiler, the coverage tool, the symbolizer) runs bounded as
compiling.run() bounds it (its input /dev/null, a wall time, its words
kept to a bound), and with the limits of a compile and in a sandbox when
instrument() is given a compiling.Confinement.
"""
import dataclasses
import enum
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import tempfile

from . import compiling
from . import coverage_parsing
from . import versions
from . import leftovers
from . import processes
from .spectra import Spectrum, Stop

SIGNALS_SOURCE = pathlib.Path(__file__).resolve().parent / "places_signals.c"
BACKTRACE_VARIABLE = "STACK_PLACES_BACKTRACE"  # read by places_signals.c
BACKTRACE_FILE = "backtrace"
BUILD_SECONDS = compiling.WALL_SECONDS
TOOL_SECONDS = 60
TOOL_OUTPUT_BYTES = 32 << 20  # of the coverage tool's text: a student's few files take some KiB
COUNTS_BYTES = 4 << 20        # of a counts file: a student's program's take some KiB
BACKTRACE_BYTES = 16 << 10    # places_signals.c writes 65 lines of 30 bytes at most
COUNTS_MAGIC = (b"adcg", b"gcda")  # GCC's and Clang's counts begin so (in either byte order)
NOT_OURS = "is not what the build writes"


@dataclasses.dataclass(frozen=True)
class NoCoverageBuild:
    """Why a version cannot be built for places, in one line."""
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

_toolchains = {}  # the compiler's command -> its Toolchain or NoCoverageBuild


def toolchain(compiler_argv):
    """The Toolchain of the compiler, or NoCoverageBuild naming what is
    missing; found once for each compiler."""
    key = tuple(compiler_argv)
    if key not in _toolchains:
        _toolchains[key] = find_toolchain(key)
    return _toolchains[key]


def tool_output(command):
    """What the command prints, or None when it cannot be run. Started as
    every child of the checker is, so that no sweep of orphans takes it for one."""
    try:
        done = processes.run(command, timeout=TOOL_SECONDS, stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, errors="replace")
    except (OSError, subprocess.SubprocessError):
        return None
    return done.stdout + done.stderr if done.returncode == 0 else None


def find_toolchain(compiler):
    about = tool_output([*compiler, "--version"])
    if about is None:
        return NoCoverageBuild(f"places need the compiler, and {shlex.join(compiler)} "
                               "cannot be run")
    family = Family.CLANG if "clang" in about.lower() else Family.GCC
    major = (tool_output([*compiler, "-dumpversion"]) or "").strip().split(".")[0]
    beside = compiler_folder(compiler[0])
    if family is Family.GCC:
        coverage = first_tool([gcc_tool_name(compiler[0], "gcov"), f"gcov-{major}", "gcov"],
                              beside, major, ["--version"])
        if coverage is None:
            return NoCoverageBuild(f"places need gcov, GCC's coverage tool (for {compiler[0]} "
                                   f"{major}), and there is none")
        coverage = (coverage,)
    else:
        tool = first_tool([f"llvm-cov-{major}", "llvm-cov"], beside, major, ["--version"])
        if tool is None:
            return NoCoverageBuild(f"places need llvm-cov (llvm-cov-{major}), Clang's "
                                   "coverage tool, and there is none")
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
    confinement: object = None  # a compiling.Confinement: see instrument()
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
        text = coverage_text(self.tools, files, self.folder, self.confinement, readable=[copies],
                             apart=True)
        if text is None:
            return {}, "counts that the coverage tool could not read"
        lines = {}
        for section in coverage_parsing.source_sections(text, self.folder):
            number = folders.get(pathlib.Path(section.data).parent)
            if section.path in self.own_files and number is not None:
                lines.setdefault(number, set()).update(coverage_parsing.ran_lines(section))
        return lines, ""

    def stop_of(self, backtrace):
        """The Stop that places_signals.c wrote in a run's backtrace (None
        when there is none), and why it cannot be read ("" when it can)."""
        if not backtrace:
            return None, ""
        try:
            record = coverage_parsing.parse_backtrace(backtrace)
        except coverage_parsing.Nonsense as nonsense:
            return None, f"its backtrace, which {NOT_OURS} ({nonsense})"
        if record is None:
            return None, ""
        unknown = [address for address in record.addresses if address not in self.symbols]
        if unknown:  # one call for all of them; each address once for every run
            self.symbols.update(symbolize(self.tools, self.program, unknown, self.own_files,
                                          self.confinement))
        frames = [self.symbols[address] for address in record.addresses
                  if self.symbols.get(address) is not None]
        return Stop(record.signal, tuple(dict.fromkeys(frames))), ""


@dataclasses.dataclass(frozen=True)
class RunLeft:
    """What a run of the build left: its counts (Object -> their bytes),
    its backtrace's bytes (None when it wrote none), or the trouble: why
    what it left is not read."""
    counts: dict = dataclasses.field(default_factory=dict)
    backtrace: object = None
    trouble: str = ""


def instrument(sources, compiler_argv, libraries, folder, confinement=None):
    """Builds the version from `sources` for coverage in `folder`, with the
    compiler `compiler_argv` and the `libraries` after the objects (-lm);
    returns an Instrumented, or NoCoverageBuild. `confinement`, when given,
    is the compiling.Confinement of every tool on the student's files: its
    limits, and its sandbox, which sees `folder` (its working folder, the
    one it may write), the sources and what the Confinement names."""
    sources = [pathlib.Path(source).resolve() for source in sources]
    if not sources:
        return NoCoverageBuild("places need the source: this version is a program, "
                               "not C or C++ sources")
    tools = toolchain(compiler_argv)
    if isinstance(tools, NoCoverageBuild):
        return tools
    folder = pathlib.Path(folder).resolve()
    objects_folder = folder / "objects"
    objects_folder.mkdir(parents=True, exist_ok=True)
    includes = sorted({f"-I{source.parent}" for source in sources})
    objects = []
    # The compiler's words go to the student: our folders taken out of them.
    ours = {str(folder): "", os.path.commonpath([str(source.parent) for source in sources]): ""}
    for index, source in enumerate(sources):
        item = Object(objects_folder / f"{index}-{source.stem}.gcno")
        failure = compile_one(tools, ["--coverage", "-O0", "-g", *includes, "-c", str(source),
                                      "-o", str(item.notes.with_suffix(".o"))], folder, confinement)
        if failure:
            return build_failure(tools, compiling.shown(failure, ours), [*includes, str(source)],
                                 folder, confinement)
        objects.append(item)
    handler = objects_folder / "places_signals.o"
    failure = compile_one(tools, ["-O0", "-g", "-x", "c", "-c", str(SIGNALS_SOURCE), "-x", "none",
                                  "-o", str(handler)], folder, confinement)
    if failure:
        return NoCoverageBuild(f"{tools.compiler[0]} cannot build places_signals.c: {failure}")
    program = folder / "instrumented"
    failure = compile_one(tools, ["--coverage", *(str(o.notes.with_suffix(".o")) for o in objects),
                                  str(handler), "-o", str(program), *libraries],
                          folder, confinement)
    if failure:
        return NoCoverageBuild(f"{tools.compiler[0]} cannot link with --coverage: "
                               f"{compiling.shown(failure, ours)}")
    own = own_files_of(sources)
    return Instrumented(program, folder, tuple(objects), tools, own,
                        line_table(tools, objects, folder, own, confinement), confinement)


def build_failure(tools, failure, arguments, folder, confinement):
    """NoCoverageBuild for a source that did not compile for coverage: the
    compiler's lack when the source compiles without --coverage."""
    if not compile_one(tools, ["-fsyntax-only", *arguments], folder, confinement):
        return NoCoverageBuild(f"{tools.compiler[0]} cannot build with --coverage: {failure}")
    return NoCoverageBuild(f"the build for places failed: {failure}")


def compile_one(tools, arguments, folder, confinement):
    """Runs the compiler in `folder` (Clang names a source in its notes
    relative to the folder it ran in); returns its first error, "" when it
    succeeded."""
    try:
        said = run_tool([*tools.compiler, *arguments], folder, confinement, BUILD_SECONDS)
    except OSError as error:
        return f"{tools.compiler[0]}: {error.strerror or error}"
    return compiling.failure_words(said, seconds=BUILD_SECONDS)


def own_files_of(sources):
    """The student's files: the sources, and the headers of their folders."""
    folders = {source.parent for source in sources}
    own = {str(source) for source in sources}
    for folder in folders:
        own.update(str(path) for path in versions.headers_beside(folder))
    return frozenset(own)




# gcov merges the counts of all the files it is given: to keep runs apart
# it is given one a call, all the calls in one start of a shell.
EACH_FILE = 'tool="$1"; shift; for file do "$tool" -t "$file"; done'


def coverage_text(tools, counts_files, folder, confinement, options=(), readable=(),
                  apart=False):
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
        said = run_tool(command, folder, confinement, TOOL_SECONDS, readable)
    except OSError:
        return None
    return None if said.timed_out else said.output


def run_tool(command, folder, confinement, seconds, readable=()):
    """The tool's command run in `folder` as compiling.run_confined() runs
    it, its standard output kept up to TOOL_OUTPUT_BYTES; a compiling.Said."""
    return compiling.run_confined(command, folder, confinement, seconds,
                                  output_bytes=TOOL_OUTPUT_BYTES, readable=readable)


def line_table(tools, objects, folder, own_files, confinement):
    """The function of each line that can run (every such line a key),
    from the tool's report of the notes alone: no counts, nothing ran."""
    notes = [str(item.notes.with_suffix(".gcda")) for item in objects]
    text = coverage_text(tools, notes, folder, confinement, options=("-b", "-m")) or ""
    return coverage_parsing.line_functions(text, folder, own_files)


def symbolize(tools, program, addresses, own_files, confinement=None):
    """address -> Frame (or None, outside the student's files)."""
    if not tools.symbolizer:
        return {address: None for address in addresses}
    if tools.gnu_symbolizer:
        command = [*tools.symbolizer, "-e", str(program)]
    else:
        command = [*tools.symbolizer, f"--obj={program}"]
    command += [hex(address) for address in addresses]
    try:
        said = run_tool(command, program.parent, confinement, TOOL_SECONDS)
    except OSError:
        said = None
    output = said.output if said is not None and said.returncode == 0 and said.output else ""
    return coverage_parsing.symbolized_frames(output, addresses, own_files)

#!/usr/bin/env python3
"""Checks other versions of a program against the project's own, behaviour
by behaviour.

    python3 tools/compare.py PROGRAM [NAME=]VERSION... [--only GROUP...]
                             [--sessions N] [--seed S] [--timeout SECONDS]
                             [--json FILE] [--text-mode] [--points GROUP=N,...]
                             [--csv FILE] [--report-dir DIR] [--results FILE]
                             [--html FILE]

Runs each VERSION and the project's PROGRAM (stack-records, stack-integers
or stack-visible, as built by the release preset in build/release; built
first when it is missing) on the same sessions, in four groups:

  dialogue      well-formed sessions: every answer a number within an int
                (and, for stack-records, a word), the session ended with 0
  prompts       well-formed sessions with every answer on a line of its own,
                given as a user at a pipe gives them: each answer only once
                its prompt has come; judged on that alone
  bad-input     text for numbers, numbers out of range, signs alone,
                characters before a number, long words, blank and \\r\\n lines
  end-of-input  well-formed sessions cut short anywhere, empty input

Each group holds the dialogue cases that name it (tools/dialogues/PROGRAM/
NAME.group) and random sessions drawn from seed S. Standard output must be
the same to the byte, and so must the exit status; a session that has not
ended within the time limit, or ends by a signal, differs. In the prompts
group a session differs only when the version waits for an answer whose
prompt it has not shown. A session that differs is run again; when the
second run gives another result it is unstable.

A VERSION is a program, or a C or C++ source file or a folder of them,
which is compiled first ($CXX or c++, $CC or cc). NAME names it in the
report (alice=subs/alice/). For each version the report gives every
group's verdict, then the first difference of the first group that fails:
its kind (white-space, blank-lines, line-ends, letter-case, number, text,
missing-output, extra-output, prompt-held, spins, exit-status, crash,
cannot-run) with what to look at, the answer ours had just read where the
outputs part, the lines there, and the version's standard error; then the
smallest session found that the version differs on in the same way (steps
taken away, answers made simpler: tools/compare_shrink.py). A table of all
the versions ends it, and --json FILE writes all of it.
Exit status 0 when every version is the same in every group run, 1 when
any differs or could not be built or run, 2 when the check itself cannot
run.

A group passed (✓) gives its points, one unless --points says otherwise
(--points dialogue=3,bad-input=2); a version's score is in its row. The
grades go on to --csv FILE (a row a version, for a gradebook), --report-dir
DIR (each version's report and score in DIR/NAME.txt, to hand back),
--results FILE (one version's results.json, for an autograder) and --html
FILE (a page of the class).

On a terminal, a line on standard error shows how far the check has got,
and which version holds it up at its time limits. Ctrl-C (or SIGTERM, or
SIGHUP) stops every program it runs, removes its scratch folder in $TMPDIR
and ends it with 130 (143, 129); killed outright, its programs die with it,
and the next run removes the folder it left. It needs nothing of tests/:
this folder alone, given --reference; else the project's sources too, to
build our program.
"""
import argparse
import dataclasses
import json
import os
import pathlib
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback

ROOT = pathlib.Path(__file__).resolve().parent.parent
from checker import sessions  # the package beside this file
from checker import runs
from checker import grades
from checker import shrink as shrinking
from checker import processes
from checker.progress import Progress

DIFFERS = 1
CANNOT_RUN = 2
GROUPS = ("dialogue", "prompts", "bad-input", "end-of-input")
PROMPT_RANDOM = 20  # random well-formed sessions given at a peer's pace too
NAMES_SHOWN = 3     # differing sessions named in a group's line
INPUT_SHOWN = 400   # bytes of a session's input shown; the rest is cut
LINE_SHOWN = 100    # bytes of an output line shown
LINES_BEFORE = 2    # lines both outputs share, shown before the parting line
ANSWERS_BEFORE = 3  # answers named before the one ours had just read where the outputs part
ERROR_LINES = 5     # lines of a version's standard error shown
COMPILER_LINES = 10  # lines of the compiler's warnings shown
C_SOURCES = (".c",)
CXX_SOURCES = (".cpp", ".cc", ".cxx", ".C", ".c++")
REFERENCE_TIME = 4  # our program's runs get this many time limits: ours must not be the one late


class CannotCheck(Exception):
    """The check itself cannot run; the message says why."""


def parse_arguments():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program", choices=sessions.PROGRAMS, metavar="PROGRAM",
                        help="stack-records, stack-integers or stack-visible")
    parser.add_argument("versions", nargs="+", metavar="[NAME=]VERSION",
                        help="a version to check: a program, a C or C++ source file or a "
                             "folder of them; NAME= names it in the report")
    parser.add_argument("--only", nargs="+", choices=GROUPS, metavar="GROUP",
                        help="run these groups alone: " + ", ".join(GROUPS))
    parser.add_argument("--sessions", type=int, default=200, metavar="N",
                        help="random sessions after the dialogue cases, of all groups "
                             "(default 200)")
    parser.add_argument("--seed", type=int, default=1, metavar="S",
                        help="the seed of the random sessions (default 1): the same seed, "
                             "the same sessions")
    parser.add_argument("--timeout", type=float, default=5, metavar="SECONDS",
                        help="how long a session may take (default 5)")
    parser.add_argument("--json", type=pathlib.Path, metavar="FILE",
                        help="write everything the report says to FILE, as JSON")
    parser.add_argument("--text-mode", action="store_true",
                        help="read \\r\\n as \\n in the versions' outputs (a Windows program "
                             "under wine)")
    parser.add_argument("--reference", type=pathlib.Path, metavar="PATH",
                        help="the project's program to compare with (default: "
                             "build/release/PROGRAM/PROGRAM, built when it is missing)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count(), metavar="J",
                        help="sessions run at once, of all versions (default: one a core)")
    parser.add_argument("--points", default="", metavar="GROUP=N,...",
                        help="what a group is worth, given when it passes (default: 1 each)")
    parser.add_argument("--csv", type=pathlib.Path, metavar="FILE",
                        help="write a row a version to FILE, for a gradebook")
    parser.add_argument("--report-dir", type=pathlib.Path, metavar="DIR",
                        help="write each version's report and score to DIR/NAME.txt")
    parser.add_argument("--results", type=pathlib.Path, metavar="FILE",
                        help="write the one version's results to FILE in an autograder's "
                             "results.json form")
    parser.add_argument("--html", type=pathlib.Path, metavar="FILE",
                        help="write a page of the class to FILE")
    args = parser.parse_args()
    if args.sessions < 0 or args.timeout <= 0 or args.jobs < 1:
        parser.error("--sessions must be 0 or more, --timeout and --jobs more than 0")
    if args.results and len(args.versions) > 1:
        parser.error("--results is for one version: an autograder grades one at a time")
    try:
        args.points = grades.points_given(args.points, GROUPS) if args.points else \
            dict.fromkeys(GROUPS, 1)
    except ValueError as error:
        parser.error(str(error))
    args.groups = [group for group in GROUPS if not args.only or group in args.only]
    return args


# ---------------------------------------------------------------- versions

@dataclasses.dataclass
class Version:
    name: str
    given: str            # the path as given
    command: list = None  # what runs it, once it can be run
    problem: str = ""     # why it was not checked: missing, does not compile, cannot be run
    compiler: str = ""    # what the compiler said
    results: dict = dataclasses.field(default_factory=dict)  # group -> GroupResult


def named(argument):
    """(NAME, PATH) of NAME=PATH, or (PATH, PATH) of PATH."""
    name, equals, path = argument.partition("=")
    if equals and name and os.sep not in name:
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


def sources_of(path):
    """The C and C++ sources that make the version at `path`: the file
    itself, or a folder's (its own, else those of its subfolders)."""
    if path.is_file():
        return [path] if path.suffix in C_SOURCES + CXX_SOURCES else []
    found = sorted(p for p in path.iterdir() if p.suffix in C_SOURCES + CXX_SOURCES)
    return found or sorted(p for p in path.rglob("*") if p.suffix in C_SOURCES + CXX_SOURCES)


def compiler_for(sources):
    """The compiler CMake would find: $CXX or c++ for C++, $CC or cc for C."""
    if any(source.suffix in CXX_SOURCES for source in sources):
        return shlex.split(os.environ.get("CXX") or "c++"), []
    return shlex.split(os.environ.get("CC") or "cc"), ["-lm"]


def build(version, path, folder):
    """Compiles the sources at `path` into `folder`; sets the version's
    command, or its problem with the compiler's first error."""
    sources = sources_of(path)
    if not sources:
        version.problem = "no C or C++ sources in it"
        return
    compiler, libraries = compiler_for(sources)
    program = pathlib.Path(tempfile.mkdtemp(dir=folder)) / "version"
    folders = sorted({f"-I{source.parent}" for source in sources})
    command = [*compiler, "-O2", "-Wall", "-Wextra", *folders, "-o", str(program),
               *map(str, sources), *libraries]
    try:
        done = processes.run(command, capture_output=True, text=True, errors="replace",
                             timeout=300)
    except (OSError, subprocess.TimeoutExpired) as error:
        version.problem = f"cannot be compiled: {compiler[0]}: {error}"
        return
    version.compiler = done.stderr
    if done.returncode != 0:
        lines = done.stderr.splitlines()
        first = next((line for line in lines if "error" in line), lines[0] if lines else "")
        version.problem = f"does not compile: {first.strip() or f'exit status {done.returncode}'}"
        return
    version.command = [str(program)]


def prepare(argument, folder):
    name, given = named(argument)
    version = Version(name, given)
    path = pathlib.Path(given)
    if path.is_dir() or path.suffix in C_SOURCES + CXX_SOURCES:
        if not path.exists():
            version.problem = "missing: no such file or folder"
        else:
            build(version, path, folder)
        return version
    program = runnable(given)
    if program is None:
        version.problem = ("cannot be run: it is not executable" if path.is_file()
                           else "missing: no such program")
    else:
        version.command = [str(program)]
    return version


# ---------------------------------------------------------------- the sessions

@dataclasses.dataclass
class Check:
    """A session of a group as the versions run it, with what ours did."""
    group: str
    session: sessions.Session
    answers: list       # as compare_runs.run() takes them
    expected: bytes = b""
    status: int = 0
    read_at: list = None  # (our output's length, answer) where ours waited for each answer

    def prompts_only(self):
        return self.group == "prompts"


def reference_program(args):
    """The project's program, built with the release preset when it is
    missing; CannotCheck when it cannot be had."""
    path = args.reference or ROOT / "build" / "release" / args.program / args.program
    if not args.reference and not path.exists():
        print(f"{path.relative_to(ROOT)} is missing: building it with the release preset",
              file=sys.stderr, flush=True)
        for step in (["cmake", "--preset", "release"], ["cmake", "--build", "--preset", "release"]):
            # Stopped as Ctrl-C stops a build, not killed: make removes what it had half made.
            if processes.run(step, cwd=ROOT, stdout=sys.stderr,
                             stop_signal=signal.SIGTERM).returncode != 0:
                raise CannotCheck(f"{' '.join(step)} failed: no {args.program} to compare with")
    program = runnable(str(path))
    if program is None:
        raise CannotCheck(f"{path}: the reference is missing, or it cannot be run")
    return program


def all_checks(args, reference, pool, scratch, progress):
    """The sessions of every group run, each with our program's output;
    and the groups that cannot be run here, with why."""
    try:
        cases = sessions.dialogue_cases(args.program)
    except ValueError as error:
        raise CannotCheck(str(error)) from None
    drawn = sessions.random_sessions(args.program, args.sessions, args.seed)
    checks = [Check(s.group, s, runs.piped(s.given))
              for s in cases + drawn if s.group in args.groups]
    progress.phase("our program's sessions", len(checks))
    pool.run(checks, progress.counted(lambda check: run_ours(reference, check, args, scratch)))
    left_out = {}
    if "prompts" in args.groups:
        if runs.waits_can_be_learnt():
            well_formed = [s for s in cases if s.group == "dialogue"] + \
                [s for s in drawn if s.group == "dialogue"][:PROMPT_RANDOM]
            prompted = [Check("prompts", sessions.Session(
                s.name, sessions.one_answer_a_line(s.given), "prompts"), None)
                for s in well_formed]
            progress.phase("where our program waits", len(prompted))
            pool.run(prompted, progress.counted(
                lambda check: learn_ours(reference, check, args, scratch)))
            checks += prompted
        else:
            left_out["prompts"] = "this machine's /proc does not show where a program waits"
    order = {group: number for number, group in enumerate(GROUPS)}
    checks.sort(key=lambda check: order[check.group])  # stable: cases first in each group
    return checks, left_out


def run_ours(reference, check, args, scratch):
    """Our program on a piped session; it must end by itself, twice at most."""
    for _ in range(2):
        with tempfile.TemporaryDirectory(dir=scratch) as folder:
            ending = sessions.run([str(reference)], check.session.given,
                                  REFERENCE_TIME * args.timeout, folder, start=processes.start)
        if not ending.trouble and ending.status >= 0:
            check.expected, check.status = ending.output, ending.status
            return
    raise CannotCheck(f"our program, on {check.session.name}: {sessions.how_it_ended(ending)}")


def where_ours_read(versions, checks, reference, args, pool, scratch):
    """For each session shown as a first difference and piped in whole,
    where our program waited for each answer: the report names the answer
    ours had just read where the outputs part. Left unknown when /proc
    cannot tell, or ours printed otherwise when paced."""
    shown = {v.results[g].first[0] for v in versions if not v.problem
             for g in v.results if v.results[g].first}
    unknown = [checks[i] for i in sorted(shown) if checks[i].read_at is None]
    if not unknown or not runs.waits_can_be_learnt():
        return
    pool.run(unknown, lambda check: learn_where_ours_read(reference, check, args, scratch))


def learn_where_ours_read(reference, check, args, scratch):
    """Sets where our program waited for each answer of a piped session,
    when ours, given one answer at a time, prints as it did piped."""
    with tempfile.TemporaryDirectory(dir=scratch) as folder:
        try:
            answers, output, status = runs.learn_waits(
                [str(reference)], runs.answer_pieces(check.session.given),
                REFERENCE_TIME * args.timeout, folder)
        except runs.CannotLearn:
            return
    if (output, status) == (check.expected, check.status):
        check.read_at = answers


def learn_ours(reference, check, args, scratch):
    """Where our program waits for each line of the session."""
    for attempt in range(2):
        with tempfile.TemporaryDirectory(dir=scratch) as folder:
            try:
                check.answers, check.expected, check.status = runs.learn_waits(
                    [str(reference)], check.session.given.splitlines(keepends=True),
                    REFERENCE_TIME * args.timeout, folder)
                check.read_at = check.answers
                return
            except runs.CannotLearn as error:
                if attempt == 1:
                    raise CannotCheck(f"{check.session.name}: {error}") from None


# ---------------------------------------------------------------- running

class Pool:
    """Jobs run on a fixed number of threads; the first failure of a job is
    raised again once all have stopped."""

    def __init__(self, jobs):
        self.jobs = jobs

    def run(self, items, work):
        items = iter(items)
        lock = threading.Lock()
        failures = []

        def worker():
            while True:
                with lock:
                    item = next(items, None) if not failures else None
                if item is None:
                    return
                try:
                    work(item)
                except BaseException as error:  # noqa: B036  (raised again below)
                    with lock:
                        failures.append(error)
        threads = [threading.Thread(target=worker) for _ in range(self.jobs)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        if failures:
            raise failures[0]


@dataclasses.dataclass
class GroupResult:
    sessions: int = 0
    same: int = 0
    differing: list = dataclasses.field(default_factory=list)  # indices of the checks
    unstable: list = dataclasses.field(default_factory=list)
    first: tuple = None     # (index, outcome, second outcome) of the first that differs
    seconds_at_limit: float = 0.0
    shrunk: object = None   # a Smaller: the first difference made smaller


def run_versions(versions, checks, args, pool, scratch, progress):
    """Every session of every version that can be run, all at once."""
    lock = threading.Lock()
    local = threading.local()
    checked = [v for v in versions if not v.problem]
    for version in checked:
        for check in checks:
            version.results.setdefault(check.group, GroupResult()).sessions += 1
    progress.start_runs(checked, len(checks), len(versions) - len(checked))

    def run_one(item):
        """Runs a session of a version; returns the seconds it spent at the time limit."""
        index, version = item
        if version.problem:
            return 0
        if not hasattr(local, "folder"):
            local.folder = tempfile.mkdtemp(dir=scratch)
        check = checks[index]
        prompts_only = check.prompts_only()
        first = runs.run(version.command, check.answers, check.expected, args.timeout,
                         local.folder, args.text_mode, prompts_only)
        second = None
        if first.differs(check.status, prompts_only):
            if first.ending is runs.Ending.NOT_STARTED:
                version.problem = f"cannot be run: could not be started: {first.why}"
                return 0
            longer = 2 if first.seconds_at_limit else 1  # a busy machine gets a second chance
            second = runs.run(version.command, check.answers, check.expected,
                              longer * args.timeout, local.folder, args.text_mode, prompts_only)
        with lock:
            record(version.results[check.group], index, prompts_only, first, second)
        return first.seconds_at_limit + (second.seconds_at_limit if second else 0)

    pool.run(((i, v) for i in range(len(checks)) for v in checked),
             lambda item: progress.ran(item[1], run_one(item)))
    for version in checked:
        for result in version.results.values():
            result.differing.sort()
            result.unstable.sort()


def record(result, index, prompts_only, first, second):
    result.seconds_at_limit += first.seconds_at_limit + (second.seconds_at_limit if second else 0)
    if second is None:
        result.same += 1
        return
    same_again = second.key(prompts_only) == first.key(prompts_only)
    (result.differing if same_again else result.unstable).append(index)
    if result.first is None or index < result.first[0]:
        result.first = (index, first, second)


# ---------------------------------------------------------------- shrinking

@dataclasses.dataclass
class Smaller:
    """A group's first session made smaller: the session it began with, what
    the search found (compare_shrink.Shrunk), and the smallest session that
    still differs so with its run (None when not even the first did)."""
    origin: Check
    found: object
    check: Check = None
    outcome: object = None

    def is_smaller(self):
        """Whether the search found a session smaller than its origin."""
        return (self.found.confirmed and self.check is not None
                and self.found.given != self.origin.session.given)


def shrink_failures(versions, checks, args, reference, pool, scratch, progress):
    """For each group that a version fails, the first session it differs on
    (on both runs) shrunk to the smallest that it still differs on in the
    same way, within the bounds of tools/compare_shrink.py."""
    failing = [(version, group) for version in versions if not version.problem
               for group, result in version.results.items() if result.differing]
    progress.phase("first differences made smaller", len(failing))
    pool.run(failing, progress.counted(
        lambda item: shrink_group(*item, checks, args, reference, scratch)))


def shrink_group(version, group, checks, args, reference, scratch):
    result = version.results[group]
    check = checks[result.differing[0]]
    folder = tempfile.mkdtemp(dir=scratch)
    kind = None   # the kind of the session's own run, asked about first: the one to keep
    last = None   # the last candidate the version differed on so, with its run

    def still_differs(given, seconds_left):
        nonlocal kind, last
        candidate = Check(group, sessions.Session(f"{check.session.name}, made smaller", given,
                                                  check.session.group), runs.piped(given))
        try:
            if group == "prompts":
                learn_ours(reference, candidate, args, scratch)
            else:
                run_ours(reference, candidate, args, scratch)
        except CannotCheck:
            return False, 0.0  # ours cannot be run on it: not a session to show
        limit = min(args.timeout, seconds_left)
        started = time.monotonic()
        outcome = runs.run(version.command, candidate.answers, candidate.expected, limit,
                           folder, args.text_mode, candidate.prompts_only())
        seconds = time.monotonic() - started
        cut_by_bounds = outcome.seconds_at_limit and limit < args.timeout
        if cut_by_bounds or not outcome.differs(candidate.status, candidate.prompts_only()):
            return False, seconds
        this_kind = difference_kind(candidate, outcome)[0]
        if kind is not None and this_kind != kind:
            return False, seconds
        kind = this_kind
        last = (candidate, outcome)
        return True, seconds

    found = shrinking.shrink(check.session.given, group, sessions.MENUS[args.program],
                             still_differs)
    if last and last[0].read_at is None and runs.waits_can_be_learnt():
        learn_where_ours_read(reference, last[0], args, scratch)
    result.shrunk = Smaller(check, found, *(last or ()))


def shrunk_report(shrunk):
    """The lines that show the shrunk session, and its record for --json."""
    found, name = shrunk.found, shrunk.origin.session.name
    spent = f"in {plural(found.runs, 'run')} and {found.seconds:.2f} s of yours"
    if found.bounded:
        spent += ", where the bounds stopped the search"
    if not found.confirmed:
        lines = [f"{name}, run again, did not differ in the same way: it is not made smaller"]
    elif not shrunk.is_smaller():
        lines = [f"no smaller session than {name} differs so, {spent}"]
    else:
        lines = [f"the smallest session found that differs so: {plural(found.steps, 'step')}, "
                 f"made from {name} {spent}:"]
        lines += ["  " + line for line in [f"input: {shown_input(found.given)}",
                                           *run_lines(shrunk.check, shrunk.outcome)]]
    record = {"from": name, "input": shown_input(found.given), "steps": found.steps,
              "runs": found.runs, "seconds": found.seconds, "bounded": found.bounded,
              "report": lines}
    return lines, record


def plural(count, noun):
    return f"{count} {noun}{'' if count == 1 else 's'}"


# ---------------------------------------------------------------- the report

def escaped(data):
    """Bytes as a quoted Python literal: blanks at the end, \\r, NUL and
    the other invisible characters show."""
    return repr(bytes(data))[1:]


def shown_input(given):
    if len(given) <= INPUT_SHOWN:
        return escaped(given)
    return f"{escaped(given[:INPUT_SHOWN])}... (cut; {len(given):,} bytes in all)"


def shown_line(line, column):
    """An output line, cut to LINE_SHOWN bytes around `column` when long."""
    if len(line) <= LINE_SHOWN:
        return escaped(line)
    start = max(0, min(column - LINE_SHOWN // 2, len(line) - LINE_SHOWN))
    before = "..." if start > 0 else ""
    after = "..." if start + LINE_SHOWN < len(line) else ""
    return before + escaped(line[start:start + LINE_SHOWN]) + after


def end_mark(outcome):
    if outcome.ending is runs.Ending.HELD:
        return "(nothing more: it waits for an answer)"
    if outcome.ending is runs.Ending.TIME:
        return "(nothing more within the time limit)"
    return "(the end of the output)"


def parting_place(outcome, reference):
    """Where the version's output parts from ours: the parting line's start
    and the count of lines before it, the column, the lines both printed
    shown before it, and our lines from it."""
    at = outcome.parted
    line_start = reference.rfind(b"\n", 0, at) + 1
    number = reference.count(b"\n", 0, line_start)
    both = reference[:line_start].splitlines(keepends=True)[-LINES_BEFORE:]
    ours = reference[line_start:].splitlines(keepends=True)[:runs.LINES_AFTER]
    return line_start, number, at - line_start, both, ours


def parting(outcome, reference):
    """The lines around the first byte where the version's output parts
    from ours, marked."""
    at = outcome.parted
    line_start, number, column, both, ours = parting_place(outcome, reference)
    width = len(str(number + runs.LINES_AFTER))
    shown = [f"the outputs part at line {number + 1}, column {column + 1} (byte {at}):"]
    for i, line in enumerate(both):
        shown.append(f"  {'both':<10}{number - len(both) + i + 1:>{width}} | {escaped(line)}")
    for who, rest, mark in (("yours", outcome.tail.splitlines(keepends=True), end_mark(outcome)),
                            ("reference", ours, "(the end of the output)")):
        for i, line in enumerate(rest):
            shown.append(f"  {who:<10}{number + i + 1:>{width}} | "
                         f"{shown_line(line, column if i == 0 else 0)}")
        if len(rest) < runs.LINES_AFTER:
            shown.append(f"  {who:<10}{'':>{width}} | {mark}")
    return shown


def unquoted(data):
    """Bytes as escaped() shows them, without the quotes."""
    return escaped(data)[1:-1]


def parting_record(outcome, reference):
    """Where the outputs part, for --json and the page of the class: the
    lines both printed before it, the start of the parting line both
    printed, and from there each output's lines; all escaped, and the
    mark of where a run's output ended, when it is shown."""
    line_start, number, column, both, ours = parting_place(outcome, reference)
    yours = outcome.tail.splitlines(keepends=True)
    shared = reference[line_start:outcome.parted]
    shared = b"..." + shared[-LINE_SHOWN // 2:] if len(shared) > LINE_SHOWN // 2 else shared

    def from_parting(lines):
        rest = [lines[0][column:]] + lines[1:] if lines else []
        return [unquoted(line[:LINE_SHOWN]) + ("..." if len(line) > LINE_SHOWN else "")
                for line in rest]
    return {"line": number + 1, "column": column + 1, "byte": outcome.parted,
            "before": [[number - len(both) + i + 1, unquoted(line)] for i, line in enumerate(both)],
            "shared": unquoted(shared),
            "yours": from_parting(yours),
            "yours_end": end_mark(outcome) if len(yours) < runs.LINES_AFTER else None,
            "reference": from_parting(ours),
            "reference_end": "(the end of the output)" if len(ours) < runs.LINES_AFTER else None}


STOPPED_WORDS = {  # how a run stopped by the checker ended, in words
    runs.Ending.PARTED: "stopped once its output had parted from ours",
    runs.Ending.PAST_END: "stopped once it had printed past the end of ours",
    runs.Ending.HELD: "stopped: it waited for an answer before its prompt had arrived",
    runs.Ending.ANSWERED: "stopped once every answer had gone in",
}


def ended(outcome):
    """How a run ended, in words."""
    if outcome.ending is runs.Ending.ENDED:
        return sessions.how_it_ended(sessions.Ending(outcome.status, b"", b""))
    if outcome.ending is runs.Ending.TIME:
        return f"did not end within {outcome.seconds_at_limit:g} s (stopped)"
    if outcome.ending is runs.Ending.NOT_STARTED:
        return f"could not be started: {outcome.why}"
    return STOPPED_WORDS[outcome.ending]


# ---------------------------------------------------------------- the kind of a difference

# What each prompt of ours asks for, known by its end.
ASKED_FOR = ((b"gia eksodo):", "the choice"), (b"Dwse enan ari8mo: ", "the number"),
             (b"int:", "the element's integer"), (b"chars:", "the element's word"))
NUMBER = re.compile(rb"[-+]?\d+")


def asked_for(prompt, number):
    return next((what for end, what in ASKED_FOR if prompt.endswith(end)), f"answer {number}")


def ours_next(expected, at):
    """The text that ours prints next from byte `at`, its empty lines left
    out; "" when it prints nothing more."""
    rest = expected[at:].lstrip(b"\n")
    return quoted(rest.split(b"\n")[0]) if rest else ""


def quoted(line):
    """A line as the kind's line shows it: its line end left out, cut when long."""
    if line in (b"\n", b"\r\n"):
        return "an empty line"
    return shown_line(line.removesuffix(b"\n"), 0) if line else "nothing"


def difference_kind(check, outcome):
    """The kind of the difference a run shows, and a line of plain words
    that says what to look at."""
    ending = outcome.ending
    if ending is runs.Ending.HELD:
        return held_kind(check, outcome)
    if ending is runs.Ending.NOT_STARTED:
        return "cannot-run", f"cannot-run: yours could not be started ({outcome.why})"
    went_on = printed_past_parting(check, outcome)
    if outcome.spun() and not went_on:
        return "spins", spin_line(check, outcome)
    if ending is runs.Ending.ENDED and outcome.status < 0:
        name = signal.Signals(-outcome.status).name
        return "crash", (f"crash: yours was ended by signal {name}: look at "
                         f"{CRASH_CAUSES.get(name, 'what it did last')}")
    if outcome.parted is None:
        return "exit-status", (f"exit-status: the output is the same; yours: {ended(outcome)}, "
                               f"ours: exit status {check.status}")
    return output_kind(check, outcome, went_on)


CRASH_CAUSES = {"SIGSEGV": "the memory it reaches (an array's bounds, a null pointer)",
                "SIGBUS": "the memory it reaches (an array's bounds, a null pointer)",
                "SIGABRT": "the assertion it reports, or a heap it has spoilt",
                "SIGFPE": "its divisions (by zero, or of INT_MIN by -1)"}


def printed_past_parting(check, outcome):
    """Whether the version printed anything past the byte where it parts
    from ours (else its output stops there)."""
    if outcome.parted is None:
        return False
    line_start = check.expected.rfind(b"\n", 0, outcome.parted) + 1
    return len(outcome.tail) > outcome.parted - line_start


def spin_line(check, outcome):
    after = outcome.seconds_after_input
    ran = f"{after:.0f} s after the input had ended" if after is not None \
        else f"{outcome.seconds_at_limit:g} s"
    goes_on = ours_next(check.expected, outcome.parted) if outcome.parted is not None else ""
    there = f"ours goes on with {goes_on}" if goes_on else "ours ends there"
    return f"spins: yours ran for {ran}, busy on the processor and printing nothing; {there}"


def held_kind(check, outcome):
    """A prompt held: which answer waited, and the part of its prompt that
    had not arrived (all of it, unless the version had shown its start)."""
    number = outcome.held + 1
    waited_at, answer = check.answers[outcome.held]
    prompt = runs.prompts_of(check.answers, check.expected)[outcome.held]
    shown_up_to = outcome.parted if outcome.parted is not None else waited_at
    missing = check.expected[max(waited_at - len(prompt), shown_up_to):waited_at] or prompt
    return "prompt-held", (f"prompt-held: yours waited for {asked_for(prompt, number)} with "
                           f"\"{missing.decode(errors='replace')}\" not shown (answer {number}, "
                           f"{escaped(answer.strip())}): write standard output out before "
                           f"reading (fflush(stdout))")


def output_kind(check, outcome, yours_went_on):
    """The kind of a difference in the output itself."""
    at, expected = outcome.parted, check.expected
    line_start = expected.rfind(b"\n", 0, at) + 1
    number = expected.count(b"\n", 0, line_start) + 1
    ours_lines = expected[line_start:].splitlines(keepends=True)[:runs.LINES_AFTER]
    yours_lines = outcome.tail.splitlines(keepends=True)
    if at == len(expected):
        extra = outcome.tail[at - line_start:].split(b"\n")[0] or b"\n"
        return "extra-output", (f"extra-output: yours goes on where ours has ended (line "
                                f"{number}, column {at - line_start + 1}), with {quoted(extra)}")
    if not yours_went_on:
        return "missing-output", (f"missing-output: yours prints nothing more from line {number}, "
                                  f"column {at - line_start + 1} ({ended(outcome)}), where ours "
                                  f"goes on with {ours_next(expected, at)}"
                                  f"{sent_to_errors(check, outcome)}")
    ours, yours = ours_lines[0], yours_lines[0]
    if yours.replace(b"\r\n", b"\n") == ours:
        return "line-ends", (f"line-ends: line {number} of yours ends with \\r\\n, ours with \\n "
                             f"(a file written in text mode on Windows, or '\\r' printed)")
    if ours.translate(None, b" \t") == yours.translate(None, b" \t"):
        return "white-space", f"white-space: {white_space(number, ours, yours)}"
    if ours.lower() == yours.lower():
        return "letter-case", (f"letter-case: line {number} of yours is {quoted(yours)}, "
                               f"ours {quoted(ours)}: the letters' case differs")
    if NUMBER.sub(b"#", ours) == NUMBER.sub(b"#", yours):
        theirs, mine = next((a, b) for a, b in zip(NUMBER.findall(yours), NUMBER.findall(ours))
                            if a != b)
        return "number", (f"number: line {number} of yours has {theirs.decode()} where ours "
                          f"has {mine.decode()} ({quoted(ours)})")
    joined_ours = b"".join(ours_lines).replace(b"\n", b"")
    joined_yours = b"".join(yours_lines).replace(b"\n", b"")
    shared = min(len(joined_ours), len(joined_yours))
    if shared > at - line_start and joined_ours[:shared] == joined_yours[:shared]:
        return "blank-lines", (f"blank-lines: from line {number} the lines are the same but for "
                               f"their line breaks: yours {quoted(yours)}, ours {quoted(ours)} "
                               f"(an empty line, or the line break a message begins with)")
    return "text", (f"text: line {number} of yours is {quoted(yours)}, ours {quoted(ours)}"
                    f"{sent_to_errors(check, outcome)}")


def sent_to_errors(check, outcome):
    """A word on the text where the outputs part when the version wrote it
    to its standard error instead: a prompt sent there, most often."""
    at = outcome.parted
    line_end = check.expected.find(b"\n", at)
    missing = check.expected[at:line_end if line_end >= 0 else len(check.expected)]
    if missing.strip() and missing in outcome.errors:
        return f"; yours wrote {escaped(missing)} to standard error, not to standard output"
    return ""


def white_space(number, ours, yours):
    """What differs in the blanks of two lines that differ in nothing else."""
    def end(line):
        return line.removesuffix(b"\n")
    if end(ours).rstrip(b" \t") == end(yours).rstrip(b" \t"):
        if len(end(ours)) > len(end(yours)):
            return f"line {number} of yours has no blank at its end (ours: {quoted(ours)})"
        return f"line {number} of yours has a blank at its end that ours has not ({quoted(ours)})"
    return f"line {number} of yours differs from ours in blanks or tabs ({quoted(ours)})"


def answer_read(check, outcome):
    """The answer that ours had just read where the outputs part, in words;
    "" when it is not known, or the kind's line names the answer (a prompt
    held)."""
    if check.read_at is None or outcome.parted is None or outcome.ending is runs.Ending.HELD:
        return ""
    read = [escaped(answer.strip()) for waited_at, answer in check.read_at
            if waited_at <= outcome.parted]
    if not read:
        return "the outputs part before ours has read any answer"
    before = read[-1 - ANSWERS_BEFORE:-1]
    return (f"the outputs part after answer {len(read)}, {read[-1]}" +
            (f" (the answers before it: {', '.join(before)})" if before else ""))


def run_lines(check, outcome, where_they_part=True):
    """What a run of a differing session shows, line by line: first the
    kind of its difference, in words (a second run may differ in none);
    then, unless a smaller session shows it in their place, where the
    outputs part."""
    lines = [difference_kind(check, outcome)[1]] \
        if outcome.differs(check.status, check.prompts_only()) else []
    if where_they_part and outcome.parted is not None:
        where = answer_read(check, outcome)
        if where:
            lines.append(where)
        lines += parting(outcome, check.expected)
    elif where_they_part:
        lines.append("the outputs are the same")
    if not (outcome.ending is runs.Ending.ENDED and outcome.status == check.status):
        lines.append(f"yours: {ended(outcome)}; reference: exit status {check.status}")
    errors = outcome.errors.decode(errors="replace").splitlines()
    if errors:
        lines.append("standard error of yours:")
        lines += [f"  | {line[:LINE_SHOWN]}" for line in errors[:ERROR_LINES]]
        if len(errors) > ERROR_LINES or len(outcome.errors) >= runs.ERRORS_KEPT:
            lines.append("  | ...")
    return lines


def first_difference(checks, result):
    """The first differing session of a group: its report lines, and its
    record for --json."""
    index, first, second = result.first
    check = checks[index]
    unstable = index in result.unstable
    # A smaller session made from this one shows where the outputs part; the
    # JSON keeps this session's own lines whole.
    made_smaller = bool(result.shrunk and result.shrunk.origin is check
                        and result.shrunk.is_smaller())
    lines = [f"input: {shown_input(check.session.given)}"] + \
        run_lines(check, first, where_they_part=not made_smaller)
    whole = [lines[0]] + run_lines(check, first)
    if unstable:
        again = ["run again, it gave another result (the session is unstable):"] + \
            ["  " + line for line in run_lines(check, second)]
        lines += again
        whole += again
    kind, look_at = difference_kind(check, first)
    where = answer_read(check, first)
    record = {"session": check.session.name, "input": shown_input(check.session.given),
              "yours": ended(first), "reference": f"exit status {check.status}",
              "kind": kind, "look_at": look_at, "answer_read": where,
              "standard_error": first.errors.decode(errors="replace"),
              "unstable": unstable, "report": whole,
              "parting": parting_record(first, check.expected) if first.parted is not None
              else None}
    if unstable:
        kind_again = difference_kind(check, second)[0] \
            if second.differs(check.status, check.prompts_only()) else None
        record["second_run"] = {"yours": ended(second), "kind": kind_again,
                                "standard_error": second.errors.decode(errors="replace")}
    if result.shrunk:
        shown, record["shrunk"] = shrunk_report(result.shrunk)
        lines += shown
    return lines, record


VERDICTS = {"same": "✓", "differs": "✗", "unstable": "?"}


def verdict(result):
    """same: every session the same; differs: one at least differs on both
    runs; unstable: the others differ on one run of two only."""
    if result.differing:
        return "differs"
    return "unstable" if result.unstable else "same"


def group_line(group, result, checks):
    line = f"{group:<13} {VERDICTS[verdict(result)]} {result.same} of {result.sessions} the same"
    if result.unstable:
        line += f", {len(result.unstable)} unstable"
    names = [checks[i].session.name for i in sorted(result.differing + result.unstable)]
    if names:
        line += ": " + ", ".join(names[:NAMES_SHOWN])
        if len(names) > NAMES_SHOWN:
            line += f" and {len(names) - NAMES_SHOWN} more"
    return line, names


def version_report(version, checks):
    """The report of one version and its record for --json."""
    heading = version.name if version.name == version.given else \
        f"{version.name} ({version.given})"
    lines = [f"\n{heading}:"]
    record = {"name": version.name, "path": version.given, "problem": version.problem,
              "compiler_output": version.compiler, "groups": {}}
    warnings = version.compiler.splitlines()
    if warnings:
        lines.append("  the compiler says:")
        lines += [f"    {line}" for line in warnings[:COMPILER_LINES]]
        if len(warnings) > COMPILER_LINES:
            lines.append(f"    ... ({len(warnings) - COMPILER_LINES} lines more)")
    if version.problem:
        lines.append(f"  {version.problem}")
        record["same_in_all"] = False
        return lines, record
    failing = None
    for group in GROUPS:
        result = version.results.get(group)
        if result is None:
            continue
        line, names = group_line(group, result, checks)
        lines.append("  " + line)
        entry = {"verdict": verdict(result), "line": line,
                 "same": result.same, "sessions": result.sessions,
                 "differing": len(result.differing), "unstable": len(result.unstable),
                 "differing_sessions": names[:NAMES_SHOWN],
                 "seconds_at_time_limit": result.seconds_at_limit,
                 "first_difference": None}
        if result.first:
            shown, entry["first_difference"] = first_difference(checks, result)
            failing = failing or (group, shown, checks[result.first[0]].session.name)
        record["groups"][group] = entry
    if failing:
        group, shown, name = failing
        lines.append(f"  the first difference, in {group}, is {name}:")
        lines += [f"    {line}" for line in shown]
    record["same_in_all"] = failing is None
    return lines, record


def table(records, groups):
    """A row for each version: each group's verdict and its first difference."""
    def cell(record, group):
        entry = record["groups"].get(group)
        if not entry:
            return "-"
        return f"{VERDICTS[entry['verdict']]} {entry['same']}/{entry['sessions']}"

    def first(record):
        if record["problem"]:
            return record["problem"]
        for group, entry in record["groups"].items():
            found = entry["first_difference"]
            if found:
                return f"{group}: {found['session']}: {found['kind']}" + \
                    (" (unstable)" if found["unstable"] else "")
        return ""

    rows = [["version", "score", *groups, "first difference"]]
    rows += [[r["name"], grades.score_text(r), *(cell(r, g) for g in groups), first(r)]
             for r in records]
    widths = [max(len(row[i]) for row in rows) for i in range(len(groups) + 2)]
    return ["  ".join(f"{c:<{w}}" for c, w in zip(row, widths + [0])).rstrip() for row in rows]


def header(args, reference, checks, left_out):
    shown = reference.relative_to(ROOT) if reference.is_relative_to(ROOT) else reference
    lines = [f"{args.program}: each version against {shown}; random sessions of seed {args.seed}"]
    for group in args.groups:
        if group in left_out:
            lines.append(f"  {group:<13} not run: {left_out[group]}")
            continue
        of_group = [c for c in checks if c.group == group]
        cases = sum(c.session.name.startswith("case ") for c in of_group)
        lines.append(f"  {group:<13} {cases} dialogue cases and "
                     f"{len(of_group) - cases} random sessions")
    return lines


def main():
    args = parse_arguments()
    sys.stdout.reconfigure(errors="backslashreplace")
    pool = Pool(args.jobs)
    progress = Progress(sys.stderr, len(args.versions))
    processes.stop_on_signals(progress.stopped_line)
    with processes.scratch_folder() as scratch, progress:  # the line is cleared at the end
        reference = reference_program(args)
        versions = [None] * len(args.versions)

        def prepare_one(item):
            number, argument = item
            versions[number] = prepare(argument, scratch)
        progress.phase("versions made ready", len(args.versions))
        pool.run(enumerate(args.versions), progress.counted(prepare_one))
        checks, left_out = all_checks(args, reference, pool, scratch, progress)
        progress.clear()
        if all(group in left_out for group in args.groups):
            # Nothing run is no pass: with --only GROUP the exit status is a grade.
            raise CannotCheck("no group asked for can be run here: " +
                              "; ".join(f"{g}: {why}" for g, why in left_out.items()))
        heading = header(args, reference, checks, left_out)
        print("\n".join(heading), flush=True)
        run_versions(versions, checks, args, pool, scratch, progress)
        where_ours_read(versions, checks, reference, args, pool, scratch)
        shrink_failures(versions, checks, args, reference, pool, scratch, progress)
    run = [g for g in args.groups if g not in left_out]
    points = {group: args.points[group] for group in run}
    records, reports = [], []
    for version in versions:
        lines, record = version_report(version, checks)
        print("\n".join(lines))
        records.append(grades.score(record, points))
        reports.append(lines)
    print()
    print("\n".join(table(records, run)))
    status = 0 if all(record["same_in_all"] for record in records) else DIFFERS
    summary = {"program": args.program, "reference": str(reference), "seed": args.seed,
               "random_sessions": args.sessions, "timeout": args.timeout,
               "groups": {g: sum(c.group == g for c in checks) for g in run},
               "groups_not_run": left_out, "points": points, "versions": records,
               "exit_status": status}
    if args.json:
        args.json.write_text(json.dumps(summary, indent=1, ensure_ascii=False) + "\n")
    grades.write_outputs(args, summary, heading, reports)
    return status


def checked_main():
    """main(), whose own failures end with status 2, never 1: a difference
    is the versions', a failure of the check is not."""
    try:
        return main()
    except CannotCheck as error:
        print(f"compare.py: {error}", file=sys.stderr)
    except Exception:  # noqa: BLE001  (any fault of the checker: said, and status 2)
        traceback.print_exc()
        print("compare.py: the check itself failed (above): nothing is said of the versions",
              file=sys.stderr)
    return CANNOT_RUN


if __name__ == "__main__":
    sys.exit(checked_main())

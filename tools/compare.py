#!/usr/bin/env python3
"""Checks other versions of a program against the project's own, behaviour
by behaviour.

    python3 tools/compare.py PROGRAM [NAME=]VERSION... [--only GROUP...]
                             [--sessions N] [--seed S] [--timeout SECONDS]
                             [--json FILE] [--text-mode]

Runs each VERSION and the project's PROGRAM (stack-records, stack-integers
or stack-visible, as built by the release preset in build/release; built
first when it is missing) on the same sessions, in four groups:

  dialogue      well-formed sessions: every answer a number within an int
                (and, for stack-records, a word), the session ended with 0
  prompts       well-formed sessions given as a user at a pipe gives them:
                each answer only once the output up to its prompt has come
  bad-input     text for numbers, numbers out of range, signs alone,
                characters before a number, long words, blank and \\r\\n lines
  end-of-input  sessions cut short anywhere, empty input

Each group holds the dialogue cases that name it (tools/dialogues/PROGRAM/
NAME.group) and random sessions drawn from seed S. Standard output must be
the same to the byte, and so must the exit status; a session that has not
ended within the time limit, or ends by a signal, differs. A session that
differs is run again; when the second run gives another result it is
unstable.

A VERSION is a program, or a C or C++ source file or a folder of them,
which is compiled first ($CXX or c++, $CC or cc). NAME names it in the
report (alice=subs/alice/). For each version the report gives every
group's verdict, then the first difference of the first group that fails;
a table of all the versions ends it, and --json FILE writes all of it.
Exit status 0 when every version is the same in every group run, 1 when
any differs or could not be built or run, 2 when the check itself cannot
run.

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
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import traceback

ROOT = pathlib.Path(__file__).resolve().parent.parent
import sessions  # noqa: E402  (beside this file, as are the dialogue cases it reads)
import compare_runs as runs  # noqa: E402  (beside this file)
import compare_processes as processes  # noqa: E402  (beside this file)
from compare_progress import Progress  # noqa: E402  (beside this file)

DIFFERS = 1
CANNOT_RUN = 2
GROUPS = ("dialogue", "prompts", "bad-input", "end-of-input")
PROMPT_RANDOM = 20  # random well-formed sessions given at a peer's pace too
NAMES_SHOWN = 3     # differing sessions named in a group's line
INPUT_SHOWN = 400   # bytes of a session's input shown; the rest is cut
LINE_SHOWN = 100    # bytes of an output line shown
LINES_BEFORE = 2    # lines both outputs share, shown before the parting line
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
    args = parser.parse_args()
    if args.sessions < 0 or args.timeout <= 0 or args.jobs < 1:
        parser.error("--sessions must be 0 or more, --timeout and --jobs more than 0")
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
    None when there is no such program or it cannot be run."""
    path = pathlib.Path(name) if os.sep in name else shutil.which(name)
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
            prompted = [Check("prompts", s, None) for s in well_formed]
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


def learn_ours(reference, check, args, scratch):
    """Where our program waits for each line of the session."""
    for attempt in range(2):
        with tempfile.TemporaryDirectory(dir=scratch) as folder:
            try:
                check.answers, check.expected, check.status = runs.learn_waits(
                    [str(reference)], check.session.given, REFERENCE_TIME * args.timeout, folder)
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
        first = runs.run(version.command, check.answers, check.expected, args.timeout,
                         local.folder, args.text_mode)
        second = None
        if not first.same_as(check.status):
            if first.stopped.startswith("could not be started"):
                version.problem = f"cannot be run: {first.stopped}"
                return 0
            longer = 2 if first.seconds_at_limit else 1  # a busy machine gets a second chance
            second = runs.run(version.command, check.answers, check.expected,
                              longer * args.timeout, local.folder, args.text_mode)
        with lock:
            record(version.results[check.group], index, check.status, first, second)
        return first.seconds_at_limit + (second.seconds_at_limit if second else 0)

    pool.run(((i, v) for i in range(len(checks)) for v in checked),
             lambda item: progress.ran(item[1], run_one(item)))
    for version in checked:
        for result in version.results.values():
            result.differing.sort()
            result.unstable.sort()


def record(result, index, status, first, second):
    result.seconds_at_limit += first.seconds_at_limit + (second.seconds_at_limit if second else 0)
    if second is None:
        result.same += 1
        return
    (result.differing if second.key() == first.key() else result.unstable).append(index)
    if result.first is None or index < result.first[0]:
        result.first = (index, first, second)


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
    if outcome.held is not None:
        return "(nothing more: it waits for an answer)"
    if outcome.seconds_at_limit:
        return "(nothing more within the time limit)"
    return "(the end of the output)"


def parting(outcome, reference):
    """The lines around the first byte where the version's output parts
    from ours, marked."""
    at = outcome.parted
    line_start = reference.rfind(b"\n", 0, at) + 1
    number = reference.count(b"\n", 0, line_start)  # lines before the parting one
    column = at - line_start
    both = reference[:line_start].splitlines(keepends=True)[-LINES_BEFORE:]
    width = len(str(number + runs.LINES_AFTER))
    shown = [f"the outputs part at line {number + 1}, column {column + 1} (byte {at}):"]
    for i, line in enumerate(both):
        shown.append(f"  {'both':<10}{number - len(both) + i + 1:>{width}} | {escaped(line)}")
    ours = reference[line_start:].splitlines(keepends=True)[:runs.LINES_AFTER]
    for who, rest, mark in (("yours", outcome.tail.splitlines(keepends=True), end_mark(outcome)),
                            ("reference", ours, "(the end of the output)")):
        for i, line in enumerate(rest):
            shown.append(f"  {who:<10}{number + i + 1:>{width}} | "
                         f"{shown_line(line, column if i == 0 else 0)}")
        if len(rest) < runs.LINES_AFTER:
            shown.append(f"  {who:<10}{'':>{width}} | {mark}")
    return shown


def ended(outcome):
    if outcome.held is not None:
        return "stopped: it waited for an answer before its prompt had arrived"
    if outcome.stopped.startswith("did not end"):
        return f"{outcome.stopped} (stopped)"
    if outcome.stopped:
        return outcome.stopped
    return sessions.how_it_ended(sessions.Ending(outcome.status, b"", b""))


def run_lines(check, outcome):
    """What a run of a differing session shows, line by line."""
    lines = []
    if outcome.held is not None:
        number = outcome.held + 1
        lines.append(f"yours waited for answer {number} ({escaped(check.answers[outcome.held][1])})"
                     f" before the output up to its prompt had arrived: a user at a pipe, who "
                     f"answers once the prompt is there, and yours would wait for each other")
    if outcome.parted is not None:
        lines += parting(outcome, check.expected)
    else:
        lines.append("the outputs are the same")
    reference_ended = f"exit status {check.status}"
    if ended(outcome) != reference_ended:
        lines.append(f"yours: {ended(outcome)}; reference: {reference_ended}")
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
    lines = [f"input: {shown_input(check.session.given)}"] + run_lines(check, first)
    if unstable:
        lines.append("run again, it gave another result (the session is unstable):")
        lines += ["  " + line for line in run_lines(check, second)]
    record = {"session": check.session.name, "input": shown_input(check.session.given),
              "yours": ended(first), "reference": f"exit status {check.status}",
              "standard_error": first.errors.decode(errors="replace"),
              "unstable": unstable, "report": lines}
    if unstable:
        record["second_run"] = {"yours": ended(second),
                                "standard_error": second.errors.decode(errors="replace")}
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
        entry = {"verdict": verdict(result),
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
                how = f": {found['yours']}" if found["yours"] != found["reference"] \
                    and not found["yours"].startswith("stopped once") else ""
                return f"{group}: {found['session']}{how}" + \
                    (" (unstable)" if found["unstable"] else "")
        return ""

    rows = [["version", *groups, "first difference"]]
    rows += [[r["name"], *(cell(r, g) for g in groups), first(r)] for r in records]
    widths = [max(len(row[i]) for row in rows) for i in range(len(groups) + 1)]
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
        print("\n".join(header(args, reference, checks, left_out)), flush=True)
        run_versions(versions, checks, args, pool, scratch, progress)
    records = []
    for version in versions:
        lines, record = version_report(version, checks)
        print("\n".join(lines))
        records.append(record)
    print()
    print("\n".join(table(records, [g for g in args.groups if g not in left_out])))
    status = 0 if all(record["same_in_all"] for record in records) else DIFFERS
    if args.json:
        summary = {"program": args.program, "reference": str(reference), "seed": args.seed,
                   "random_sessions": args.sessions, "timeout": args.timeout,
                   "groups": {g: sum(c.group == g for c in checks)
                              for g in args.groups if g not in left_out},
                   "groups_not_run": left_out, "versions": records, "exit_status": status}
        args.json.write_text(json.dumps(summary, indent=1, ensure_ascii=False) + "\n")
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

#!/usr/bin/env python3
"""Checks other versions of a program against the project's own.

    python3 tools/compare.py PROGRAM EXECUTABLE... [--sessions N] [--seed S]
                             [--timeout SECONDS] [--text-mode]

Runs each EXECUTABLE and the project's PROGRAM (stack-records,
stack-integers or stack-visible, as built by the release preset in
build/release; built first when it is missing) on the same sessions: the
inputs of every dialogue case of PROGRAM, then N random sessions drawn from
seed S, well-formed and malformed ones. Their standard output must be the
same to the byte, and so must their exit status; a session that has not
ended within the time limit, or ends by a signal, differs. Standard error
is not compared.

For each EXECUTABLE it shows the first session that differs, with its
input, the line where the outputs part and a few lines of each around it,
then a summary line; with several EXECUTABLEs a table of all of them ends
the report. Exit status 0 when every session of every EXECUTABLE is the
same, 1 when any differs, 2 when the check cannot run.
"""
import argparse
import concurrent.futures
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests"))
import sessions  # noqa: E402  (the tests' own module, found through the line above)

CANNOT_RUN = 2
INPUT_SHOWN = 400  # bytes of a session's input shown; the rest is cut
LINE_SHOWN = 100   # bytes of an output line shown
LINES_BEFORE = 2   # lines both outputs share, shown before the parting line
LINES_AFTER = 3    # lines of each output shown from the parting line on


def parse_arguments():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program", choices=sessions.PROGRAMS, metavar="PROGRAM",
                        help="stack-records, stack-integers or stack-visible")
    parser.add_argument("executables", nargs="+", metavar="EXECUTABLE",
                        help="a version to check: any program that runs here")
    parser.add_argument("--sessions", type=int, default=200, metavar="N",
                        help="random sessions after the dialogue cases (default 200)")
    parser.add_argument("--seed", type=int, default=1, metavar="S",
                        help="the seed of the random sessions (default 1): the same seed, "
                             "the same sessions")
    parser.add_argument("--timeout", type=float, default=5, metavar="SECONDS",
                        help="how long a session may take (default 5)")
    parser.add_argument("--text-mode", action="store_true",
                        help="read \\r\\n as \\n in both outputs (a Windows program under wine)")
    parser.add_argument("--reference", type=pathlib.Path, metavar="PATH",
                        help="the project's program to compare with (default: "
                             "build/release/PROGRAM/PROGRAM, built when it is missing)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count(), metavar="J",
                        help="sessions run at once (default: one a core)")
    args = parser.parse_args()
    if args.sessions < 0 or args.timeout <= 0 or args.jobs < 1:
        parser.error("--sessions must be 0 or more, --timeout and --jobs more than 0")
    return args


def runnable(name):
    """The absolute path of a program named by a path or found on PATH, or
    None when there is no such program or it cannot be run."""
    path = pathlib.Path(name) if os.sep in name else shutil.which(name)
    if path is None or not os.path.isfile(path) or not os.access(path, os.X_OK):
        return None
    return pathlib.Path(path).resolve()


def reference_program(args):
    """The project's program, built with the release preset when it is
    missing; None, said on standard error, when it cannot be had."""
    path = args.reference or ROOT / "build" / "release" / args.program / args.program
    if not args.reference and not path.exists():
        print(f"{path.relative_to(ROOT)} is missing: building it with the release preset",
              file=sys.stderr, flush=True)
        for step in (["cmake", "--preset", "release"], ["cmake", "--build", "--preset", "release"]):
            if subprocess.run(step, cwd=ROOT, stdout=sys.stderr).returncode != 0:
                print(f"compare.py: {' '.join(step)} failed: no {args.program} to compare with",
                      file=sys.stderr)
                return None
    program = runnable(str(path))
    if program is None:
        print(f"compare.py: {path}: the reference is missing, or it cannot be run",
              file=sys.stderr)
    return program


def run_sessions(program, all_sessions, args, scratch):
    """The Ending of the program on each session, several at once, each
    worker in a folder of its own for the files a program writes."""
    local = threading.local()

    def run_one(session):
        if not hasattr(local, "folder"):
            local.folder = tempfile.mkdtemp(dir=scratch)
        return sessions.run([str(program)], session.given, args.timeout, local.folder)

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        return list(pool.map(run_one, all_sessions))


def seen_output(ending, text_mode):
    return ending.output.replace(b"\r\n", b"\n") if text_mode else ending.output


def same(yours, reference, text_mode):
    return (not yours.trouble and not reference.trouble and yours.status == reference.status
            and seen_output(yours, text_mode) == seen_output(reference, text_mode))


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


def parting(yours, reference):
    """The lines around the first byte where two outputs differ, marked."""
    at = sessions.first_difference(yours, reference)
    line_start = reference.rfind(b"\n", 0, at) + 1
    number = reference.count(b"\n", 0, line_start)  # lines before the parting one
    column = at - line_start
    both = reference[:line_start].splitlines(keepends=True)[-LINES_BEFORE:]
    width = len(str(number + LINES_AFTER))
    shown = [f"  the outputs part at line {number + 1}, column {column + 1} (byte {at}):"]
    for i, line in enumerate(both):
        shown.append(f"    {'both':<10}{number - len(both) + i + 1:>{width}} | {escaped(line)}")
    for who, output in (("yours", yours), ("reference", reference)):
        rest = output[line_start:].splitlines(keepends=True)[:LINES_AFTER]
        for i, line in enumerate(rest):
            shown.append(f"    {who:<10}{number + i + 1:>{width}} | "
                         f"{shown_line(line, column if i == 0 else 0)}")
        if len(rest) < LINES_AFTER:
            shown.append(f"    {who:<10}{'':>{width}} | (the end of the output)")
    return shown


def difference_report(session, yours, reference, text_mode):
    lines = [f"  the first session that differs is {session.name}:",
             f"  input: {shown_input(session.given)}"]
    your_output = seen_output(yours, text_mode)
    reference_output = seen_output(reference, text_mode)
    if your_output != reference_output:
        lines += parting(your_output, reference_output)
    else:
        lines.append("  the outputs are the same")
    yours_ended, reference_ended = sessions.how_it_ended(yours), sessions.how_it_ended(reference)
    if yours.trouble:
        yours_ended += " (stopped)"
    if yours_ended != reference_ended:
        lines.append(f"  yours: {yours_ended}; reference: {reference_ended}")
    return lines


def check(name, program, all_sessions, reference_endings, args, scratch):
    """Reports how one executable answers; returns its count of same
    sessions and the name of its first differing session ("" for none)."""
    endings = run_sessions(program, all_sessions, args, scratch)
    differing = [i for i, (yours, reference) in enumerate(zip(endings, reference_endings))
                 if not same(yours, reference, args.text_mode)]
    print(f"\n{name}:")
    if differing:
        first = differing[0]
        print("\n".join(difference_report(all_sessions[first], endings[first],
                                          reference_endings[first], args.text_mode)))
        if len(differing) > 1:
            others = len(differing) - 1
            print(f"  and {others} other session{'s differ' if others > 1 else ' differs'}")
    count = len(all_sessions) - len(differing)
    print(f"{count} of {len(all_sessions)} sessions the same", flush=True)
    return count, first_difference_named(all_sessions, endings, differing)


def first_difference_named(all_sessions, endings, differing):
    """The first differing session for the last table, with what ended it
    when it hung or crashed: a teacher sees those at once."""
    if not differing:
        return ""
    first = differing[0]
    ending = endings[first]
    if ending.trouble or ending.status < 0:
        return f"{all_sessions[first].name}: {sessions.how_it_ended(ending)}"
    return all_sessions[first].name


def table(results, total):
    width = max(len("executable"), *(len(name) for name in results))
    rows = [f"{'executable':<{width}}  same sessions  first difference"]
    for name, (count, first) in results.items():
        rows.append(f"{name:<{width}}  {f'{count} of {total}':>13}  {first}".rstrip())
    return rows


def main():
    args = parse_arguments()
    programs = {name: runnable(name) for name in args.executables}
    missing = [name for name, path in programs.items() if path is None]
    for name in missing:
        print(f"compare.py: {name}: no such program, or it cannot be run", file=sys.stderr)
    if missing:
        return CANNOT_RUN
    reference = reference_program(args)
    if reference is None:
        return CANNOT_RUN

    cases = sessions.dialogue_cases(args.program)
    all_sessions = cases + sessions.random_sessions(args.program, args.sessions, args.seed)
    shown = reference.relative_to(ROOT) if reference.is_relative_to(ROOT) else reference
    print(f"{args.program}: {len(cases)} dialogue cases and {args.sessions} random sessions "
          f"(seed {args.seed}), each against {shown}")
    results = {}
    with tempfile.TemporaryDirectory(prefix="stack-compare-") as scratch:
        reference_endings = run_sessions(reference, all_sessions, args, scratch)
        for name, program in programs.items():
            results[name] = check(name, program, all_sessions, reference_endings, args, scratch)
    if len(results) > 1:
        print()
        print("\n".join(table(results, len(all_sessions))))
    return 0 if all(count == len(all_sessions) for count, _ in results.values()) else 1


if __name__ == "__main__":
    sys.exit(main())

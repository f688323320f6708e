#!/usr/bin/env python3
"""Tests tools/compare.py, the checker of other versions of the programs.

For each program given with --program, the checker compares the program
itself and its plain loop of scanf and printf (bench/baseline/), which
answers every well-formed session as the program does and many malformed
ones otherwise: the program must be the same on every session, the loop
must differ, its first differing session must be the one shown, and the
last table must name it. Then a version that never ends (with a child of
its own), one that crashes and one that ends with another status: each is
reported, within the time limit, and nothing they started is left running;
a version whose \\r\\n line ends the text mode reads as \\n; and the usage
errors, each with status 2.
"""
import argparse
import os
import pathlib
import re
import stat
import subprocess
import sys
import tempfile
import time

import sessions

SESSIONS = 40  # random sessions: as many well-formed as malformed
SEED = 7
JOBS = 4  # sessions run at once: the tests share the machine


def compare(tool, arguments, env=None):
    done = subprocess.run([sys.executable, str(tool), *arguments, "--jobs", str(JOBS)],
                          capture_output=True, text=True, env=env, timeout=300)
    return done.returncode, done.stdout, done.stderr


def expect(failures, condition, what, output=""):
    if not condition:
        failures.append(what + (f"\n--- the output:\n{output}" if output else ""))


def first_differing(own, loop, program, folder):
    """The first session of the checker's list where the loop differs from
    the program, and the line where their outputs part; with the counts of
    well-formed and of malformed random sessions that differ."""
    all_sessions = sessions.dialogue_cases(program) + \
        sessions.random_sessions(program, SESSIONS, SEED)
    first = None
    differing = {"(well-formed)": 0, "(malformed)": 0}
    for session in all_sessions:
        a = sessions.run([own], session.given, 10, folder)
        b = sessions.run([loop], session.given, 10, folder)
        if (a.output, a.status) == (b.output, b.status):
            continue
        if first is None:
            at = sessions.first_difference(b.output, a.output)
            start = a.output.rfind(b"\n", 0, at) + 1
            line = a.output.count(b"\n", 0, at) + 1
            first = (session.name, line, shown_line(b.output, start, line),
                     shown_line(a.output, start, line))
        for kind in differing:
            differing[kind] += session.name.endswith(kind)
    return first, differing, len(all_sessions)


def shown_line(output, start, number):
    """A pattern of the report's row for line `number` of the output, which
    begins at `start`: after the marker, the number and the line quoted, or
    where the output has ended there, a note that says so."""
    line = output[start:].splitlines(keepends=True)[:1]
    if not line:
        return r" +\| \(the end of the output\)"
    return rf" +{number} \| {re.escape(repr(line[0])[1:])}"


def check_versions(tool, program, own, loop, folder):
    failures = []
    (name, line, loop_line, own_line), differing, total = \
        first_differing(own, loop, program, folder)
    expect(failures, differing["(well-formed)"] == 0 and differing["(malformed)"] > 0,
           f"the plain loop differs on {differing['(well-formed)']} well-formed random "
           f"sessions and {differing['(malformed)']} malformed ones")
    status, output, errors = compare(tool, [program, own, loop, "--reference", own,
                                            "--sessions", str(SESSIONS), "--seed", str(SEED)])
    expect(failures, status == 1, f"exit status {status}, not 1; standard error {errors!r}")
    own_part, _, loop_part = output.partition(f"\n{loop}:\n")
    expect(failures, f"\n{own}:\n{total} of {total} sessions the same\n" in own_part,
           "the program itself is not reported the same on every session", output)
    expect(failures, f"the first session that differs is {name}:" in loop_part
           and f"the outputs part at line {line}," in loop_part,
           f"the loop's first difference is not shown as {name}, line {line}", output)
    expect(failures, re.search(rf"^    yours{loop_line}$", loop_part, re.M)
           and re.search(rf"^    reference{own_line}$", loop_part, re.M),
           f"the loop's line {line} and the program's are not shown, marked yours and "
           "reference", output)
    same = re.search(rf"^(\d+) of {total} sessions the same$", loop_part, re.M)
    expect(failures, same and 0 < int(same.group(1)) < total,
           "the loop's summary line is missing or counts no session alike", output)
    table = loop_part[loop_part.rfind("\nexecutable "):]
    expect(failures, re.search(rf"^{re.escape(own)} +{total} of {total}$", table, re.M)
           and same and re.search(rf"^{re.escape(loop)} +{same.group(1)} of {total} +"
                                  rf"{re.escape(name)}$", table, re.M),
           "the last table does not list both with their counts", output)
    return [f"{program}: {failure}" for failure in failures]


def write_script(folder, name, text):
    path = pathlib.Path(folder) / name
    path.write_text("#!/bin/sh\n" + text)
    path.chmod(path.stat().st_mode | stat.S_IXUSR)
    return str(path)


def still_running(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rpartition(")")[2].split()[0] != "Z"  # a zombie has ended
    except FileNotFoundError:
        return False


def check_stopped_and_crashed(tool, program, own, folder):
    """A version that never ends, with a child that never ends either; one
    that ends by SIGSEGV on every session; one that prints what the program
    prints but ends with status 3."""
    failures = []
    pids = pathlib.Path(folder) / "pids"
    never = write_script(folder, "never-ends", 'echo $$ >>"$PIDS"\nsleep 600 &\n'
                                               'echo $! >>"$PIDS"\nwait\n')
    crash = write_script(folder, "crashes", "kill -SEGV $$\n")
    three = write_script(folder, "exits-3", f"'{own}'\nexit 3\n")
    start = time.monotonic()
    status, output, errors = compare(tool, [program, never, crash, three, "--reference", own,
                                            "--sessions", "2", "--timeout", "1"],
                                     env={**os.environ, "PIDS": str(pids)})
    seconds = time.monotonic() - start
    total = len(sessions.dialogue_cases(program)) + 2
    expect(failures, status == 1, f"exit status {status}, not 1; standard error {errors!r}")
    expect(failures, "yours: did not end within 1 s (stopped); reference: exit status 0"
           in output, "the session that does not end is not reported so", output)
    expect(failures, "yours: ended by signal SIGSEGV; reference: exit status 0" in output,
           "the crash is not named by its signal", output)
    expect(failures, "  the outputs are the same\n  yours: exit status 3; reference: exit status 0"
           in output, "the exit status alone is not reported as a difference", output)
    expect(failures, output.count(f"\n0 of {total} sessions the same\n") == 3,
           "a session of these versions is counted the same", output)
    # Each of them, a second at most, JOBS at a time; never 600 s.
    expect(failures, seconds < 2 * total / JOBS + 30, f"the check took {seconds:.0f} s")
    started = [int(pid) for pid in pids.read_text().split()] if pids.exists() else []
    expect(failures, len(started) == 2 * total, f"{len(started)} processes were started")
    left = [pid for pid in started if still_running(pid)]
    expect(failures, not left, f"left running: {left}")
    return [f"{program}, versions that never end, crash or end with 3: {f}" for f in failures]


def check_text_mode(tool, program, own, folder):
    """A version whose line ends are \\r\\n: the same in text mode only."""
    failures = []
    crlf = write_script(folder, "crlf", f"'{own}' | {sys.executable} -c \"import sys; "
                        "sys.stdout.buffer.write(sys.stdin.buffer.read()"
                        ".replace(b'\\\\n', b'\\\\r\\\\n'))\"\n")
    arguments = [program, crlf, "--reference", own, "--sessions", "4"]
    for extra, expected in (([], 1), (["--text-mode"], 0)):
        status, output, errors = compare(tool, arguments + extra)
        expect(failures, status == expected,
               f"exit status {status} {' '.join(extra)}, not {expected}; "
               f"standard error {errors!r}", output)
    return [f"{program}, \\r\\n line ends: {f}" for f in failures]


def check_usage_errors(tool, program, own, folder):
    """Each cannot run: status 2, a reason on standard error, no report."""
    failures = []
    not_executable = pathlib.Path(folder) / "not-executable"
    not_executable.write_text("1\n")
    for arguments in ([], [program], ["stack-nothing", own], [program, "/no/such/program"],
                      [program, own, str(not_executable)], [program, folder],
                      [program, own, "--reference", "/no/such/program"],
                      [program, own, "--sessions", "-1"], [program, own, "--timeout", "0"],
                      [program, own, "--seed", "x"]):
        status, output, errors = compare(tool, arguments)
        expect(failures, status == 2 and errors and not output,
               f"compare.py {' '.join(arguments)}: exit status {status}, standard output "
               f"{output[:200]!r}, standard error {errors[:200]!r}")
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--compare", type=pathlib.Path, required=True,
                        help="tools/compare.py")
    parser.add_argument("--program", nargs=3, action="append", required=True,
                        metavar=("NAME", "PROGRAM", "PLAIN_LOOP"),
                        help="a program's name, its build and its plain loop's")
    args = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for name, own, loop in args.program:
            failures += check_versions(args.compare, name, os.path.abspath(own),
                                       os.path.abspath(loop), folder)
        name, own, _ = args.program[0]
        own = os.path.abspath(own)
        failures += check_stopped_and_crashed(args.compare, name, own, folder)
        failures += check_text_mode(args.compare, name, own, folder)
        failures += check_usage_errors(args.compare, name, own, folder)
    for failure in failures:
        print(f"FAILED {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

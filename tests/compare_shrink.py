#!/usr/bin/env python3
"""Tests the shrinking of the checker's first differences
(tools/compare_shrink.py, called by tools/compare.py).

  - The groups: a session of each group shrunk for a stand-in of a version
    (one that differs wherever our program prints a given message) gives
    the session written beside it, and every candidate the shrinker runs
    is still of the group: one that ends with 0 ignores what would follow
    it, as our program shows, and one cut short does not; a prompts
    session's answers stay each on a line of their own. A table of
    candidates says which are in their group as the program reads them.
  - The version that pops the oldest integer: compare.py shows a dialogue
    session of five steps at most, made from its first difference, on
    which it still differs from ours.
  - The bounds: a version that spins shows a shrunk session found within
    MAX_SECONDS of its time; a stand-in that differs on no candidate is
    asked MAX_RUNS times, no more.
"""
import argparse
import ast
import json
import os
import pathlib
import shlex
import stat
import subprocess
import sys
import tempfile

from testing import groups, menu, runs, sessions
import testing
from checker import shrink as shrinking  # noqa: E402  (tools/, found through testing)

HERE = pathlib.Path(__file__).resolve().parent
OLDEST = HERE / "compare-versions" / "pops-the-oldest.cpp"
LONG = 120  # seconds: a time limit that only stops a hang
AFTER_THE_END = b"\n4\n0\n"  # read only by a session that has not ended yet

# (program, group, session, the message ours prints where the stand-in
# differs, or None where it differs on every session, the shrunk session)
SHRUNK = [
    ("stack-records", "dialogue", b"1\n2 42 hello\n5\n2\n1\n2 -7 world\n3\n0\n",
     b"Ekshx8h epityxws to stoixeio", b"1\n2 0 a\n3\n0\n"),
    ("stack-records", "prompts", b"1\n5\n2\n1\n2\n42\nhello\n3\n0\n",
     b"Ekshx8h epityxws to stoixeio", b"1\n2\n0\na\n3\n0\n"),
    ("stack-integers", "dialogue", b"1\n2 -2147483648\n2 +2147483647\n2\n007\n3\n3\n3\n0\n",
     b"Ekshx8h epityxws o ari8mos -", b"1\n2 -1\n3\n0\n"),
    ("stack-integers", "bad-input", b"1\n2 abc\n2 5\n3\n0\n", None, b"2 abc\n0\n"),
    ("stack-records", "bad-input", b"1\n2 7 abcdefghijklmnopqrstuvwxyz\n3\n0\n",
     b"To stoixeio eishx8h", b"1\n2 0 abcdefghijklmno\n0\n"),
    # Without its create, the push reads no answers and its number 0 ends
    # the session: such a candidate is not cut short, and is never run.
    ("stack-records", "end-of-input", b"5\n1\n2 0 0\n4", b"H stoiva DEN einai kenh",
     b"1\n2 0 0\n4"),
    ("stack-visible", "end-of-input", b"1\n2 5\n3\n2 -", None, b""),
    # Without its create, a push reads no element: its answers go with the
    # create, or the create stays; they are never left to be read as options.
    ("stack-records", "bad-input", b"1\n2 1 a\n2 0 abcdefghijklmnopq\n3\n3\n0\n",
     b"To stoixeio eishx8h", b"1\n2 0 abcdefghijklmno\n0\n"),
]

# (program, group, the session shrunk, a candidate, whether it is of the group)
IN_GROUP = [
    ("stack-integers", "dialogue", b"1\n2 5\n0\n", b"2 5\n0\n", True),
    ("stack-integers", "dialogue", b"1\n2 5\n0\n", b"1\n2 5\n", False),
    ("stack-integers", "dialogue", b"1\n2 5\n0\n", b"1\n2 2147483648\n0\n", False),
    ("stack-records", "dialogue", b"1\n2 3 x\n0\n", b"2 3 x\n0\n", False),  # x read as an option
    ("stack-records", "dialogue", b"1\n2 3 4\n0\n", b"2 3 4\n0\n", True),   # 3 and 4 are options
    ("stack-records", "dialogue", b"1\n2 3 x\n0\n", b"1\n2 3 abcdefghijklmno\n0\n", False),
    ("stack-records", "prompts", b"1\n2\n3\nx\n0\n", b"1\n2\n3\nabcdefghijklmn\n0\n", True),
    ("stack-integers", "bad-input", b"1\n2 x\n0\n", b"2 x\n0\n", True),
    ("stack-integers", "bad-input", b"1\n2 x\n0\n", b"1\n0\n", False),     # no bad answer left
    ("stack-integers", "bad-input", b"1\n2 x\n0\n", b"2 x\n", False),      # no 0 at its end
    ("stack-integers", "bad-input", b"1\r\n0\n", b"1\r\n0\n", True),
    ("stack-records", "end-of-input", b"1\n2 3 0", b"1\n2 3", True),
    ("stack-records", "end-of-input", b"1\n2 3 0", b"2 3 0", False),      # 0 read as an option
    ("stack-visible", "end-of-input", b"1\n2 -", b"", True),
]


def ours(programs, program, given, folder):
    return runs.run_whole([programs[program]], given, LONG, folder).output


def check_groups(programs, folder):
    failures = []
    for program, group, given, message, expected in SHRUNK:
        asked = []

        def stand_in(candidate, seconds_left):
            asked.append(candidate)
            return message is None or message in ours(programs, program, candidate, folder), 0.0
        found = shrinking.shrink(given, group, menu.MENUS[program], stand_in)
        what = f"{program}, {group}, {given!r}"
        if found.given != expected or found.bounded or not found.confirmed:
            failures.append(f"{what}: shrunk to {found.given!r}, not {expected!r} "
                            f"(bounded {found.bounded}, confirmed {found.confirmed})")
        for candidate in asked:
            failures += [f"{what}: the candidate {candidate!r} {problem}"
                         for problem in out_of_group(programs, program, group, candidate, folder)]
    for program, group, original, candidate, expected in IN_GROUP:
        if groups.belongs(group, menu.MENUS[program], original, candidate) != expected:
            failures.append(f"{program}, {group}: {candidate!r} is {'not ' * expected}taken as "
                            f"a session of the group of {original!r}")
    return failures


def out_of_group(programs, program, group, candidate, folder):
    """What shows the candidate is not of its group, as our program shows it."""
    problems = []
    ended = ours(programs, program, candidate, folder) == \
        ours(programs, program, candidate + AFTER_THE_END, folder)
    if group in ("dialogue", "prompts") and not ended:
        problems.append("does not end with 0")
    if group == "end-of-input" and ended:
        problems.append("is not cut short")
    if group == "prompts" and (b" " in candidate or b"\t" in candidate):
        problems.append("has two answers on a line")
    return problems


def check_bound_of_runs():
    """A stand-in that differs on the session alone: every candidate is
    asked about, up to the bound."""
    given = b"1\n" + b"2 12345\n3\n" * 60 + b"0\n"
    asked = []

    def stand_in(candidate, seconds_left):
        asked.append(candidate)
        return candidate == given, 0.0
    found = shrinking.shrink(given, "dialogue", menu.MENUS["stack-integers"], stand_in)
    if len(asked) != shrinking.MAX_RUNS or not found.bounded or found.given != given:
        return [f"a shrink that finds nothing: {len(asked)} runs, not {shrinking.MAX_RUNS}, "
                f"bounded {found.bounded}"]
    return []


def compare(tool, arguments, folder):
    report = pathlib.Path(folder) / "report.json"
    done = subprocess.run([sys.executable, str(tool), *arguments, "--json", str(report),
                           "--jobs", "4"], capture_output=True, text=True, timeout=1800)
    record = json.loads(report.read_text())["versions"][0] if report.exists() else {}
    first = record.get("groups", {}).get("dialogue", {}).get("first_difference") or {}
    return done, first.get("shrunk") or {}


def compiled(source, folder):
    program = pathlib.Path(folder) / source.stem
    compiler = shlex.split(os.environ.get("CXX") or "c++")
    subprocess.run([*compiler, "-O2", "-o", str(program), str(source)], check=True, timeout=600)
    return str(program)


def check_pops_the_oldest(tool, programs, folder):
    """Its first difference in the dialogue is a case of nine steps; a pop
    after two pushes shows the fault."""
    own = programs["stack-integers"]
    done, shrunk = compare(tool, ["stack-integers", f"oldest={OLDEST}", "--only", "dialogue",
                                  "--reference", own, "--sessions", "6", "--timeout", str(LONG)],
                           folder)
    failures = []
    if not (shrunk and shrunk["steps"] <= 5 and shrunk["from"].startswith("case ")
            and f"made from {shrunk['from']} in " in done.stdout):
        failures.append(f"the session shown has not five steps at most: {shrunk}\n"
                        f"--- the output:\n{done.stdout}{done.stderr}")
    if shrunk:
        given = ast.literal_eval("b" + shrunk["input"])
        oldest = compiled(OLDEST, folder)
        if runs.run_whole([own], given, LONG, folder).output == \
                runs.run_whole([oldest], given, LONG, folder).output:
            failures.append(f"the version does not differ on the session shown, {given!r}")
    return [f"pops the oldest: {failure}" for failure in failures]


def check_spinning(tool, programs, folder):
    """A version that hangs, asleep, its output ours but its last line, when
    its input holds the push 2 1: each run of such a session takes the time
    limit, so the search runs out of time. (One busy on the processor is
    known to spin within a second, and one whose output is ours whole to be
    too slow within two: either costs the search little.)"""
    own = programs["stack-integers"]
    spins = pathlib.Path(folder) / "spins"
    spins.write_text(f"#!/bin/sh\ncat >./input.$$\nif grep -qx '2 1' ./input.$$; then\n"
                     f"  '{own}' <./input.$$ | sed '$d'\n  while :; do sleep 1; done\nfi\n"
                     f"exec '{own}' <./input.$$\n")
    spins.chmod(spins.stat().st_mode | stat.S_IXUSR)
    limit = 4  # seconds a run may take: two runs of the version, and part of a third
    done, shrunk = compare(tool, ["stack-integers", str(spins), "--only", "dialogue",
                                  "--reference", own, "--sessions", "0",
                                  "--timeout", str(limit)], folder)
    # A run stopped at its limit is waited for, a moment past it.
    if not (shrunk.get("bounded") and shrunk["seconds"] <= shrinking.MAX_SECONDS + 1
            and "where the bounds stopped the search" in done.stdout):
        return [f"spins: the shrink did not stop at its bound of {shrinking.MAX_SECONDS:g} s: "
                f"{shrunk}\n--- the output:\n{done.stdout}{done.stderr}"]
    return []


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--compare", type=pathlib.Path, required=True, help="tools/compare.py")
    parser.add_argument("--program", nargs=2, action="append", required=True,
                        metavar=("NAME", "PROGRAM"), help="a program's name and its build")
    args = parser.parse_args()
    programs = {name: os.path.abspath(path) for name, path in args.program}
    with tempfile.TemporaryDirectory() as folder:
        failures = check_groups(programs, folder) + check_bound_of_runs()
        failures += check_pops_the_oldest(args.compare, programs, folder)
        failures += check_spinning(args.compare, programs, folder)
    return testing.report(failures)


if __name__ == "__main__":
    sys.exit(main())

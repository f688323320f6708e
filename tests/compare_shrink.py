#!/usr/bin/env python3
"""Tests the shrinking of the checker's first differences
(tools/checker/shrink.py, whose candidates the checker runs).

  - The groups: a session of each group shrunk for a stand-in of a version
    (one that differs wherever our program prints a given message) gives a
    session of a few steps at most on which the stand-in still differs,
    its answers parted by a blank or a line break (a blank line may stay), and
    without any one of its lines, or of the answers of a line, it is no
    session of its group or the stand-in does not differ; every candidate
    the shrinker runs is still of the group: one that ends with 0 ignores
    what would follow it, as our program shows, and one cut short does
    not; a prompts session's answers stay each on a line of their own. A
    table of candidates says which are in their group as the program reads
    them (a \\r is white space; blank and \\r\\n lines are bad input, up to
    the 0 that ends the session).
  - Nothing to spare: the checker, run on versions of each program, reports
    smaller sessions that lose no line and no answer of a line: without
    any one, a session is no session of its group, or ours and the version
    (run as the checker runs a candidate) are the same on it or differ in
    another kind. Three bad-input sessions of stack-records that kept a
    line to spare, made smaller again, have nothing to spare either.
  - The version that pops the oldest integer: compare.py shows a dialogue
    session of five steps at most, made from its first difference, on
    which it still differs from ours, and names the answer ours had just
    read where the outputs part: a pop (ours' reads are learnt for the
    smaller session, which no run before has shown).
  - The bounds: a version that spins shows a shrunk session found within
    MAX_SECONDS of its time; a stand-in that differs on no candidate is
    asked MAX_RUNS times, no more.
"""
import argparse
import ast
import json
import os
import pathlib
import re
import shlex
import stat
import subprocess
import sys
import tempfile

from testing import groups, menu, runs, sessions
import testing
from checker import checks, sandbox, versions  # noqa: E402  (tools/, found through testing)
from checker import our_runs, smaller_sessions  # noqa: E402
from checker import shrink as shrinking  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent
OLDEST = HERE / "compare-versions" / "pops-the-oldest.cpp"
LONG = 120  # seconds: a time limit that only stops a hang
AFTER_THE_END = b"\n4\n0\n"  # read only by a session that has not ended yet

# (program, group, session, the message ours prints where the stand-in
# differs, or None where it differs on every session, the most steps the
# shrunk session may have: it still differs, and loses no line nor answer)
SHRUNK = [
    ("stack-records", "dialogue", b"1\n2 42 hello\n5\n2\n1\n2 -7 world\n3\n0\n",
     b"Ekshx8h epityxws to stoixeio", 4),
    ("stack-records", "prompts", b"1\n5\n2\n1\n2\n42\nhello\n3\n0\n",
     b"Ekshx8h epityxws to stoixeio", 4),
    ("stack-integers", "dialogue", b"1\n2 -2147483648\n2 +2147483647\n2\n007\n3\n3\n3\n0\n",
     b"Ekshx8h epityxws o ari8mos -", 4),
    ("stack-integers", "bad-input", b"1\n2 abc\n2 5\n3\n0\n", None, 2),
    ("stack-records", "bad-input", b"1\n2 7 abcdefghijklmnopqrstuvwxyz\n3\n0\n",
     b"To stoixeio eishx8h", 3),
    # Without its create, the push reads no answers and its number 0 ends
    # the session: such a candidate is not cut short, and is never run.
    ("stack-records", "end-of-input", b"5\n1\n2 0 0\n4", b"H stoiva DEN einai kenh", 3),
    ("stack-visible", "end-of-input", b"1\n2 5\n3\n2 -", None, 0),
    # Without its create, a push reads no element: its answers go with the
    # create, or the create stays; they are never left to be read as options.
    ("stack-records", "bad-input", b"1\n2 1 a\n2 0 abcdefghijklmnopq\n3\n3\n0\n",
     b"To stoixeio eishx8h", 3),
    # Bad input that is a blank line, or \r\n, and a 0 past the one that
    # ends the session: the shrink drops what can go of them.
    ("stack-records", "bad-input", b"  \n1\n-\n3\n2  0  a\n0\n", b"To stoixeio eishx8h", 3),
    ("stack-records", "bad-input", b"1\r\n3\n4\n0\n0\n", b"H stoiva einai kenh", 3),
    ("stack-integers", "bad-input", b"\t\n1\n\n2 5 x\n3\n0\n", b"Ekshx8h", 4),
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
    ("stack-records", "bad-input", b"3\r\n0\n0\n", b"3\r\n0\n", True),  # read up to its 0
    ("stack-records", "bad-input", b"3\r\n0\n0\n", b"3\r\n", False),     # no 0 left
    ("stack-records", "bad-input", b"x\n0\r\n", b"x\n", False),  # a 0 before \r ends it
    ("stack-records", "bad-input", b"3\r\n0\n", b"3\n0\r\n", False),     # \r past the 0
    ("stack-records", "bad-input", b"3\r\n0\n", b"3\n0\n\n", False),     # a blank line too
    ("stack-records", "bad-input", b"3\r\n0\n", b"3\n0\nx\n", False),    # x is never read
    ("stack-records", "bad-input", b"  \n1\n-\n0\n", b"  \n1\n0\n", True),  # a blank line
    ("stack-records", "bad-input", b"  \n1\n-\n0\n", b"1\n-\n0\n", True),
    ("stack-records", "bad-input", b"  \n1\n-\n0\n", b"  1\n0\n", False),  # blanks, no line
    ("stack-records", "bad-input", b"12abc\n\t\n1\n0\n", b"\t\n1\n0\n", True),
    ("stack-records", "bad-input", b"\x0b4\n0\n", b"\x0b4\n0\n", True),  # \v, white space
    ("stack-records", "bad-input", b"\x0b4\n0\n", b"4\n0\n", False),
    ("stack-records", "end-of-input", b"1\n2 3 x", b"2 3 x", False),     # x read as an option
    ("stack-records", "end-of-input", b"1\n2 3 x\n2 -", b"1\n2 -", True),  # cut after a sign
    ("stack-records", "end-of-input", b"1\n2 3 0", b"1\n2 3", True),
    ("stack-records", "end-of-input", b"1\n2 3 0", b"2 3 0", False),      # 0 read as an option
    ("stack-visible", "end-of-input", b"1\n2 -", b"", True),
]


def ours(programs, program, given, folder):
    return runs.run_whole([programs[program]], given, LONG, folder).output


def check_groups(programs, folder):
    failures = []
    for program, group, given, message, most in SHRUNK:
        asked = []

        def stand_in(candidate, seconds_left):
            asked.append(candidate)
            return message is None or message in ours(programs, program, candidate, folder), 0.0
        found = shrinking.shrink(given, group, menu.MENUS[program], stand_in)
        what = f"{program}, {group}, {given!r}"
        if found.steps > most or found.bounded or not found.confirmed \
                or not stand_in(found.given, 0)[0]:
            failures.append(f"{what}: shrunk to {found.given!r}: not {most} steps at most that "
                            f"still differ (bounded {found.bounded}, confirmed {found.confirmed})")
        if any(b"  " in line or b"\t" in line for line in found.given.split(b"\n")
               if line.strip()):
            failures.append(f"{what}: shrunk to {found.given!r}, whose answers are parted by "
                            "more than a blank")
        failures += [f"{what}: shrunk to {found.given!r}, which still differs without {gone!r}"
                     for candidate, gone in one_less(found.given)
                     if groups.belongs(group, menu.MENUS[program], given, candidate)
                     and stand_in(candidate, 0)[0]]
        for candidate in asked:
            failures += [f"{what}: the candidate {candidate!r} {problem}"
                         for problem in out_of_group(programs, program, group, candidate, folder)]
    for program, group, original, candidate, expected in IN_GROUP:
        if groups.belongs(group, menu.MENUS[program], original, candidate) != expected:
            failures.append(f"{program}, {group}: {candidate!r} is {'not ' * expected}taken as "
                            f"a session of the group of {original!r}")
    return failures


def one_less(given):
    """The session without one of its lines, or without one answer of a
    line that holds several (its white space before it, or, for the line's
    first, after it): each with what went."""
    lines = re.findall(rb"[^\n]*\n|[^\n]+$", given)
    for at, line in enumerate(lines):
        yield b"".join(lines[:at] + lines[at + 1:]), line
        answers = list(re.finditer(rb"[^ \t\n\v\f\r]+", line))
        for number, answer in enumerate(answers if len(answers) > 1 else []):
            cut = (answer.start(), answers[1].start()) if number == 0 else \
                (answers[number - 1].end(), answer.end())
            shorter = line[:cut[0]] + line[cut[1]:]
            yield b"".join(lines[:at] + [shorter] + lines[at + 1:]), line[cut[0]:cut[1]]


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
    after two pushes shows the fault, and where the outputs part ours has
    just read that pop's 3."""
    own = programs["stack-integers"]
    done, shrunk = compare(tool, ["stack-integers", f"oldest={OLDEST}", "--only", "dialogue",
                                  "--reference", own, "--sessions", "6", "--timeout", str(LONG)],
                           folder)
    failures = []
    if not (shrunk and shrunk["steps"] <= 5 and shrunk["from"].startswith("case ")
            and f"made from {shrunk['from']} in " in done.stdout):
        failures.append(f"the session shown has not five steps at most: {shrunk}\n"
                        f"--- the output:\n{done.stdout}{done.stderr}")
    if shrunk and not any(re.match(r"the outputs part after answer \d+, '3'", line.strip())
                          for line in shrunk.get("report", [])):
        failures.append(f"the session shown does not name the pop ours had just read: "
                        f"{shrunk.get('report')}")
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


# The versions whose smaller sessions, as the checker reports them, are
# judged again without each line: some of them from random sessions, with
# blank and \r\n lines, and bad-input of stack-records among them.
PROPERTY_VERSIONS = {
    "stack-records": ["student-versions/stack-records/assert-at-exit",
                      "student-versions/stack-records/create-typo.c",
                      "student-versions/stack-records/destroy-keeps-stack.c",
                      "student-versions/stack-records/sixth-push.cpp"],
    "stack-integers": ["compare-versions/pops-the-oldest.cpp",
                       "student-versions/stack-integers/crlf-messages.c",
                       "student-versions/stack-integers/line-reader.c"],
    "stack-visible": ["student-versions/stack-visible/sign-skips-space.cpp",
                      "student-versions/stack-visible/create-keeps-top.c"],
}
PROPERTY_OPTIONS = ["--sessions", "40", "--seed", "2", "--timeout", "10", "--no-places"]

# (program, version, a bad-input session with a line to spare as the shrink
# once left it, the most steps of the session it is made into)
SPARE_LINES = [
    ("stack-records", "student-versions/stack-records/assert-at-exit", b"3\r\n0\n0\n", 2),
    ("stack-records", "student-versions/stack-records/option-minus-one.cpp",
     b"  \n1\n-\n3\n2  0  a\n0\n", 2),
    ("stack-records", "student-versions/stack-records/pushed-no-newline.c",
     b"12abc\n\t\n1\n2  0  a\n1\n\t\n4\n0\n", 4),
]


class Judge:
    """Ours and a version run on sessions as the checker runs the shrink's
    candidates (smaller_sessions.difference_on), in a sandbox where it would use one."""

    def __init__(self, program, reference, folder):
        self.sandboxed = sandbox.available().works
        self.folder = folder
        self.context = checks.Context(program, reference, 10, False, folder, checks.Pool(1),
                                      self.sandboxed)

    def version(self, path):
        version = versions.prepare(str(HERE / path), self.folder, self.sandboxed)
        if version.problem:
            raise RuntimeError(f"{path}: {version.problem.words}")
        return version

    def spare(self, version, origin, shrunk, kind, judgement=groups.judgement_of("dialogue")):
        """What can go of the session `shrunk`, made from the Check
        `origin`: each line or answer without which it is still a session
        of the group and still differs with the kind `kind`, judged by
        `judgement` (as the group judges)."""
        found = []
        with self.context.sandbox(version) as box:
            for candidate, gone in one_less(shrunk):
                if not groups.belongs(origin.group, menu.MENUS[self.context.program],
                                      origin.session.given, candidate):
                    continue
                difference, _ = smaller_sessions.difference_on(version, origin, candidate, box,
                                                               self.context,
                                                               self.context.timeout,
                                                               judgement)
                if difference is not None and difference.kind.value == kind:
                    found.append(gone)
        return found


def originals(program, group):
    """The sessions of the group that the checker ran with PROPERTY_OPTIONS,
    by name, as our_runs.our_checks() makes them."""
    count, seed = int(PROPERTY_OPTIONS[1]), int(PROPERTY_OPTIONS[3])
    cases, drawn = sessions.dialogue_cases(program), sessions.random_sessions(program, count, seed)
    if group == "prompts":
        return {check.session.name: check.session.given
                for check in our_runs.prompts_checks(cases, drawn)}
    return {s.name: s.given for s in cases + drawn if s.group == group}


def check_nothing_to_spare(tool, programs, folder):
    """Every smaller session the checker reports, for versions of each
    program, loses no line and no answer of a line: without any one it is
    no session of its group, the same as ours, or differs otherwise."""
    failures = []
    for program, paths in PROPERTY_VERSIONS.items():
        report = pathlib.Path(folder) / f"{program}.json"
        done = subprocess.run([sys.executable, str(tool), program,
                               *[str(HERE / path) for path in paths], "--reference",
                               programs[program], *PROPERTY_OPTIONS, "--json", str(report),
                               "--jobs", "4"], capture_output=True, text=True, timeout=1800)
        if not report.exists():
            failures.append(f"{program}: no report\n{done.stdout}{done.stderr}")
            continue
        judge = Judge(program, programs[program], folder)
        records = json.loads(report.read_text())["versions"]
        bad_input_shrunk = False
        for path, record in zip(paths, records):
            version = judge.version(path)
            for group, result in record["groups"].items():
                first = result.get("first_difference") or {}
                shrunk = first.get("shrunk")
                if not shrunk:
                    continue
                bad_input_shrunk |= group == "bad-input"
                what = f"{program}, {path}, {group}: {shrunk['input']}"
                if shrunk["bounded"]:
                    failures.append(f"{what}: the bounds stopped the search")
                    continue
                # exact-text's sessions are the dialogue's, judged by their bytes.
                runs_of = groups.BY_NAME[group].sessions_of
                origin = checks.Check(runs_of, sessions.Session(
                    shrunk["from"], originals(program, runs_of)[shrunk["from"]], runs_of), None)
                given = ast.literal_eval("b" + shrunk["input"])
                failures += [f"{what} still differs so without {gone!r}"
                             for gone in judge.spare(version, origin, given, first["kind"],
                                                     groups.judgement_of(group))]
        if program == "stack-records" and not bad_input_shrunk:
            failures.append(f"{program}: no smaller session of bad-input to judge")
    return failures


def check_spare_lines(programs, folder):
    """Sessions in which the shrink left a line that could go, made smaller
    again: within their bounds, with nothing to spare."""
    failures = []
    for program, path, given, most in SPARE_LINES:
        judge = Judge(program, programs[program], folder)
        version = judge.version(path)
        origin = checks.Check("bad-input", sessions.Session("spare", given, "bad-input"), None)
        origin = our_runs.run_ours(judge.context, origin)
        with judge.context.sandbox(version) as box:
            smaller = smaller_sessions.smaller_session(version, origin, box, judge.context)
        found, what = smaller.found, f"{path}, {given!r}"
        if smaller.difference is None or found.steps > most or found.bounded:
            failures.append(f"{what}: made into {found.given!r}, not {most} steps at most "
                            "that still differ")
            continue
        failures += [f"{what}: made into {found.given!r}, which still differs so without "
                     f"{gone!r}" for gone in judge.spare(version, origin, found.given,
                                                         smaller.difference.kind.value)]
    return failures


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
        failures += check_spare_lines(programs, folder)
        failures += check_nothing_to_spare(args.compare, programs, folder)
    return testing.report(failures)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks the call-graph profile that a run of stack-records writes.

Runs a session in a fresh folder that holds a stale gmon.out and reads the
new profile with gprof: every operation must show its exact call count, and
no helper that the sources declare inline may show (the compiler inlines
it, so its calls are not counted). The call graph must name the true
callers of the calls that an optimised build can make as a jump at the end
of a function (a sibling call: the callee then returns to its caller's
caller, and gprof names that one). Then runs the session where gmon.out
cannot be created: the failure is reported on standard error and the
dialogue still ends with status 0.

With --not-optimised the helpers declared inline may show: a build without
optimisation inlines nothing. With --no-call-counts the profile is only
checked to be written anew and not empty: MinGW's gprof shows wrong call
counts for the gmon.out of a Windows program.

Each run has a time limit and keeps at most a few MiB of what it prints;
the test ends at the first run that goes over either.
"""
import argparse
import os
import pathlib
import re
import subprocess
import sys
import tempfile

import testing
from testing import runs

SOURCES = pathlib.Path(__file__).resolve().parent.parent / "stack-records"
TIMEOUT = 120  # seconds for one run, which takes one at most on a busy machine

# Three pushes, a push whose number cannot be read (the rest of its line is
# dropped), two pops, one empty test; the stack still exists at option 0.
SESSION = b"1\n2 1 a\n2 2 b\n2 3 c\n2 x\n3\n3\n4\n0\n"
EXPECTED_CALLS = {
    "print_options": 9,
    "Stoiva_Constructor": 1,
    "Stoiva_Destructor": 1,
    "Stoiva_othisi": 3,
    "Stoiva_gemati": 3,
    "Stoiva_exagogi": 2,
    "Stoiva_keni": 3,
    "TSstoiva_readValue": 4,
    "TSstoiva_setValue1": 5,
    "TSstoiva_writeValue": 2,
}
# The callers that the call graph must name, and no others. The copy
# operation is handed to push and pop, which call it last; the line of the
# refused push is dropped by the last call of pushElement, main's step for
# option 2, which is declared inline: main makes the call once it is
# inlined (the session has no choice that main itself must drop).
def expected_callers(optimised):
    return {
        "TSstoiva_setValue1": {"Stoiva_othisi", "Stoiva_exagogi"},
        "ConsoleInput_skipLine": {"main" if optimised else "pushElement"},
    }
# A line of the flat profile: %time, cumulative and self seconds, then the
# calls and the two times per call, then the name with its parameters.
FLAT_LINE = re.compile(r"^\s*[\d.]+\s+[\d.]+\s+[\d.]+\s+(\d+)\s+[\d.]+\s+[\d.]+\s+(\w+)")
# In an entry of the call graph, the line of the function itself starts
# with its index; the lines above it are its callers, with the calls from
# each (made/all) before the caller's name.
GRAPH_PRIMARY_LINE = re.compile(r"^\[\d+\]\s+[\d.]+\s+[\d.]+\s+[\d.]+\s+\d+\S*\s+(\w+)")
GRAPH_CALLER_LINE = re.compile(r"^\s+[\d.]+\s+[\d.]+\s+\d+/\d+\s+(\w+)")
# A function that the sources declare inline: "static inline int peekChar(".
INLINE_DECLARATION = re.compile(r"^[ \t]*(?:static[ \t]+)?inline[ \t][^;(]*?\b(\w+)[ \t]*\(",
                                re.MULTILINE)


def gprof(program, folder, *options):
    return subprocess.run(["gprof", "-b", *options, program, "gmon.out"], cwd=folder,
                          capture_output=True, text=True, check=True).stdout


def call_counts(program, folder):
    counts = {}
    for line in gprof(program, folder, "-p").splitlines():
        m = FLAT_LINE.match(line)
        if m:
            counts[m.group(2)] = int(m.group(1))
    return counts


def callers(program, folder):
    """Each function of the call graph with the set of callers it names."""
    named = {}
    above = set()  # the callers of the entry being read, until its own line
    for line in gprof(program, folder, "-q").splitlines():
        if line.startswith("-----"):
            above = set()
        elif m := GRAPH_PRIMARY_LINE.match(line):
            named[m.group(1)] = above
            above = set()  # the lines below are the functions it calls
        elif m := GRAPH_CALLER_LINE.match(line):
            above.add(m.group(1))
    return named


def inline_helpers():
    """The functions that the program's sources declare inline."""
    names = set()
    for source in sorted(SOURCES.glob("*.cpp")) + sorted(SOURCES.glob("*.h")):
        names.update(INLINE_DECLARATION.findall(source.read_text()))
    return names


def profile_failures(program, folder, optimised):
    failures = []
    counts = call_counts(program, folder)
    for name, calls in EXPECTED_CALLS.items():
        if counts.get(name) != calls:
            failures.append(f"{name}: {counts.get(name)} calls, expected {calls}")
    if optimised:
        for name in sorted(inline_helpers() & counts.keys()):
            failures.append(f"{name}, declared inline, is a counted call ({counts[name]} calls)")
    graph = callers(program, folder)
    for name, expected in expected_callers(optimised).items():
        if graph.get(name) != expected:
            failures.append(f"{name}: called by {sorted(graph.get(name, []))} in the call graph, "
                            f"expected {sorted(expected)}")
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--emulator", default="", help="runs the program")
    parser.add_argument("--not-optimised", action="store_true",
                        help="a build that inlines nothing: helpers declared inline may show")
    parser.add_argument("--no-call-counts", action="store_true")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    command = ([args.emulator] if args.emulator else []) + [program]
    testing.limit_file_size(emulator=args.emulator)
    failures = []

    def run(what, folder):
        return testing.ended_by_itself(runs.run_whole(command, SESSION, TIMEOUT, folder), what)

    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "gmon.out"), "wb") as stale:
            stale.write(b"not a profile")
        done = run("the profiled run", folder)
        if done.status != 0 or done.errors:
            failures.append(f"profiled run: status {done.status}, stderr {done.errors!r}")
        written = pathlib.Path(folder, "gmon.out")
        profile = written.read_bytes() if written.is_file() else b""
        if profile in (b"", b"not a profile"):
            failures.append(f"gmon.out not written anew: it holds {profile!r}")
        elif not args.no_call_counts:
            failures += profile_failures(program, folder, not args.not_optimised)

    with tempfile.TemporaryDirectory() as folder:
        os.mkdir(os.path.join(folder, "gmon.out"))
        done = run("the run with gmon.out a folder", folder)
        if done.status != 0:
            failures.append(f"with gmon.out a folder: status {done.status}")
        if b"gmon.out" not in done.errors:
            failures.append(f"with gmon.out a folder: stderr {done.errors!r}")
    return testing.report(failures)


if __name__ == "__main__":
    sys.exit(testing.run_test(main))

#!/usr/bin/env python3
"""Checks the call-graph profile that a run of stack-records writes.

Runs a session in a fresh folder that holds a stale gmon.out and reads the
new profile with gprof: every operation must show its exact call count.
Then runs it where gmon.out cannot be created: the failure is reported on
standard error and the dialogue still ends with status 0.

With --no-call-counts the profile is only checked to be written anew and
not empty: MinGW's gprof shows wrong call counts for the gmon.out of a
Windows program.
"""
import argparse
import os
import pathlib
import re
import subprocess
import sys
import tempfile

# Three pushes, two pops, one empty test; the stack still exists at option 0.
SESSION = b"1\n2 1 a\n2 2 b\n2 3 c\n3\n3\n4\n0\n"
EXPECTED_CALLS = {
    "print_options": 8,
    "Stoiva_Constructor": 1,
    "Stoiva_Destructor": 1,
    "Stoiva_othisi": 3,
    "Stoiva_gemati": 3,
    "Stoiva_exagogi": 2,
    "Stoiva_keni": 3,
    "TSstoiva_readValue": 3,
    "TSstoiva_setValue1": 5,
    "TSstoiva_writeValue": 2,
}
# A line of the flat profile: %time, cumulative and self seconds, then the
# calls and the two times per call, then the name with its parameters.
FLAT_LINE = re.compile(r"^\s*[\d.]+\s+[\d.]+\s+[\d.]+\s+(\d+)\s+[\d.]+\s+[\d.]+\s+(\w+)")


def call_counts(program, folder):
    flat = subprocess.run(["gprof", "-b", "-p", program, "gmon.out"], cwd=folder,
                          capture_output=True, text=True, check=True).stdout
    counts = {}
    for line in flat.splitlines():
        m = FLAT_LINE.match(line)
        if m:
            counts[m.group(2)] = int(m.group(1))
    return counts


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--emulator", default="", help="runs the program")
    parser.add_argument("--no-call-counts", action="store_true")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    command = ([args.emulator] if args.emulator else []) + [program]
    failures = []

    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "gmon.out"), "wb") as stale:
            stale.write(b"not a profile")
        done = subprocess.run(command, input=SESSION, capture_output=True, cwd=folder)
        if done.returncode != 0 or done.stderr:
            failures.append(f"profiled run: status {done.returncode}, stderr {done.stderr!r}")
        written = pathlib.Path(folder, "gmon.out")
        profile = written.read_bytes() if written.is_file() else b""
        if profile in (b"", b"not a profile"):
            failures.append(f"gmon.out not written anew: it holds {profile!r}")
        elif not args.no_call_counts:
            counts = call_counts(program, folder)
            for name, calls in EXPECTED_CALLS.items():
                if counts.get(name) != calls:
                    failures.append(f"{name}: {counts.get(name)} calls, expected {calls}")

    with tempfile.TemporaryDirectory() as folder:
        os.mkdir(os.path.join(folder, "gmon.out"))
        done = subprocess.run(command, input=SESSION, capture_output=True, cwd=folder)
        if done.returncode != 0:
            failures.append(f"with gmon.out a folder: status {done.returncode}")
        if b"gmon.out" not in done.stderr:
            failures.append(f"with gmon.out a folder: stderr {done.stderr!r}")

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Runs a program on input that no user types but anyone can pipe in.

Each hostile input is paired with a short one that the program must answer
alike: a 64 MiB line reads as its first few characters, ten thousand digits
as a number too large, NUL bytes as letters, \\r\\n as \\n. Both must give
the same output and exit status 0, nothing on standard error, and the long
lines must not make the program hold them: its peak resident memory may
exceed that of the short run by MEMORY_SLACK_KIB at most.

A session of many rounds must not grow either: its peak memory may exceed
that of a few rounds by MEMORY_SLACK_KIB at most.

Then a whole session is cut at every byte: each cut must end with status 0
and nothing on standard error within TIMEOUT seconds, never spinning at
the end of the input.

What a program prints comes through pipes, and a run that prints more than
OUTPUT_LIMIT or runs over its time limit is stopped and ends the test; no
file grows past the long inputs' size and a few MiB.
"""
import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile

import testing
from testing import runs

BIG = 64 << 20  # bytes of a long line
MEMORY_SLACK_KIB = 4096  # a few MiB: the line must not be held, nor its number
# The limits only stop a program that hangs: many times what a run takes
# while every core is busy with other work (tests/busy-machine.sh).
LONG_TIMEOUT = 300  # seconds; a 64 MiB line takes 2 on a sanitizer build, 15 on a busy one
TIMEOUT = 120  # seconds for a short session: ten at most on a busy machine
OUTPUT_LIMIT = 1 << 20  # bytes; a run here prints some KiB, a session of rounds is not kept
PEAK_MEMORY = None  # the helper program, from --peak-memory

# (name, input, the short input that must be answered alike). An input is
# a list of parts; (text, size) is text repeated to size bytes, written out
# in pieces so that the test never holds a long line either.
CASES = [
    ("a 64 MiB line of letters at the menu",
     [b"1\n", (b"x", BIG), b"\n4\n0\n"], [b"1\nx\n4\n0\n"]),
    ("a 64 MiB number at the menu",
     [b"1\n", (b"9", BIG), b"\n4\n0\n"], [b"1\n99999999999999999999\n4\n0\n"]),
    ("64 MiB of blanks before a choice",
     [b"1\n", (b" ", BIG), b"4\n0\n"], [b"1\n 4\n0\n"]),
    ("a 64 MiB word after a pushed number",
     [b"1\n2 5 ", (b"w", BIG), b"\n3\n0\n"], [b"1\n2 5 wwwwwwwwwwwwwwwwwwww\n3\n0\n"]),
    ("ten thousand digits at the menu",
     [b"1\n", (b"9", 10000), b"\n4\n0\n"], [b"1\n99999999999999999999\n4\n0\n"]),
    ("ten thousand digits after a minus sign at the menu",
     [b"1\n-", (b"9", 10000), b"\n4\n0\n"], [b"1\n-99999999999999999999\n4\n0\n"]),
    ("ten thousand digits as the number pushed",
     [b"1\n2 ", (b"8", 10000), b" w\n3\n0\n"], [b"1\n2 88888888888888888888 w\n3\n0\n"]),
    ("a sign alone at the menu", [b"1\n+\n-\n4\n0\n"], [b"1\nx\nx\n4\n0\n"]),
    ("NUL bytes at the menu", [b"1\n\0\0\n4\n0\n"], [b"1\nx\n4\n0\n"]),
    ("\\r\\n line ends", [b"1\r\n2 5 ab\r\n4\r\n3\r\n0\r\n"], [b"1\n2 5 ab\n4\n3\n0\n"]),
]

# Sessions of many rounds, whose peak memory must stay that of a few rounds:
# (name, one round, rounds). Their output is not kept.
ROUNDS = [("100,000 rounds of creating, pushing, popping and destroying",
           b"1\n2 7 abc\n3\n2 1 x\n5\n", 100000)]
FEW_ROUNDS = 10
# AddressSanitizer keeps freed blocks in quarantine, up to 256 MiB (and
# with Clang a quarantine for each thread too), and frames of returned
# calls in pools of fake stacks, some MiB, which a session of many rounds
# would fill: neither is the program's, and neither is there for the rounds.
NO_SANITIZER_POOLS = ["env", "ASAN_OPTIONS=" + os.environ.get("ASAN_OPTIONS", "")
                      + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0"
                      + ":detect_stack_use_after_return=0"]

# A session through every option, every kind of answer and both line ends.
SESSION = (b"1\n2 7 abc\n2 -12 xyz\r\n3\n4\n6\n+5\n-\n99999999999\n\0\n"
           b"5\n3\n2 8 q\n1\n0\n")


def write_input(path, parts):
    with open(path, "wb") as f:
        for part in parts:
            if isinstance(part, tuple):
                text, size = part
                piece = text * ((1 << 20) // len(text))
                for _ in range(size // len(piece)):
                    f.write(piece)
                f.write(text * (size % len(piece) // len(text)))
            else:
                f.write(part)


def run(program, input_path, folder, timeout, keep_output=True, prefix=()):
    """Runs the program, under the command `prefix` if any; returns its
    status, output, errors and peak KiB. Output not kept goes to /dev/null."""
    peak_file = os.path.join(folder, "peak")
    with open(input_path, "rb") as stdin:
        done = runs.run_whole([*prefix, PEAK_MEMORY, peak_file, program], stdin, timeout, folder,
                            OUTPUT_LIMIT, subprocess.PIPE if keep_output else subprocess.DEVNULL)
    if not done.ended_by_itself:
        with open(input_path, "rb") as given:
            raise testing.Runaway(f"the input of {os.path.getsize(input_path)} bytes that "
                                  f"begins {given.read(40)!r}: {runs.how_it_ended(done)}")
    status = done.status
    if status > 128:  # the helper tells the signal that ended the program so
        return f"ended by signal {status - 128}", done.output, done.errors, 0
    if status < 0:
        return runs.how_it_ended(done), done.output, done.errors, 0
    with open(peak_file) as peak:
        return status, done.output, done.errors, int(peak.read())


def how_it_ended(status, errors):
    """What is wrong with the end of a run: a status other than 0, or
    anything on standard error."""
    failures = [] if status == 0 else [f"exit status {status}"]
    if errors:
        failures.append(f"standard error {errors[:300]!r}")
    return failures


def memory_growth(kib, base_kib, base):
    """What is wrong with a peak memory that exceeds the base run's by more
    than MEMORY_SLACK_KIB."""
    if kib - base_kib <= MEMORY_SLACK_KIB:
        return []
    return [f"peak memory {kib} KiB, {kib - base_kib} KiB over {base}'s {base_kib} KiB"]


def check_case(program, folder, name, parts, short_parts):
    path = os.path.join(folder, "input")
    write_input(path, short_parts)
    expected_status, expected, _, short_kib = run(program, path, folder, TIMEOUT)
    write_input(path, parts)
    status, output, errors, kib = run(program, path, folder, LONG_TIMEOUT)
    os.remove(path)
    failures = how_it_ended(status, errors)
    if expected_status != 0:
        failures.append(f"the short input's exit status {expected_status}")
    if output != expected:
        at = next((i for i, (a, b) in enumerate(zip(output, expected)) if a != b),
                  min(len(output), len(expected)))
        failures.append(f"output differs from the short input's at byte {at}: "
                        f"{output[max(0, at - 60):at + 60]!r} instead of "
                        f"{expected[max(0, at - 60):at + 60]!r}")
    failures += memory_growth(kib, short_kib, "the short input")
    return [f"{name}: {failure}" for failure in failures]


def check_rounds(program, folder, name, round_input, rounds):
    path = os.path.join(folder, "input")
    write_input(path, [(round_input, len(round_input) * FEW_ROUNDS)])
    _, _, _, few_kib = run(program, path, folder, TIMEOUT, False, NO_SANITIZER_POOLS)
    write_input(path, [(round_input, len(round_input) * rounds)])
    status, _, errors, kib = run(program, path, folder, LONG_TIMEOUT, False,
                                 NO_SANITIZER_POOLS)
    os.remove(path)
    failures = how_it_ended(status, errors)
    failures += memory_growth(kib, few_kib, f"{FEW_ROUNDS} rounds")
    return [f"{name}: {failure}" for failure in failures]


def check_cut(program, at):
    with tempfile.TemporaryDirectory() as folder:  # for files the program writes
        path = os.path.join(folder, "input")
        write_input(path, [SESSION[:at]])
        status, _, errors, _ = run(program, path, folder, TIMEOUT)
    failures = how_it_ended(status, errors)
    return [f"input cut after {SESSION[:at]!r}: {failure}" for failure in failures]


def main():
    global PEAK_MEMORY
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--peak-memory", required=True,
                        help="the helper that runs a program and reports its peak memory")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    PEAK_MEMORY = os.path.abspath(args.peak_memory)
    testing.limit_file_size(BIG + testing.FILE_LIMIT)  # the long inputs, and a few MiB
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for name, parts, short_parts in CASES:
            failures += check_case(program, folder, name, parts, short_parts)
        for name, round_input, rounds in ROUNDS:
            failures += check_rounds(program, folder, name, round_input, rounds)
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
        cuts = [pool.submit(check_cut, program, at) for at in range(len(SESSION) + 1)]
        try:
            for cut in cuts:
                failures += cut.result()
        finally:
            pool.shutdown(cancel_futures=True)  # after a runaway, the cuts not begun
    return testing.report(failures)


if __name__ == "__main__":
    sys.exit(testing.run_test(main))

#!/usr/bin/env python3
"""Counts the writes of standard output in a long piped session.

A program writes out its pending output only where a read would wait. When
a script pipes a whole session in, the answers are all there from the start
and no read waits but the one at the end: standard output is then written
only as its buffer fills, and the session costs no more write calls than
its bytes need at the buffer's size, plus a few. A program that wrote out
before every read would print the same bytes with one write per answer.

The session is in a pipe, whole, before the program starts; strace counts
the program's write calls on descriptor 1, so the count is exact. The run
has a time limit and keeps at most OUTPUT_LIMIT of what it prints.
"""
import argparse
import fcntl
import os
import pathlib
import re
import sys
import tempfile

import testing
from testing import runs

# The size of standard output's buffer, in bytes: the programs' own, what a
# pipe holds (not the C library's few KiB).
OUTPUT_BUFFER_SIZE = 65536
# The writes allowed beyond the bytes' need: the read at the end of the
# session waits, and the program writes out what is left when it ends.
EXTRA_WRITES = 4

ROUNDS = 3000  # some 40,000 answers: 0.1 MiB of input, 8 to 10 MiB of output
# One round of each program's session: every option, pushes beyond the top,
# pops below the bottom, and answers that cannot be read.
ROUND = {
    "stack-records": b"1\n2 7 abc\n2 -12 w\n2 3 x\n4\n3\n3\n3\n3\nq\n2 q 1\n6\n5\n5\n",
    "stack-integers": b"1\n2 7\n2 -12\n2 3\n4\n3\n3\n3\n3\nq\n2 q\n6\n5\n5\n",
    "stack-visible": b"1\n2 7\n2 -12\n2 3\n4\n3\n3\n3\n3\nq\n2 q\n6\n5\n4\n",
}
TIMEOUT = 300  # seconds for the whole run, traced
OUTPUT_LIMIT = 64 << 20  # bytes; more is a runaway

# The calls that write to a descriptor, and the lines of the trace that show
# one on descriptor 1 (a call that strace shows in two parts, "unfinished"
# and then "resumed", is counted by its first).
WRITE_CALLS = ["write", "writev", "pwrite64", "pwritev", "pwritev2"]
WRITE_TO_STANDARD_OUTPUT = re.compile(rb"^(?:\d+ +)?(?:%s)\(1," % "|".join(WRITE_CALLS).encode(),
                                      re.MULTILINE)


def piped_input(session):
    """A pipe that holds the whole session, its writing end closed."""
    reading, writing = os.pipe()
    fcntl.fcntl(writing, fcntl.F_SETPIPE_SZ, len(session))  # raises if it cannot hold it
    os.write(writing, session)
    os.close(writing)
    return reading


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--strace", required=True, help="the strace program")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    session = ROUND[pathlib.Path(program).stem] * ROUNDS + b"0\n"
    testing.limit_file_size()  # the trace too

    with tempfile.TemporaryDirectory() as folder:  # for files the program writes
        trace = pathlib.Path(folder) / "trace"
        standard_input = piped_input(session)
        # The leak check of the sanitizer build cannot run under strace; the
        # other tests make it.
        without_leak_check = "ASAN_OPTIONS=" + os.environ.get("ASAN_OPTIONS", "") + \
            ":detect_leaks=0"
        done = runs.run_whole(["env", without_leak_check, args.strace, "-f", "-qq",
                             "-e", f"trace={','.join(WRITE_CALLS)}", "-e", "signal=none",
                             "-o", str(trace), program],
                            standard_input, TIMEOUT, folder, OUTPUT_LIMIT)
        os.close(standard_input)
        writes = len(WRITE_TO_STANDARD_OUTPUT.findall(trace.read_bytes()))

    if not done.ended_by_itself:
        return testing.report([f"the traced run: {runs.how_it_ended(done)}"])
    printed = len(done.output)
    needed = -(-printed // OUTPUT_BUFFER_SIZE)
    print(f"{printed} bytes printed in {writes} writes; {needed} writes of {OUTPUT_BUFFER_SIZE} "
          f"bytes hold them")
    failures = []
    if done.status != 0:
        failures.append(runs.how_it_ended(done))
    if done.errors:
        failures.append(f"standard error is not empty: {done.errors[:400]!r}")
    if writes > needed + EXTRA_WRITES:
        failures.append(f"{writes} writes, more than {needed} + {EXTRA_WRITES}: the program "
                        "writes out while the answers are already there")
    return testing.report(failures)


if __name__ == "__main__":
    sys.exit(main())

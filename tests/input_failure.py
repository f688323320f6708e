#!/usr/bin/env python3
"""Runs a program on standard inputs that end at once, and on ones that fail.

Every kind of standard input that ends at once (/dev/null, an empty pipe,
an empty file, a socket whose peer has shut down) must give the output of
the case EMPTY (its .out, with @strerror(0)@ the system's text for 0):
status 0, nothing on standard error, and in stack-records an error line
with the number 0, whatever the kind of input.

A read that fails is not the end of the input: standard input a folder
(reads fail with EISDIR) and a closed descriptor (EBADF) give the same
output, the error line (in stack-records) naming the read's own error,
then the report "PROGRAM: cannot read standard input: TEXT" on standard
error and status 1.

Each run has a time limit and keeps at most a few MiB of what it prints;
the test ends at the first run that goes over either.
"""
import argparse
import errno
import os
import pathlib
import socket
import subprocess
import sys
import tempfile

import testing
from testing import runs

TIMEOUT = 120  # seconds for one run, which takes ten at most on a busy machine
CLOSED_INPUT = ["sh", "-c", 'exec "$0" <&-']  # runs the program named next with descriptor 0 closed


def error_line(number):
    return (f"error in option: integer (0) error code is {number} "
            f"{os.strerror(number)}\n").encode()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--empty-case", required=True, type=pathlib.Path,
                        help="the dialogue case of an empty input, without suffix")
    parser.add_argument("--reports-choice", action="store_true",
                        help="the program prints an error line for a failed choice")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    name = pathlib.Path(program).stem
    at_end = args.empty_case.with_suffix(".out").read_bytes().replace(
        b"@strerror(0)@", os.strerror(0).encode())
    testing.limit_file_size()
    failures = []

    def check(what, command, stdin, expected_output, expected_status, expected_errors):
        done = testing.ended_by_itself(runs.run_whole(command, stdin, TIMEOUT, folder), what)
        if done.output != expected_output:
            failures.append(f"{what}: standard output ends {done.output[-120:]!r}, "
                            f"expected {expected_output[-120:]!r}")
        if done.status != expected_status:
            failures.append(f"{what}: exit status {done.status}, "
                            f"expected {expected_status}")
        if done.errors != expected_errors:
            failures.append(f"{what}: standard error {done.errors[:200]!r}, "
                            f"expected {expected_errors!r}")

    with tempfile.TemporaryDirectory() as folder:
        empty_file = os.path.join(folder, "empty")
        open(empty_file, "wb").close()
        ours, theirs = socket.socketpair()
        ours.shutdown(socket.SHUT_WR)
        with open(os.devnull, "rb") as null, open(empty_file, "rb") as empty:
            for what, stdin in [("/dev/null", null), ("an empty pipe", b""),
                                ("an empty file", empty), ("a socket", theirs)]:
                check(what, [program], stdin, at_end, 0, b"")
        ours.close()
        theirs.close()

        folder_fd = os.open(folder, os.O_RDONLY)
        try:
            for what, stdin, command, number in [
                    ("a folder", folder_fd, [program], errno.EISDIR),
                    ("a closed descriptor", subprocess.DEVNULL, CLOSED_INPUT + [program],
                     errno.EBADF)]:
                expected = at_end
                if args.reports_choice:
                    expected = at_end[:-len(error_line(0))] + error_line(number)
                report = f"{name}: cannot read standard input: {os.strerror(number)}\n"
                check(what, command, stdin, expected, 1, report.encode())
        finally:
            os.close(folder_fd)
    return testing.report(failures)


if __name__ == "__main__":
    sys.exit(testing.run_test(main))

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
"""
import argparse
import errno
import os
import pathlib
import socket
import subprocess
import sys
import tempfile

TIMEOUT = 120  # seconds for one run, which takes ten at most on a busy machine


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
    failures = []

    def check(what, done, expected_output, expected_status, expected_errors):
        if done.stdout != expected_output:
            failures.append(f"{what}: standard output ends {done.stdout[-120:]!r}, "
                            f"expected {expected_output[-120:]!r}")
        if done.returncode != expected_status:
            failures.append(f"{what}: exit status {done.returncode}, "
                            f"expected {expected_status}")
        if done.stderr != expected_errors:
            failures.append(f"{what}: standard error {done.stderr[:200]!r}, "
                            f"expected {expected_errors!r}")

    def run(folder, stdin, before_start=None):
        return subprocess.run([program], stdin=stdin, preexec_fn=before_start,
                              capture_output=True, timeout=TIMEOUT, cwd=folder)

    with tempfile.TemporaryDirectory() as folder:
        empty_file = os.path.join(folder, "empty")
        open(empty_file, "wb").close()
        ours, theirs = socket.socketpair()
        ours.shutdown(socket.SHUT_WR)
        with open(os.devnull, "rb") as null, open(empty_file, "rb") as empty:
            for what, stdin in [("/dev/null", null), ("an empty pipe", subprocess.PIPE),
                                ("an empty file", empty), ("a socket", theirs)]:
                check(what, run(folder, stdin), at_end, 0, b"")
        ours.close()
        theirs.close()

        folder_fd = os.open(folder, os.O_RDONLY)
        try:
            for what, stdin, before_start, number in [
                    ("a folder", folder_fd, None, errno.EISDIR),
                    ("a closed descriptor", subprocess.DEVNULL, lambda: os.close(0),
                     errno.EBADF)]:
                expected = at_end
                if args.reports_choice:
                    expected = at_end[:-len(error_line(0))] + error_line(number)
                report = f"{name}: cannot read standard input: {os.strerror(number)}\n"
                check(what, run(folder, stdin, before_start), expected, 1, report.encode())
        finally:
            os.close(folder_fd)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

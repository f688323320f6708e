#!/usr/bin/env python3
"""Runs a program on a standard input that fails at the first read.

A read error counts as the end of the input: the program ends with status 0,
and stack-records reports the failed choice with the error's own number.
Standard input is a folder (reads fail with EISDIR) and then a closed
descriptor (EBADF).
"""
import argparse
import errno
import os
import subprocess
import sys
import tempfile


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--reports-choice", action="store_true",
                        help="the program prints an error line for a failed choice")
    args = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        folder_fd = os.open(folder, os.O_RDONLY)
        try:
            runs = [("a folder", folder_fd, None, errno.EISDIR),
                    ("a closed descriptor", subprocess.DEVNULL, lambda: os.close(0),
                     errno.EBADF)]
            for what, stdin, before_start, number in runs:
                done = subprocess.run([args.program], stdin=stdin, preexec_fn=before_start,
                                      capture_output=True, timeout=60, cwd=folder)
                if done.returncode != 0:
                    failures.append(f"{what}: exit status {done.returncode}")
                expected_end = (f"error in option: integer (0) error code is {number} "
                                f"{os.strerror(number)}\n").encode()
                if args.reports_choice and not done.stdout.endswith(expected_end):
                    failures.append(f"{what}: output ends {done.stdout[-80:]!r}")
                if done.stderr:
                    failures.append(f"{what}: standard error {done.stderr[:200]!r}")
        finally:
            os.close(folder_fd)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Runs a program whose standard output cannot be written.

With standard output on a full device (/dev/full) every write fails. The
dialogue goes on reading as usual; when it ends, by option 0 or the end of
the input, the program says so on standard error with the system's text for
the error and ends with status 1. The sessions cover the end at every place
in the output buffer, and answers that arrive one at a time, each once the
program waits for it. The program must read on to the end of a long input
(it stops early if writing that input to it fails).

A reader that closes its end of the pipe ends the program by SIGPIPE, as it
does any filter; and a run whose output was written ends with status 0 and
nothing on standard error.
"""
import argparse
import errno
import os
import pathlib
import signal
import subprocess
import sys
import tempfile
import time

TIMEOUT = 30  # seconds for one run

# Whole sessions, given at once: each k adds one more menu, so that the end
# falls at every place in the output buffer, and the refused pushes put
# their prompts and a read that sets errno of its own there too.
SESSIONS = ([("option 0 after %d empty tests" % k, b"1\n" + b"4\n" * k + b"0\n") for k in range(40)]
            + [("the end of input after %d empty tests" % k, b"1\n" + b"4\n" * k)
               for k in range(40)]
            + [("option 0 after %d refused pushes" % k, b"1\n" + b"2 99999999999 w\n" * k + b"0\n")
               for k in range(30)]
            + [("a push and a pop, then option 0", b"1\n2 7 abc\n3\n0\n"),
               ("the end of input in an answer to push", b"1\n2 7")])
# Sessions whose answers arrive one at a time, each once the program waits.
ANSWERED = [("answers one at a time, then option 0", [b"1\n", b"2 7 abc\n", b"3\n", b"0\n"]),
            ("answers one at a time, then the end of input", [b"1\n", b"4\n", b"3\n"])]
LONG_INPUT = b"1\n" + b"4\n" * (1 << 19) + b"0\n"  # 1 MiB, far more than a pipe holds


def wait_until_reading(process):
    """Waits until the program is blocked reading standard input."""
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline and process.poll() is None:
        try:
            # The number of the system call it waits in (0, read) and its
            # first argument, the descriptor.
            call = pathlib.Path(f"/proc/{process.pid}/syscall").read_text().split()
        except OSError:
            time.sleep(0.2)  # no such file here: give it time instead
            return
        if call[:2] == ["0", "0x0"]:
            return
        time.sleep(0.005)


def run_answered(command, parts, stdout, folder):
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=stdout,
                               stderr=subprocess.PIPE, cwd=folder)
    for part in parts:
        wait_until_reading(process)
        process.stdin.write(part)
        process.stdin.flush()
    process.stdin.close()
    errors = process.stderr.read()
    return process.wait(TIMEOUT), errors


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    name = pathlib.Path(program).stem
    report = f"{name}: cannot write standard output: {os.strerror(errno.ENOSPC)}\n".encode()
    failures = []

    def expect_full_device_report(what, status, errors):
        if status != 1:
            failures.append(f"{what}: exit status {status}, expected 1")
        if errors != report:
            failures.append(f"{what}: standard error {errors!r}, expected {report!r}")

    with tempfile.TemporaryDirectory() as folder, open("/dev/full", "wb") as full:
        for what, session in SESSIONS:
            done = subprocess.run([program], input=session, stdout=full,
                                  stderr=subprocess.PIPE, cwd=folder, timeout=TIMEOUT)
            expect_full_device_report(what, done.returncode, done.stderr)

        for what, parts in ANSWERED:
            status, errors = run_answered([program], parts, full, folder)
            expect_full_device_report(what, status, errors)

        # The whole long input must go in: the program keeps reading.
        process = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=full,
                                   stderr=subprocess.PIPE, cwd=folder)
        try:
            process.stdin.write(LONG_INPUT)
            process.stdin.close()
        except BrokenPipeError:
            failures.append("a long input: the program stopped reading before its end")
        expect_full_device_report("a long input", process.wait(TIMEOUT), process.stderr.read())

        # A reader that has gone away: the first write raises SIGPIPE.
        read_end, write_end = os.pipe()
        os.close(read_end)
        done = subprocess.run([program], input=b"1\n4\n0\n", stdout=write_end,
                              stderr=subprocess.PIPE, cwd=folder, timeout=TIMEOUT)
        os.close(write_end)
        if done.returncode != -signal.SIGPIPE:
            failures.append(f"a closed pipe: exit status {done.returncode}, "
                            f"expected the end by SIGPIPE ({-signal.SIGPIPE})")

        # Output that could be written: status 0 and nothing to report.
        with tempfile.TemporaryFile() as output:
            done = subprocess.run([program], input=b"1\n2 7 abc\n3\n0\n", stdout=output,
                                  stderr=subprocess.PIPE, cwd=folder, timeout=TIMEOUT)
        if done.returncode != 0 or done.stderr:
            failures.append(f"output to a file: exit status {done.returncode}, "
                            f"standard error {done.stderr!r}")

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

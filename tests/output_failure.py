#!/usr/bin/env python3
"""Runs a program whose standard output cannot be written.

Output that failed cannot recover: after the first failed write the
program reads no more input, says so on standard error with the system's
text for the error and ends with status 1. With standard output on a full
device (/dev/full) every write fails: whole sessions end so, with the end
at every place in the output buffer; a program that waits for its first
answer ends so without it; and one given an endless input stops reading
it, whether its answers are numbers or text that is not a number. With
SIGPIPE ignored, a reader that closes the pipe after a few bytes
gets exactly the dialogue's first bytes, and the program ends so too.

With SIGPIPE at its default, a reader that has closed the pipe ends the
program by the signal, as it does any filter; and a run whose output could
be written to a file ends with status 0, nothing on standard error, and
the bytes it writes to a pipe.
"""
import argparse
import errno
import os
import pathlib
import signal
import subprocess
import sys
import tempfile
import threading

TIMEOUT = 120  # seconds for one run, which takes ten at most on a busy machine
STOPPED_READING = 1 << 20  # bytes: at most what the program's and the pipe's buffers take

# Whole sessions, given at once: each k adds one more menu, so that the end
# falls at every place in the output buffer, and the refused pushes put
# their prompts and a read that sets errno of its own there too.
SESSIONS = ([("option 0 after %d empty tests" % k, b"1\n" + b"4\n" * k + b"0\n") for k in range(40)]
            + [("the end of input after %d empty tests" % k, b"1\n" + b"4\n" * k)
               for k in range(40)]
            + [("option 0 after %d refused pushes" % k, b"1\n" + b"2 99999999999 w\n" * k + b"0\n")
               for k in range(30)]
            + [("option 0 after %d answers that are not numbers" % k, b"1\n" + b"q\n" * k + b"0\n")
               for k in range(0, 40, 3)]
            + [("option 0 after %d blank lines" % k, b"1\n" + b"\n" * k + b"0\n")
               for k in range(0, 400, 40)]
            + [("a push and a pop, then option 0", b"1\n2 7 abc\n3\n0\n"),
               ("the end of input in an answer to push", b"1\n2 7")])
ENDLESS = b"1\n" + b"4\n" * 1000  # one piece of an input without end
# Pieces of endless inputs of answers, for the full device. (Endless white
# space, or an endless line after text that is not a number, is none: it
# is one read that never ends, which prints nothing and so meets no failed
# write while the input is there.)
ENDLESS_KINDS = [("numbers", ENDLESS), ("text", b"q\n" * 1000),
                 ("numbers on one line", b"4 " * 1000)]


def feed_endlessly(stdin, fed, piece):
    """Writes the piece into stdin again and again until the program stops
    reading it."""
    try:
        while fed[0] < 64 * STOPPED_READING:
            stdin.write(piece)
            stdin.flush()
            fed[0] += len(piece)
    except BrokenPipeError:
        pass
    finally:
        try:
            stdin.close()
        except BrokenPipeError:
            pass


def run_endless(command, stdout, folder, before_start=None, piece=ENDLESS):
    """Runs the program on an endless input of the piece; returns its
    status, its standard error and how many bytes of input it took."""
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=stdout,
                               stderr=subprocess.PIPE, cwd=folder, preexec_fn=before_start)
    fed = [0]
    feeder = threading.Thread(target=feed_endlessly, args=(process.stdin, fed, piece))
    feeder.start()
    errors = process.stderr.read()
    try:
        status = process.wait(TIMEOUT)
    except subprocess.TimeoutExpired:
        process.kill()
        status = "still running"
    feeder.join()
    return status, errors, fed[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    name = pathlib.Path(program).stem

    def report(number):
        return f"{name}: cannot write standard output: {os.strerror(number)}\n".encode()

    failures = []

    def expect_failure_report(what, status, errors, number=errno.ENOSPC):
        if status != 1:
            failures.append(f"{what}: exit status {status}, expected 1")
        if errors != report(number):
            failures.append(f"{what}: standard error {errors!r}, expected {report(number)!r}")

    with tempfile.TemporaryDirectory() as folder, open("/dev/full", "wb") as full:
        for what, session in SESSIONS:
            done = subprocess.run([program], input=session, stdout=full,
                                  stderr=subprocess.PIPE, cwd=folder, timeout=TIMEOUT)
            expect_failure_report(what, done.returncode, done.stderr)

        # Its first prompt cannot be written: it must not wait for the answer.
        process = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=full,
                                   stderr=subprocess.PIPE, cwd=folder)
        try:
            status = process.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            process.kill()
            status = "still waiting for its answer"
        expect_failure_report("no answer given", status, process.stderr.read())
        process.stdin.close()

        for kind, piece in ENDLESS_KINDS:
            what = f"an endless input of {kind}"
            status, errors, fed = run_endless([program], full, folder, piece=piece)
            expect_failure_report(what, status, errors)
            if fed > STOPPED_READING:
                failures.append(f"{what}: the program took {fed} bytes of it "
                                "after its output had failed")

        # A reader that takes the first bytes and goes away, while SIGPIPE
        # is ignored: the write fails with EPIPE instead.
        read_end, write_end = os.pipe()
        first = 100
        taken = []
        reader = threading.Thread(target=lambda: (taken.append(os.read(read_end, first)),
                                                  os.close(read_end)))
        reader.start()
        status, errors, _ = run_endless(
            [program], write_end, folder,
            lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
        os.close(write_end)
        reader.join()
        expect_failure_report("a closed pipe, SIGPIPE ignored", status, errors, errno.EPIPE)
        dialogue = subprocess.run([program], input=ENDLESS, capture_output=True,
                                  cwd=folder, timeout=TIMEOUT).stdout
        if not taken or taken[0] != dialogue[:len(taken[0])]:
            failures.append(f"a closed pipe, SIGPIPE ignored: the reader got {taken!r}, "
                            f"expected {dialogue[:first]!r}")

        # A reader that has gone away: the first write raises SIGPIPE.
        read_end, write_end = os.pipe()
        os.close(read_end)
        done = subprocess.run([program], input=b"1\n4\n0\n", stdout=write_end,
                              stderr=subprocess.PIPE, cwd=folder, timeout=TIMEOUT)
        os.close(write_end)
        if done.returncode != -signal.SIGPIPE:
            failures.append(f"a closed pipe: exit status {done.returncode}, "
                            f"expected the end by SIGPIPE ({-signal.SIGPIPE})")

        # Output that could be written: status 0, nothing to report, and
        # the bytes that a pipe gets.
        session = b"1\n2 7 abc\n3\n0\n"
        piped = subprocess.run([program], input=session, capture_output=True, cwd=folder,
                               timeout=TIMEOUT).stdout
        with tempfile.TemporaryFile() as output:
            done = subprocess.run([program], input=session, stdout=output,
                                  stderr=subprocess.PIPE, cwd=folder, timeout=TIMEOUT)
            output.seek(0)
            written = output.read()
        if done.returncode != 0 or done.stderr or written != piped:
            failures.append(f"output to a file: exit status {done.returncode}, "
                            f"standard error {done.stderr!r}, output {written[-80:]!r} "
                            f"where a pipe gets {piped[-80:]!r}")

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

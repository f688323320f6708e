#!/usr/bin/env python3
"""Runs a program whose standard output cannot be written.

Output that failed cannot recover: after the first failed write the
program reads no more input, says so on standard error with the system's
text for the error and ends with status 1. With standard output on a full
device (/dev/full) every write fails: whole sessions end so, with the end
at every place in the output buffer; a program that waits for its first
answer ends so without it; one given an endless input stops reading it,
whether its answers are numbers or text that is not a number; and one that
reads a regular file, which holds its output until a read meets the end of
the file in the middle of a line, ends so there at once. With
SIGPIPE ignored, a reader that closes the pipe after a few bytes
gets exactly the dialogue's first bytes, and the program ends so too.

With SIGPIPE at its default, a reader that has closed the pipe ends the
program by the signal, as it does any filter; and a run whose output could
be written to a file ends with status 0, nothing on standard error, and
the bytes it writes to a pipe.

Every run has a time limit and keeps at most a few MiB of what it prints,
and the test ends at the first run that goes over either.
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

import testing
from testing import runs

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
# Sessions from a regular file, which the program reads whole without
# writing out: its first write comes when a read in the middle of a line
# (the rest of a bad answer being dropped, a number, a word) meets the end
# of the file, and fails. That read must end there, as every read does
# once the output has failed, not wait on for the rest of the line.
FILE_SESSIONS = [("a bad choice without its line end", b"6\nx"),
                 ("a bad choice with a long rest of line", b"6\nx" + b"y" * (3 << 16)),
                 ("a bad number to push without its line end", b"1\n2 q"),
                 ("a number to push without its line end", b"1\n2 5"),
                 ("a word, or a bad choice, without its line end", b"1\n2 5 abc")]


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
    try:
        # Standard error is read after the end: the program says one line.
        status = process.wait(TIMEOUT)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        raise testing.Runaway(f"an endless input: still running after {TIMEOUT} s") from None
    finally:
        feeder.join()
    return status, process.stderr.read(), fed[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    testing.limit_file_size()
    failures = []
    with tempfile.TemporaryDirectory() as folder, open("/dev/full", "wb") as full:
        check(program, folder, full, failures)
    return testing.report(failures)


def check(program, folder, full, failures):
    """Adds the failures of every run to `failures`."""
    name = pathlib.Path(program).stem

    def run(what, given, stdout=subprocess.PIPE):
        return testing.ended_by_itself(
            runs.run_whole([program], given, TIMEOUT, folder, stdout=stdout), what)

    def expect_failure_report(what, status, errors, number=errno.ENOSPC):
        report = f"{name}: cannot write standard output: {os.strerror(number)}\n".encode()
        if status != 1:
            failures.append(f"{what}: exit status {status}, expected 1")
        if errors != report:
            failures.append(f"{what}: standard error {errors!r}, expected {report!r}")

    for what, session in SESSIONS:
        done = run(what, session, full)
        expect_failure_report(what, done.status, done.errors)

    for what, session in FILE_SESSIONS:
        what += ", from a file"
        path = pathlib.Path(folder) / "session"
        path.write_bytes(session)
        with open(path, "rb") as given:
            done = run(what, given, full)
        expect_failure_report(what, done.status, done.errors)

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
    try:
        status, errors, _ = run_endless(
            [program], write_end, folder,
            lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
    finally:
        os.close(write_end)  # the reader sees the end if it waits still
        reader.join()
    expect_failure_report("a closed pipe, SIGPIPE ignored", status, errors, errno.EPIPE)
    dialogue = run("an endless input to a pipe", ENDLESS).output
    if not taken or taken[0] != dialogue[:len(taken[0])]:
        failures.append(f"a closed pipe, SIGPIPE ignored: the reader got {taken!r}, "
                        f"expected {dialogue[:first]!r}")

    # A reader that has gone away: the first write raises SIGPIPE.
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        done = run("a closed pipe", b"1\n4\n0\n", write_end)
    finally:
        os.close(write_end)
    if done.status != -signal.SIGPIPE:
        failures.append(f"a closed pipe: exit status {done.status}, "
                        f"expected the end by SIGPIPE ({-signal.SIGPIPE})")

    # Output that could be written: status 0, nothing to report, and
    # the bytes that a pipe gets. (The file is bounded: limit_file_size.)
    session = b"1\n2 7 abc\n3\n0\n"
    piped = run("a short session", session).output
    with tempfile.TemporaryFile(dir=folder) as output:
        done = run("a short session written to a file", session, output)
        output.seek(0)
        written = output.read()
    if done.status != 0 or done.errors or written != piped:
        failures.append(f"output to a file: {runs.how_it_ended(done)}, "
                        f"standard error {done.errors!r}, output {written[-80:]!r} "
                        f"where a pipe gets {piped[-80:]!r}")


if __name__ == "__main__":
    sys.exit(testing.run_test(main))

#!/usr/bin/env python3
"""Compares, to the byte, sessions longer than the programs' buffers.

Standard output is gathered in a buffer of 64 KiB and the answers are read
into one of 64 KiB: a text that does not fit in what is left of the output
buffer is written in pieces, and input beyond the input buffer is taken in
several fills. Here a round of the dialogue that leaves the program as it
found it is repeated: its output passes the output buffer many times, so
that the buffer's end falls at many places in the texts, and the longer
session's input passes the input buffer too.

The expected output comes from the rule of the rounds: the session of k
rounds then 0 prints what the session "0" prints (the menu), then k times
what one round adds to it. Each session is given as a pipe that already
holds it whole, as a regular file and as a pipe written in pieces of an
odd size while the program runs.

Then the whole output is made as long as the output buffer and the lengths
about it, a table of them: where the buffer's end falls on the output's
end, the last piece written out holds no byte, one byte, or a whole buffer,
and none of it may be lost. The session is made of two answers that leave
the program as it found it (a choice without action and the empty test,
whose outputs' lengths have no common divisor), as many of each as make
the length.
"""
import argparse
import fcntl
import os
import pathlib
import sys
import tempfile

from testing import runs
import testing
import threading

from piped_writes import ROUND

OUTPUT_BUFFER_SIZE = INPUT_BUFFER_SIZE = 65536
SHORT_ROUNDS = 200  # output some 9 times the output buffer, input less than its buffer
INPUT_BUFFERS = 3  # the long session's input fills the input buffer so often
PIECE = 4093  # bytes of each write of a pipe fed while the program runs
TIMEOUT = 120  # seconds for one run
OUTPUT_LIMIT = 64 << 20  # bytes: the long session prints some 14 MB; more is a runaway

# The lengths of a whole session's output: a byte short of a full buffer,
# a full one and a byte past it, and so after two buffers.
LENGTHS_ABOUT_THE_BUFFER = [count * OUTPUT_BUFFER_SIZE + extra
                            for count in (1, 2) for extra in (-1, 0, 1)]
STEADY_ANSWERS = (b"6\n", b"4\n")  # a choice without action, the empty test (no stack)


def run_on_pipe(command, session, folder, filled):
    """Runs command with the session on a pipe, written whole before the
    program starts when filled, else in pieces while it runs."""
    reading, writing = os.pipe()
    if filled:
        fcntl.fcntl(writing, fcntl.F_SETPIPE_SZ, len(session))  # raises if it cannot hold it
        os.write(writing, session)
        os.close(writing)
        writing = None
    feeder = None
    if writing is not None:
        feeder = threading.Thread(target=feed_in_pieces, args=(writing, session))
        feeder.start()
    done = runs.run_whole(command, reading, TIMEOUT, folder, OUTPUT_LIMIT)
    os.close(reading)  # the feeder's writes end once the program has ended
    if feeder:
        feeder.join()
    return outcome(done, f"{len(session)} bytes from a pipe")


def feed_in_pieces(writing, session):
    try:
        for start in range(0, len(session), PIECE):
            os.write(writing, session[start:start + PIECE])
    except BrokenPipeError:
        pass  # the program read no more: the comparison tells
    finally:
        os.close(writing)


def run_on_file(command, session, folder):
    path = pathlib.Path(folder) / "session"
    path.write_bytes(session)
    with open(path, "rb") as given:
        return outcome(runs.run_whole(command, given, TIMEOUT, folder, OUTPUT_LIMIT),
                       f"{len(session)} bytes from a file")


def outcome(done, what):
    """A run's output, standard error and status; raises Runaway when the
    run was stopped."""
    testing.ended_by_itself(done, what)
    return done.output, done.errors, done.status


def long_session(program_name):
    """The rounds of the program's session whose input fills the input
    buffer INPUT_BUFFERS times, then 0."""
    one_round = ROUND[program_name]
    return one_round * -(-INPUT_BUFFERS * INPUT_BUFFER_SIZE // len(one_round)) + b"0\n"


def session_of_length(length, menu, added):
    """The session of the steady answers, then 0, whose output is `length`
    bytes long, and that output; `added` is what each answer adds to the
    menu that the session "0" prints. None when no counts of them make it."""
    first, second = added
    for seconds in range((length - len(menu)) // len(second) + 1):
        rest = length - len(menu) - seconds * len(second)
        if rest % len(first) == 0:
            firsts = rest // len(first)
            return (STEADY_ANSWERS[0] * firsts + STEADY_ANSWERS[1] * seconds + b"0\n",
                    menu + first * firsts + second * seconds)
    return None


def lengths_about_the_buffer(command, menu, folder):
    """The failures of the sessions whose output ends about the end of a
    buffer, each from a filled pipe and from a regular file."""
    added = [run_on_file(command, answer + b"0\n", folder)[0][len(menu):]
             for answer in STEADY_ANSWERS]
    failures = []
    for length in LENGTHS_ABOUT_THE_BUFFER:
        made = session_of_length(length, menu, added)
        if made is None:
            failures.append(f"no session of {STEADY_ANSWERS} makes {length} bytes of output")
            continue
        session, expected = made
        for given, run in [("a filled pipe", lambda: run_on_pipe(command, session, folder, True)),
                           ("a regular file", lambda: run_on_file(command, session, folder))]:
            output, errors, status = run()
            if output != expected or status != 0 or errors:
                at = testing.first_difference(output, expected)
                buffers = round(length / OUTPUT_BUFFER_SIZE)
                failures.append(f"an output of {length} bytes ({buffers} x {OUTPUT_BUFFER_SIZE} "
                                f"{length - buffers * OUTPUT_BUFFER_SIZE:+d}) from {given}: "
                                f"{len(output)} bytes printed, differing at byte {at}, ending "
                                f"{output[-40:]!r}; exit status {status}, standard error "
                                f"{errors[:300]!r}")
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    command = [os.path.abspath(args.program)]
    name = pathlib.Path(args.program).stem
    one_round = ROUND[name]
    testing.limit_file_size()
    failures = []

    with tempfile.TemporaryDirectory() as folder:
        menu = run_on_file(command, b"0\n", folder)[0]
        once = run_on_file(command, one_round + b"0\n", folder)[0]
        if not once.startswith(menu) or len(once) == len(menu):
            print(f"one round's output {once[:200]!r} does not begin with the menu {menu!r}")
            return 1
        added = once[len(menu):]
        for session in [one_round * SHORT_ROUNDS + b"0\n", long_session(name)]:
            rounds = (len(session) - len(b"0\n")) // len(one_round)
            expected = menu + added * rounds
            assert len(expected) > 8 * OUTPUT_BUFFER_SIZE
            runs = [("a filled pipe", lambda: run_on_pipe(command, session, folder, True)),
                    ("a regular file", lambda: run_on_file(command, session, folder)),
                    ("a pipe fed in pieces", lambda: run_on_pipe(command, session, folder, False))]
            for given, run in runs:
                what = (f"{rounds} rounds ({len(session)} bytes in, {len(expected)} out) "
                        f"from {given}")
                output, errors, status = run()
                if output != expected:
                    at = testing.first_difference(output, expected)
                    failures.append(f"{what}: {len(output)} bytes printed, differing at byte "
                                    f"{at} ({at % OUTPUT_BUFFER_SIZE} in the buffer):\n"
                                    f"  expected {expected[max(0, at - 40):at + 40]!r}\n"
                                    f"  printed  {output[max(0, at - 40):at + 40]!r}")
                if status != 0 or errors:
                    failures.append(f"{what}: exit status {status}, standard error "
                                    f"{errors[:300]!r}")
        failures += lengths_about_the_buffer(command, menu, folder)
    return testing.report(failures)


if __name__ == "__main__":
    sys.exit(testing.run_test(main))

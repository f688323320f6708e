#!/usr/bin/env python3
"""Puts every byte from 0 to 255 before a choice and before a pushed number.

The rule of the reads, as the C locale has it: white space is exactly
' ' and '\\t' to '\\r', and is skipped; a sign and the digits are part of
the number; any other byte is not a number. So the answer with a byte B
before it must be answered as the answer of B's class in the table below,
which does not hold B. The classes are told apart by what follows B:
before a choice "2 4", which pushes 4 (or is refused for want of a stack)
where B joins nothing to the 2, is a choice with no action followed by the
empty test where B makes a longer number or -2 of it, and drops the line
where B is not a number.

One session holds the answers with every byte, one after the other, and
must print what the session of their classes' answers prints; when it does
not, each byte's answer alone tells which byte is answered wrongly.
"""
import argparse
import os
import pathlib
import sys
import tempfile

from testing import runs
import testing

TIMEOUT = 120  # seconds for one run
WHITE_SPACE = b" \t\n\v\f\r"


def byte_class(byte):
    """The class of a byte before the digit of an answer: "white space",
    "as nothing" (+ and 0, which leave the number as it is), "joins" (a
    sign or digit that makes another number of it: - and 1 to 9) or "not a
    number"."""
    if byte in WHITE_SPACE:
        return "white space"
    if byte in b"+0":
        return "as nothing"
    if byte in b"-123456789":
        return "joins"
    return "not a number"


def before_choice(byte, program):
    """The answers with the byte before a choice, and those of its class.
    The choice 4 before them sets the choice that stack-records shows in
    its error line."""
    like = {"white space": b"2 4", "as nothing": b"2 4", "joins": b"6 4",
            "not a number": b"x 4"}[byte_class(byte)]
    return b"4\n" + bytes([byte]) + b"2 4\n", b"4\n" + like + b"\n"


def before_number(byte, program):
    """The answers with the byte before a pushed number, then a pop, and
    those of its class (a number that the byte joins, written otherwise)."""
    word = b" w" if program == "stack-records" else b""
    number = {"white space": b"4", "as nothing": b"4", "joins": b"-04" if byte == ord("-")
              else b"0" + bytes([byte]) + b"4", "not a number": b"x4"}[byte_class(byte)]
    return (b"2 " + bytes([byte]) + b"4" + word + b"\n3\n", b"2 " + number + word + b"\n3\n")


PLACES = [("a choice", before_choice, b""), ("a pushed number", before_number, b"1\n")]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    name = pathlib.Path(program).stem
    testing.limit_file_size()
    failures = []
    with tempfile.TemporaryDirectory() as folder:

        def output(given):
            done = testing.ended_by_itself(runs.run_whole([program], given, TIMEOUT, folder),
                                           f"{given[:60]!r}...")
            if done.status != 0 or done.errors:
                failures.append(f"{given[:60]!r}...: {runs.how_it_ended(done)}, standard "
                                f"error {done.errors[:200]!r}")
            return done.output

        for place, answers, start in PLACES:
            pairs = [answers(byte, name) for byte in range(256)]
            given = start + b"".join(g for g, _ in pairs) + b"0\n"
            like = start + b"".join(l for _, l in pairs) + b"0\n"
            if output(given) == output(like):
                continue
            for byte, (given, like) in enumerate(pairs):
                printed, expected = output(start + given + b"0\n"), output(start + like + b"0\n")
                if printed != expected:
                    at = testing.first_difference(printed, expected)
                    failures.append(
                        f"byte 0x{byte:02x} before {place} ({byte_class(byte)}): {given!r} "
                        f"must be answered as {like!r} is; at byte {at} it prints "
                        f"{printed[max(0, at - 30):at + 50]!r}, not "
                        f"{expected[max(0, at - 30):at + 50]!r}")
            if not failures:
                failures.append(f"before {place}: the session of every byte is answered "
                                "otherwise than that of their classes, each byte alone is not")
    return testing.report(failures)


if __name__ == "__main__":
    sys.exit(testing.run_test(main))

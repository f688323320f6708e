#!/usr/bin/env python3
"""Puts every byte from 0 to 255 before a choice and before a pushed number.

The rule of the reads, as the C locale has it: white space is exactly
' ' and '\\t' to '\\r', and is skipped; a sign and the digits are part of
the number; any other byte is not a number. So for each byte B the session
with B before the answer prints what one of a few sessions without B
prints, the one of B's class in the table below. The classes are told
apart by what follows B: before a choice "2 4", which pushes 4 (or is
refused for want of a stack) where B joins nothing to the 2, is a choice
with no action followed by the empty test where B makes a longer number
or -2 of it, and drops the line where B is not a number.
"""
import argparse
import os
import pathlib
import sys
import tempfile

import sessions

TIMEOUT = 60  # seconds for one run
WHITE_SPACE = b" \t\n\v\f\r"


def byte_class(byte):
    """The class of a byte before the digit of an answer: "white space",
    "joins" (a sign or digit that makes another number of it: - and 1 to
    9), "as nothing" (+ and 0, which leave the number as it is) or "not a
    number"."""
    if byte in WHITE_SPACE:
        return "white space"
    if byte in b"+0":
        return "as nothing"
    if byte in b"-123456789":
        return "joins"
    return "not a number"


def before_choice(byte, program):
    """The session with the byte before a choice, and the one whose output
    it must print."""
    unlike = {"white space": b"2 4", "as nothing": b"2 4", "joins": b"6 4",
              "not a number": b"x 4"}[byte_class(byte)]
    return bytes([byte]) + b"2 4\n0\n", unlike + b"\n0\n"


def before_number(byte, program):
    """The session with the byte before a pushed number, then a pop, and the
    one whose output it must print."""
    word = b" w" if program == "stack-records" else b""
    number = {"white space": b"4", "as nothing": b"4", "joins": bytes([byte]) + b"4",
              "not a number": b"x4"}[byte_class(byte)]
    return (b"1\n2 " + bytes([byte]) + b"4" + word + b"\n3\n0\n",
            b"1\n2 " + number + word + b"\n3\n0\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    name = pathlib.Path(program).stem
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        expected = {}  # the output of each session without the byte

        def output(given):
            done = sessions.run([program], given, TIMEOUT, folder)
            if done.status != 0 or done.errors or done.trouble:
                failures.append(f"{given!r}: {sessions.how_it_ended(done)}, standard error "
                                f"{done.errors[:200]!r}")
            return done.output

        for place, make in [("a choice", before_choice), ("a pushed number", before_number)]:
            for byte in range(256):
                given, like = make(byte, name)
                if like not in expected:
                    expected[like] = output(like)
                printed = output(given)
                if printed != expected[like]:
                    at = sessions.first_difference(printed, expected[like])
                    failures.append(
                        f"byte 0x{byte:02x} before {place} ({byte_class(byte)}): {given!r} "
                        f"must print what {like!r} prints; at byte {at} it prints "
                        f"{printed[max(0, at - 30):at + 50]!r}, not "
                        f"{expected[like][max(0, at - 30):at + 50]!r}")
    return sessions.report(failures)


if __name__ == "__main__":
    sys.exit(main())

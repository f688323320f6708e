#!/usr/bin/env python3
"""Runs a program on one dialogue case and compares everything it prints.

A case is a set of files with one name: NAME.in, the bytes given on standard
input; NAME.out, the bytes expected on standard output; and NAME.status,
the exit status when it is not 0. In NAME.out, @strerror(N)@ stands for the
platform's text for error number N, which the --errno-text program prints.
Standard error must stay empty. NAME.group names the case's group (dialogue,
bad-input or end-of-input: what tools/compare.py reports it under); a case
without one fails.

A run under an emulator (wine) that fails is shown in full: its status,
the bytes it wrote and its standard error, where wine says what went wrong
with wine itself; a run that never reached the program is named so.
"""
import argparse
import pathlib
import re
import shlex
import subprocess
import sys
import tempfile

from testing import runs, sessions
import testing

PLACEHOLDER = re.compile(rb"@strerror\((\d+)\)@")
LONE_LINE_END = re.compile(rb"(?<!\r)\n")  # one that text mode would have written as \r\n
TIMEOUT = 120  # seconds; valgrind and wine are slow to start


def command(emulator, program, *args):
    return ([emulator] if emulator else []) + [program, *args]


def platform_text(emulator, errno_text, number):
    done = subprocess.run(command(emulator, errno_text, number), capture_output=True,
                          timeout=120)
    if done.returncode != 0:
        sys.exit(f"{errno_text} {number}: exit status {done.returncode}, "
                 f"{len(done.stdout)} bytes out, standard error {done.stderr!r}")
    return done.stdout.replace(b"\r\n", b"\n")


def expected_output(case, emulator, errno_text):
    expected = case.with_suffix(".out").read_bytes()
    return PLACEHOLDER.sub(
        lambda m: platform_text(emulator, errno_text, m.group(1).decode()), expected)


def expected_status(case):
    status_file = case.with_suffix(".status")
    return int(status_file.read_text()) if status_file.exists() else 0


def differences(case, expected, output, status, errors, ended=""):
    """What a run of the case printed, returned or said on standard error
    that the case does not expect, one line for each; `ended` says how a
    run that did not end by itself was stopped."""
    failures = []
    if output != expected:
        at = testing.first_difference(output, expected)
        failures.append(f"standard output differs at byte {at}:\n"
                        f"  expected {expected[max(0, at - 40):at + 40]!r}\n"
                        f"  printed  {output[max(0, at - 40):at + 40]!r}")
    if ended or status != expected_status(case):
        failures.append(f"{ended or f'exit status {status}'}, "
                        f"expected exit status {expected_status(case)}")
    if errors:
        failures.append(f"standard error is not empty: {errors[:400]!r}")
    return failures


def emulated_run(program, emulator, done):
    """How a run under the emulator ended, in full, and whether it reached
    the program at all: a program writes its menu before anything else, and
    when it cannot, or ends with status 1, it says why on standard error in
    a line that begins with its name. A run with neither failed in wine."""
    name = pathlib.Path(program).stem
    report = [f"the run under {emulator}: {runs.how_it_ended(done)}, "
              f"{len(done.output)} bytes on standard output, "
              f"{len(done.errors)} on standard error"]
    report += [f"  | {line}" for line in done.errors.decode(errors="replace").splitlines()]
    own_report = any(line.startswith(f"{name}: ".encode()) for line in done.errors.splitlines())
    if done.ended_by_itself and not (done.output or own_report):
        report.append(f"  {name} wrote nothing, not even its menu, and reported nothing: "
                      "the run failed in wine before the program ran (wine's words, if any, "
                      "are above), not in the program")
    return "\n".join(report)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--wrapper", default="",
                        help="a command line that runs the program, as valgrind does")
    parser.add_argument("--errno-text", required=True)
    parser.add_argument("--text-mode", action="store_true",
                        help="the program's line ends must be \\r\\n; they are read as \\n")
    parser.add_argument("case", type=pathlib.Path, help="the case's files, without suffix")
    args = parser.parse_args()

    case = args.case
    try:
        sessions.case_group(case)
    except ValueError as error:
        print(f"{case.name}: {error}")
        return 1
    expected = expected_output(case, args.emulator, args.errno_text)
    testing.limit_file_size(emulator=args.emulator)

    with tempfile.TemporaryDirectory() as folder:  # for files the program writes
        done = runs.run_whole(shlex.split(args.wrapper) + command(args.emulator, args.program),
                            case.with_suffix(".in").read_bytes(), TIMEOUT, folder)
    output = done.output.replace(b"\r\n", b"\n") if args.text_mode else done.output

    failures = []
    lone_line_end = LONE_LINE_END.search(done.output) if args.text_mode else None
    if lone_line_end:
        failures.append(f"a line end without \\r at byte {lone_line_end.start()}: "
                        "standard output is not in text mode")
    failures += differences(case, expected, output, done.status, done.errors,
                            "" if done.ended_by_itself and done.status >= 0
                            else runs.how_it_ended(done))
    if failures and args.emulator:
        failures.append(emulated_run(args.program, args.emulator, done))
    for failure in failures:
        print(f"{case.name}: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

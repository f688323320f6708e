#!/usr/bin/env python3
"""Types a dialogue case at a terminal, line by line, as a user would.

The program runs on a pseudo-terminal. Each line of the case's NAME.in is
typed, and ended with the Enter key, only once the program waits for it:
it is blocked reading standard input, it has taken all that was typed
before, and all it wrote has arrived. Then the terminal must show one of
the program's prompts at its end: a prompt still in the program's buffer
leaves the user looking at an answer without a question.

The end of the input is Ctrl-D at the start of a line. A last line without
a line break is typed, then Ctrl-D, which hands the program that part as
it stands, then Ctrl-D again. The terminal reports the end of the input
once: a program that reads again after it would wait for more, and fails
at once. Everything the program printed must be NAME.out, its exit status
NAME.status (or 0), and standard error must stay empty, as when the case
is piped in. Each wait has a time limit, so that a program that hangs fails,
and what the terminal shows has a limit of size, so that one that prints
forever fails too.

The terminal's echo is off and its line breaks are not mapped to \\r\\n, so
what arrives is what the program wrote.
"""
import argparse
import os
import pathlib
import select
import subprocess
import sys
import tempfile
import termios
import time

import testing
from dialogue import differences, expected_output

TIMEOUT = 120  # seconds for one wait; a sanitizer build can take ten to start when busy
ENTER = b"\r"  # what the Enter key sends; the terminal hands it on as \n
END_OF_INPUT = b"\x04"  # Ctrl-D
LONGEST_LINE = 4095  # what a terminal takes in one line
OUTPUT_LIMIT = 1 << 20  # bytes on the terminal; a case shows some KiB

# The texts that end each program's output where it waits for an answer.
PROMPTS = {
    "stack-records": [b"Dwste thn epilogh sas(1-6, 0 gia eksodo):", b"Dwse ena stoixeio: int:",
                      b" up to 14 chars:"],
    "stack-integers": [b"Dwste thn epilogh sas(1-6, 0 gia eksodo):", b"Dwse enan ari8mo: "],
    "stack-visible": [b"Dwste thn epilogh sas(1-5, 0 gia eksodo):", b"Dwse enan ari8mo: "],
}


class Failure(Exception):
    """What went wrong while the case was typed."""


def keystrokes(session):
    """The session as typed: its lines, each ended with Enter, then the end
    of the input. Returns pairs of (keys, whether they end a line)."""
    for byte in session:
        if (byte < 0x20 and byte not in b"\t\n") or byte >= 0x7F:
            raise Failure(f"the byte {byte:#04x} cannot be typed as it stands")
    *lines, last = session.split(b"\n")
    if any(len(line) >= LONGEST_LINE for line in lines + [last]):
        raise Failure("a line is too long for a terminal")
    typed = [(line + ENTER, True) for line in lines]
    if last:
        typed.append((last + END_OF_INPUT, False))
    typed.append((END_OF_INPUT, True))
    return typed


def open_terminal():
    """A pseudo-terminal in canonical mode, its echo off and its output
    left as written. Returns (master, slave)."""
    master, slave = os.openpty()
    attributes = termios.tcgetattr(slave)
    attributes[0] |= termios.ICRNL  # Enter gives \n
    attributes[1] &= ~termios.ONLCR
    attributes[3] |= termios.ICANON
    attributes[3] &= ~(termios.ECHO | termios.ECHONL)
    attributes[6][termios.VEOF] = END_OF_INPUT
    termios.tcsetattr(slave, termios.TCSANOW, attributes)
    return master, slave


class Program:
    """A program at the terminal, and what it has shown there."""

    def __init__(self, command, prompts, folder):
        self.prompts = tuple(prompts)
        self.master, slave = open_terminal()
        self.process = subprocess.Popen(command, stdin=slave, stdout=slave,
                                        stderr=subprocess.PIPE, cwd=folder)
        os.close(slave)
        self.shown = b""
        self.typed = 0  # bytes that the program should have read
        self.reads = -1  # its reads that had ended when it last waited
        # What it had read and written before it first waited, apart from its
        # output: the sanitizers read and write files of their own.
        self.read_bytes_before = None
        self.written_before = None

    def take_output(self, seconds):
        """Takes what the terminal shows within the seconds; False once the
        program's end has closed the terminal and all it showed is taken."""
        if not select.select([self.master], [], [], seconds)[0]:
            return True
        try:
            chunk = os.read(self.master, 65536)
        except OSError:  # EIO: no one has the terminal open any more
            return False
        self.shown += chunk
        if len(self.shown) > OUTPUT_LIMIT:
            raise Failure(f"the terminal shows more than {OUTPUT_LIMIT} bytes, which end "
                          f"{self.shown[-200:]!r}")
        return bool(chunk)

    def state(self):
        """(whether it is blocked reading standard input, its reads that
        ended, the bytes read, the bytes written), or None once it has ended."""
        try:
            call = pathlib.Path(f"/proc/{self.process.pid}/syscall").read_text().split()
            counts = dict(line.split(": ") for line in
                          pathlib.Path(f"/proc/{self.process.pid}/io").read_text().splitlines())
        except OSError:
            return None
        return (call[:2] == ["0", "0x0"], int(counts["syscr"]), int(counts["rchar"]),
                int(counts["wchar"]))

    def wait(self):
        """Waits until the program waits for the next keys (True) or has ended
        and all it showed is taken (False)."""
        deadline = time.monotonic() + TIMEOUT
        state = None
        while time.monotonic() < deadline:
            if not self.take_output(0.005):
                self.process.wait(TIMEOUT)
                return False
            state = self.state() if self.process.poll() is None else None
            if state is None:
                continue
            blocked, reads, read_bytes, written = state
            if self.written_before is None:
                # Its first wait: nothing typed yet, and all its output is the menu.
                if not (blocked and self.shown.endswith(self.prompts)):
                    continue
                self.read_bytes_before = read_bytes
                self.written_before = written - len(self.shown)
            if (blocked and reads > self.reads
                    and read_bytes - self.read_bytes_before == self.typed
                    and written - self.written_before == len(self.shown)):
                self.reads = reads
                return True
        if self.written_before is None and state and state[0]:
            raise Failure(f"the program waits for its first answer with no prompt on the "
                          f"terminal, which shows {self.shown[-200:]!r}")
        raise Failure(f"no wait for input and no end within {TIMEOUT} s; the terminal shows "
                      f"{self.shown[-200:]!r}")

    def type(self, keys):
        os.write(self.master, keys)
        self.typed += len(keys.replace(END_OF_INPUT, b""))

    def end(self):
        if self.process.poll() is None:
            self.process.kill()
        status = self.process.wait()
        errors = self.process.stderr.read()
        os.close(self.master)
        return status, errors


def run(command, case, expected, prompts, folder):
    """Types the case; returns (what the terminal showed, status, standard error)."""
    typed = keystrokes(case.with_suffix(".in").read_bytes())
    program = Program(command, prompts, folder)
    try:
        waits = program.wait()
        at_line_start = True  # the keys typed last ended a line, or none were typed
        for number, (keys, ends_line) in enumerate(typed):
            if not waits:
                if any(rest != END_OF_INPUT for rest, _ in typed[number:]):
                    raise Failure(f"the program ended before its input; the terminal shows "
                                  f"{program.shown[-200:]!r}")
                break
            if not expected.startswith(program.shown):
                break  # the comparison at the end shows where
            if at_line_start and not program.shown.endswith(program.prompts):
                raise Failure(f"the program waits for input with no prompt on the terminal, "
                              f"which shows {program.shown[-200:]!r}")
            program.type(keys)
            at_line_start = ends_line
            waits = program.wait()
        else:
            if waits:
                raise Failure("the program waits for input after the end of the input; the "
                              f"terminal shows {program.shown[-200:]!r}")
    finally:
        status, errors = program.end()
    return program.shown, status, errors


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--errno-text", required=True)
    parser.add_argument("case", type=pathlib.Path, help="the case's files, without suffix")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    case = args.case
    expected = expected_output(case, "", args.errno_text)
    testing.limit_file_size()

    try:
        with tempfile.TemporaryDirectory() as folder:  # for files the program writes
            shown, status, errors = run([program], case, expected,
                                        PROMPTS[pathlib.Path(program).stem], folder)
    except Failure as failure:
        print(f"{case.name}: {failure}")
        return 1
    failures = differences(case, expected, shown, status, errors)
    for failure in failures:
        print(f"{case.name}: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

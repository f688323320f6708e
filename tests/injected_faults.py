#!/usr/bin/env python3
"""Makes one write of standard output, or one read of standard input, fail
in the middle of a long session, by strace's fault injection.

A write that fails is final: the program writes nothing after it, reads no
more input, says "PROGRAM: cannot write standard output: TEXT" on standard
error and ends with status 1; what it wrote before is the dialogue's first
bytes, whole pieces of its output buffer.

A read that fails is final too: the program reads no more, and answers as
if the input had ended where the failed read began (no answer is carried
out twice, none is lost), but for the error number that stack-records
shows in its last error line, which is the read's own; then it says
"PROGRAM: cannot read standard input: TEXT" with the read's own text, and
ends with status 1. The failures are of error numbers that no other cause
would give, so that another error number in their place shows, and of
EPERM, whose number is 1: a program that took some number other than 0 for
"no error number" shows there.

The session is the long one of tests/long_sessions.py, in a pipe that holds
it whole before the program starts, so that each run makes the same calls;
the address space is laid out the same in every run (setarch -R), for the
count of calls before main to stay the same too. A first run, traced,
finds the place of each read of standard input among the program's reads.
"""
import argparse
import errno
import os
import pathlib
import re
import sys
import tempfile

import testing
from long_sessions import OUTPUT_BUFFER_SIZE, long_session, run_on_pipe

TIMEOUT = 300  # seconds for one traced run
# Which writes of standard output fail, each in a run of its own. The text
# that the failed write's buffer ends in loses its rest; where more texts
# follow it before the next read, they must not be written either: some
# failures of each kind, the first ones of the session.
WRITES_CUT_IN_A_LAST_TEXT = 4  # one that a read follows
WRITES_CUT_BEFORE_MORE_TEXT = 8
# The texts after which each program reads an answer, but for the menu.
TEXTS_BEFORE_A_READ = {"stack-records": [b"int:", b" up to 14 chars:"],
                       "stack-integers": [b"Dwse enan ari8mo: "],
                       "stack-visible": [b"Dwse enan ari8mo: "]}
WRITE_ERRORS = [errno.EIO, errno.EDQUOT, errno.EPERM]  # in turn, each in both kinds
READ_ERRORS = [errno.EIO, errno.EXDEV, errno.EPERM]
CALL = re.compile(rb"^(read|write)\((\d+),.*\) += +(-?\d+)(?: (\w+))?.*$", re.MULTILINE)


def traced(strace, program, session, folder, inject):
    """Runs the program under strace on the session; returns its output,
    standard error, status and the calls read and write as (name, fd,
    result, injected) in order."""
    trace = pathlib.Path(folder) / "trace"
    command = ["setarch", "-R", strace, "-qq", "-e", "trace=read,write", "-e", "signal=none",
               "-o", str(trace)] + (["-e", f"inject={inject}"] if inject else []) + [program]
    output, errors, status = run_on_pipe(command, session, folder, True)
    calls = [(name.decode(), int(fd), int(result), b"INJECTED" in line)
             for line, (name, fd, result, _) in
             ((m.group(0), m.groups()) for m in CALL.finditer(trace.read_bytes()))]
    return output, errors, status, calls


def failing_writes(whole, texts):
    """The numbers of the writes to fail: where a write's buffer ends in the
    text before a read, and where it ends in a text that more follow."""
    last_text, more_text = [], []
    for nth in range(1, len(whole) // OUTPUT_BUFFER_SIZE + 1):
        cut = nth * OUTPUT_BUFFER_SIZE
        ends = [found + len(text) for text in texts
                if (found := whole.find(text, cut - len(text) + 1)) >= 0]
        rest = whole[cut:min(ends, default=len(whole))]  # up to the next read
        (last_text if any(text.endswith(rest) for text in texts) else more_text).append(nth)
    return last_text[:WRITES_CUT_IN_A_LAST_TEXT] + more_text[:WRITES_CUT_BEFORE_MORE_TEXT]


def calls_after(calls, index):
    """The reads of standard input and the writes of standard output after
    the call at index."""
    return [c for c in calls[index + 1:] if (c[0], c[1]) in (("read", 0), ("write", 1))]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--strace", required=True)
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    name = pathlib.Path(program).stem
    session = long_session(name)
    os.environ["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    testing.limit_file_size()  # the traces too
    failures = []

    def expect(what, got, wanted):
        if got != wanted:
            if isinstance(got, bytes):
                got, wanted = got[-200:], wanted[-200:]
            failures.append(f"{what}: got {got!r}, expected {wanted!r}")

    with tempfile.TemporaryDirectory() as folder:
        whole, _, _, untouched = traced(args.strace, program, session, folder, "")
        writes = [i for i, c in enumerate(untouched) if c[:2] == ("write", 1)]
        reads = [i for i, c in enumerate(untouched) if c[:2] == ("read", 0)]
        menu = run_on_pipe([program], b"0\n", folder, True)[0]
        failed_writes = failing_writes(whole, [menu] + TEXTS_BEFORE_A_READ[name])
        if len(failed_writes) < WRITES_CUT_IN_A_LAST_TEXT + WRITES_CUT_BEFORE_MORE_TEXT or \
                len(reads) < 3:
            print(f"the session makes {len(writes)} writes and {len(reads)} reads: too few")
            return 1

        def place_among(name, index):
            """The number of the call at index among all calls of its name
            (the sanitizers' runtime makes reads and writes of its own)."""
            return sum(1 for c in untouched[:index + 1] if c[0] == name)

        for turn, nth in enumerate(failed_writes):
            number = WRITE_ERRORS[turn % len(WRITE_ERRORS)]
            what = f"write {nth} fails with {errno.errorcode[number]}"
            inject = (f"write:error={errno.errorcode[number]}"
                      f":when={place_among('write', writes[nth - 1])}")
            output, errors, status, calls = traced(args.strace, program, session, folder, inject)
            expect(f"{what}: standard output", output, whole[:(nth - 1) * OUTPUT_BUFFER_SIZE])
            expect(f"{what}: standard error", errors,
                   f"{name}: cannot write standard output: {os.strerror(number)}\n".encode())
            expect(f"{what}: exit status", status, 1)
            failed = [i for i, c in enumerate(calls) if c[3]]
            if not failed or calls[failed[0]][:2] != ("write", 1):
                failures.append(f"{what}: the failed write was not of standard output: "
                                f"{[calls[i] for i in failed]}")
            elif calls_after(calls, failed[0]):
                failures.append(f"{what}: the program went on after it: "
                                f"{calls_after(calls, failed[0])[:5]}")

        # The second read of the input, one in the middle and the last that
        # takes bytes: each begins somewhere in an answer.
        for place in sorted({1, len(reads) // 2, len(reads) - 2}):
            nth = place_among("read", reads[place])
            taken = sum(untouched[i][2] for i in reads[:place])
            for number in READ_ERRORS:
                what = (f"read {place + 1} of the input (after byte {taken}) fails with "
                        f"{errno.errorcode[number]}")
                inject = f"read:error={errno.errorcode[number]}:when={nth}"
                output, errors, status, calls = traced(args.strace, program, session, folder,
                                                       inject)
                failed = [i for i, c in enumerate(calls) if c[3]]
                if not failed or calls[failed[0]][:2] != ("read", 0):
                    failures.append(f"{what}: the failed read was not of standard input: "
                                    f"{[calls[i] for i in failed]}")
                    continue
                cut = run_on_pipe([program], session[:taken], folder, True)[0]
                at_end = f"error code is 0 {os.strerror(0)}\n".encode()
                if name == "stack-records":  # its last error line names the error
                    assert cut.endswith(at_end)
                    cut = cut[:-len(at_end)] + \
                        f"error code is {number} {os.strerror(number)}\n".encode()
                expect(f"{what}: standard output", output, cut)
                expect(f"{what}: standard error", errors,
                       f"{name}: cannot read standard input: {os.strerror(number)}\n".encode())
                expect(f"{what}: exit status", status, 1)
                later_reads = [c for c in calls_after(calls, failed[0]) if c[0] == "read"]
                if later_reads:
                    failures.append(f"{what}: the program read on: {later_reads[:5]}")
    return testing.report(failures)


if __name__ == "__main__":
    sys.exit(testing.run_test(main))

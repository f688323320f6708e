#!/usr/bin/env python3
"""Pins when standard output is written out, as a user or a peer sees it.

strace shows each program's calls on its standard input and output: the
ioctl FIONREAD by which the input tells how much it already holds, the
reads and the writes. Whatever the input is, two things must hold:

  - every read that may wait, one made when the input said it held
    nothing, comes after the whole output so far has been written out,
    which then ends with the prompt of that read: a user at a terminal, or
    a peer at a pipe, sees the question before the program waits for the
    answer, and one that reads a regular file sees the last prompt before
    the program meets the file's end (the file could still grow);
  - every other write is a whole piece, the 64 KiB of the output buffer,
    but for the one at the end: output is not written out while the
    answers are already there.

The inputs: the program's dialogue cases, each as a regular file; its
prompt session (tests/prompts/), answered through a pipe by a peer that
sends each answer only once its prompt has arrived, so that each read
waits; and the long session of tests/long_sessions.py in a pipe filled
before the program starts.
"""
import argparse
import json
import os
import pathlib
import re
import select
import subprocess
import sys
import tempfile
import time

from testing import runs, sessions
import testing
from long_sessions import OUTPUT_BUFFER_SIZE, OUTPUT_LIMIT, long_session, run_on_pipe
from prompts import read_until

TIMEOUT = 120  # seconds for one traced run
PROMPTS = {  # the texts before which a program reads an answer
    "stack-records": [b"(1-6, 0 gia eksodo):", b"Dwse ena stoixeio: int:", b" up to 14 chars:"],
    "stack-integers": [b"(1-6, 0 gia eksodo):", b"Dwse enan ari8mo: "],
    "stack-visible": [b"(1-5, 0 gia eksodo):", b"Dwse enan ari8mo: "],
}
EVENT = re.compile(rb"^(?:(read)\(0, .*\) += (-?\d+)|(write)\(1, .*, (\d+)\) += (-?\d+)"
                   rb"|ioctl\(0, FIONREAD, \[(\d+)\]\).*)$", re.MULTILINE)


def strace_command(strace, program, trace):
    return [strace, "-qq", "-e", "trace=read,write,ioctl", "-e", "signal=none",
            "-o", str(trace), program]


def events(trace):
    """The calls of a trace on the input and output, in order: ("held", n),
    ("read", result) and ("write", size)."""
    found = []
    for m in EVENT.finditer(trace.read_bytes()):
        if m.group(1):
            found.append(("read", int(m.group(2))))
        elif m.group(3):
            found.append(("write", int(m.group(5))))
        else:
            found.append(("held", int(m.group(6))))
    return found


def check(what, trace, output, prompts):
    """The failures of one run against the two rules."""
    failures = []
    written = 0
    held = None  # what the input said it held before the coming read
    calls = events(trace)
    last_read = max((i for i, c in enumerate(calls) if c[0] == "read"), default=-1)
    for index, (name, value) in enumerate(calls):
        if name == "held":
            held = value
        elif name == "read":
            so_far = output[:written]
            if held == 0 and not any(so_far.endswith(p) for p in prompts):
                failures.append(f"{what}: a read that may wait, after {written} bytes written "
                                f"that end {so_far[-60:]!r}, not with a prompt; the output "
                                f"goes on {output[written:written + 60]!r}")
            held = None
        else:
            before_wait = held == 0 and index + 1 < len(calls) and calls[index + 1][0] == "read"
            if value != OUTPUT_BUFFER_SIZE and not before_wait and index < last_read:
                failures.append(f"{what}: a write of {value} bytes at byte {written}, neither "
                                "a whole buffer nor before a read that may wait")
            written += value
    if written != len(output):
        failures.append(f"{what}: {written} bytes written, {len(output)} printed")
    writes_at_end = sum(1 for c in calls[last_read + 1:] if c[0] == "write")
    if writes_at_end > 1:
        failures.append(f"{what}: {writes_at_end} writes after the last read, not one")
    return failures


def answered_by_peer(command, session, folder):
    """Runs command, sending each answer of the session once its prompt has
    arrived; returns all it printed."""
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, cwd=folder)
    printed = b""
    for prompt, answer in session:
        waiting, trouble = read_until(process.stdout, prompt.encode())
        printed += waiting
        if trouble:
            break
        process.stdin.write(answer.encode())
        process.stdin.flush()
    process.stdin.close()
    # What is left comes as the program ends; a runaway is stopped.
    rest, trouble = read_to_end(process.stdout)
    process.kill()
    process.wait()
    if trouble:
        raise testing.Runaway(f"answers sent as their prompts arrive: the program ran over "
                              f"the limit of {trouble}")
    return printed + rest


def read_to_end(stream):
    """What the stream gives until its end; and "" then, "time" when TIMEOUT
    seconds passed first, "output" when more than OUTPUT_LIMIT bytes came."""
    output = b""
    deadline = time.monotonic() + TIMEOUT
    while True:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            return output, "time"
        chunk = os.read(stream.fileno(), 65536)
        if not chunk:
            return output, ""
        output += chunk
        if len(output) > OUTPUT_LIMIT:
            return output, "output"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--strace", required=True)
    parser.add_argument("--prompt-session", required=True, type=pathlib.Path)
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    name = pathlib.Path(program).stem
    prompts = PROMPTS[name]
    os.environ["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    testing.limit_file_size()  # the traces too
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        trace = pathlib.Path(folder) / "trace"
        command = strace_command(args.strace, program, trace)
        for case in sessions.dialogue_cases(name):
            path = pathlib.Path(folder) / "session"
            path.write_bytes(case.given)
            what = f"{case.name} from a regular file"
            with open(path, "rb") as given:
                done = runs.run_whole(command, given, TIMEOUT, folder, OUTPUT_LIMIT)
            failures += check(what, trace, testing.ended_by_itself(done, what).output, prompts)

        output = answered_by_peer(command, json.loads(args.prompt_session.read_text()), folder)
        failures += check("answers sent as their prompts arrive", trace, output, prompts)

        session = long_session(name)
        output = run_on_pipe(command, session, folder, True)[0]
        failures += check("a long session in a filled pipe", trace, output, prompts)
    return testing.report(failures)


if __name__ == "__main__":
    sys.exit(testing.run_test(main))

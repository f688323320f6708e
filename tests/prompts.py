#!/usr/bin/env python3
"""Drives a program through pipes as a user at a console would.

Each answer is sent only once the output so far ends with the prompt that
asks for it, so a prompt that stays in the program's buffer shows up as a
time-out. The session is a JSON list of [prompt, answer] pairs; after the
last answer the program must end with status 0. A failure under an
emulator (wine) shows the whole run: its status, the bytes it wrote and its
standard error. A program that prints more than OUTPUT_LIMIT before a
prompt, or does not end, is stopped.
"""
import argparse
import json
import os
import select
import subprocess
import sys
import tempfile
import time

import testing
from testing import runs
from dialogue import emulated_run

TIMEOUT = 120  # seconds for one prompt; wine can take tens to start on a busy machine
OUTPUT_LIMIT = 1 << 20  # bytes before a prompt; the longest wait is for a few hundred


def read_until(stream, prompt):
    """Reads until the output ends with the prompt; returns the output and
    "" when it did, "end" when the output ended first, "time" when
    TIMEOUT seconds passed first, "size" when more than OUTPUT_LIMIT bytes
    came first."""
    output = b""
    deadline = time.monotonic() + TIMEOUT
    while not output.replace(b"\r\n", b"\n").endswith(prompt):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            return output, "time"
        if len(output) > OUTPUT_LIMIT:
            return output, "size"
        chunk = os.read(stream.fileno(), 65536)
        if not chunk:
            return output, "end"
        output += chunk
    return output, ""


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("session")
    args = parser.parse_args()

    with open(args.session, encoding="utf-8") as f:
        session = json.load(f)
    command = ([args.emulator] if args.emulator else []) + [args.program]
    testing.limit_file_size(emulator=args.emulator)  # standard error goes to a file
    with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryFile() as errors:
        process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=errors, cwd=folder)
        shown = b""  # all the output, for the report of a failure
        failure = missed = ""
        for prompt, answer in session:
            output, missed = read_until(process.stdout, prompt.encode())
            shown += output
            if missed:
                failure = f"the prompt {prompt!r} did not arrive; the output ends with " \
                          f"{output[-200:]!r}"
                if missed == "size":
                    failure += f" after {len(output)} bytes"
                break
            process.stdin.write(answer.encode())
            process.stdin.flush()
        if missed in ("time", "size"):
            process.kill()
        process.stdin.close()
        try:
            status = process.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            process.kill()
            status = process.wait()
            failure = failure or f"the program did not end within {TIMEOUT} s of its last answer"
        if not failure and status != 0:
            failure = f"exit status {status}"
        if failure and args.emulator:
            errors.seek(0)
            # Stopped at the time limit without the prompt, or ended by itself.
            ending = runs.Ending.TIME if missed == "time" else runs.Ending.ENDED
            failure += "\n" + emulated_run(args.program, args.emulator, runs.Run(
                ending, status=status, output=shown, errors=errors.read(), timeout=TIMEOUT))
    if failure:
        print(failure)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

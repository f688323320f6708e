#!/usr/bin/env python3
"""Drives a program through pipes as a user at a console would.

Each answer is sent only once the output so far ends with the prompt that
asks for it, so a prompt that stays in the program's buffer shows up as a
time-out. The session is a JSON list of [prompt, answer] pairs; after the
last answer the program must end with status 0.
"""
import argparse
import json
import os
import select
import subprocess
import sys
import tempfile
import time

TIMEOUT = 120  # seconds for one prompt; wine can take tens to start on a busy machine


def read_until(stream, output, prompt):
    deadline = time.monotonic() + TIMEOUT
    while not output.replace(b"\r\n", b"\n").endswith(prompt):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            return output, False
        chunk = os.read(stream.fileno(), 65536)
        if not chunk:
            return output, False
        output += chunk
    return output, True


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("session")
    args = parser.parse_args()

    with open(args.session, encoding="utf-8") as f:
        session = json.load(f)
    command = ([args.emulator] if args.emulator else []) + [args.program]
    with tempfile.TemporaryDirectory() as folder:
        process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, cwd=folder)
        output = b""
        for prompt, answer in session:
            output, arrived = read_until(process.stdout, output, prompt.encode())
            if not arrived:
                process.kill()
                print(f"the prompt {prompt!r} did not arrive; the output ends with "
                      f"{output[-200:]!r}")
                return 1
            output = b""
            process.stdin.write(answer.encode())
            process.stdin.flush()
        process.stdin.close()
        status = process.wait(timeout=TIMEOUT)
    if status != 0:
        print(f"exit status {status}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks how fuzz.py judges the inputs that a fuzzer kept, without fuzzing.

Each case is a findings folder holding one input, judged by fuzz.py
--judge-only with stand-ins for the two builds: a "fuzz build" that waits
forever on an input holding the word hang and ends at once on any other,
and a "sanitizer build" that always ends at once, so that only the runs on
the fuzz build can fail a hang. A kept hang that ends at once every time it
runs again is reported with its times and passes; one that hangs again
fails; a crash fails at once, whatever the replay shows.
"""
import pathlib
import re
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
PROGRAM = "stack-records"
LIMIT_MS = 5000  # the fuzzer's time limit here: far over what a stand-in takes when busy
TIMEOUT = 300  # seconds for fuzz.py to judge one input

# The fuzz build's stand-in; the sanitizer build's reads its input and ends.
HANGS_ON_THE_WORD = "#!/bin/sh\nif grep -q hang; then exec sleep 100000; fi\n"
ENDS_AT_ONCE = "#!/bin/sh\ncat >/dev/null\n"

# (what, the folder the fuzzer kept the input in, the input, exit status,
# a pattern the output must hold)
CASES = [
    ("a hang that does not come back", "hangs", b"1\n0\n", 0,
     r"ran over 5000 ms under afl-fuzz, not again in 5 runs .* \(\d+\.\d{3}(, \d+\.\d{3}){4} s\)"),
    ("a hang that comes back", "hangs", b"1\nhang\n", 1,
     r"FAILED stack-records: the input \S+ \(hangs\): ran over 5000 ms under afl-fuzz, "
     r"and again on run 1 of 5"),
    ("a crash", "crashes", b"1\n0\n", 1,
     r"FAILED stack-records: the input \S+ \(crashes\): crashed under afl-fuzz only"),
]


def stand_in(folder, build, script):
    path = folder / build / PROGRAM / PROGRAM
    path.parent.mkdir(parents=True)
    path.write_text(script)
    path.chmod(0o755)


def judged(folder, findings, kind, given):
    """Runs fuzz.py on new findings that hold the one input; returns its
    status and output."""
    for each in ("queue", "crashes", "hangs"):
        (findings / PROGRAM / "default" / each).mkdir(parents=True)
    (findings / PROGRAM / "default" / kind / "id:000000,kept-by-hand").write_bytes(given)
    done = subprocess.run([sys.executable, str(HERE / "fuzz.py"), "--judge-only",
                           "--fuzz-build", str(folder / "fuzz"),
                           "--check-build", str(folder / "check"), "--out", str(findings),
                           "--exec-timeout-ms", str(LIMIT_MS), PROGRAM],
                          capture_output=True, text=True, timeout=TIMEOUT)
    return done.returncode, done.stdout + done.stderr


def main():
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        folder = pathlib.Path(scratch)
        stand_in(folder, "fuzz", HANGS_ON_THE_WORD)
        stand_in(folder, "check", ENDS_AT_ONCE)
        for number, (what, kind, given, status, pattern) in enumerate(CASES):
            got_status, output = judged(folder, folder / f"findings-{number}", kind, given)
            if got_status != status or not re.search(pattern, output):
                failures.append(f"{what}: exit status {got_status} (expected {status}), "
                                f"output without /{pattern}/:\n{output}")
    print("\n".join(failures) or f"fuzz.py judged {len(CASES)} kept inputs rightly")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

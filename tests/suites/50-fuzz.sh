#!/usr/bin/env bash
# Coverage-guided fuzzing of each program's whole dialogue with AFL++, about
# a minute each (FUZZ_SECONDS), seeded from the dialogue cases; every input
# the fuzzers kept is then run again on the sanitizer build. Fails on any
# crash, sanitizer report or exit status other than 0, and on a hang that
# comes back when its input runs again at the fuzzer's time limit (one that
# does not was a busy moment, and is reported). First, how fuzz.py judges
# what a fuzzer kept, on inputs placed by hand.
set -euo pipefail
python3 tests/fuzz/kept_inputs.py
cmake --workflow --preset fuzz
cmake --preset sanitize
cmake --build --preset sanitize
python3 tests/fuzz/fuzz.py --fuzz-build build/fuzz --check-build build/sanitize \
    --out build/fuzz/findings --seconds "${FUZZ_SECONDS:-60}"

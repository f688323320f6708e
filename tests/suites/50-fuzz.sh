#!/usr/bin/env bash
# Coverage-guided fuzzing of each program's whole dialogue with AFL++, about
# a minute each (FUZZ_SECONDS), seeded from the dialogue cases; every input
# the fuzzers kept is then run again on the sanitizer build. Fails on any
# crash, hang, sanitizer report or exit status other than 0.
set -euo pipefail
cmake --workflow --preset fuzz
cmake --preset sanitize
cmake --build --preset sanitize
python3 tests/fuzz/fuzz.py --fuzz-build build/fuzz --check-build build/sanitize \
    --out build/fuzz/findings --seconds "${FUZZ_SECONDS:-60}"

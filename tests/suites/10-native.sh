#!/usr/bin/env bash
# The native builds: Release, as built for users, and Debug. Their presets
# leave the tests out where a tool of the tests is missing, for the users
# who build a program only; here a missing tool fails the configure.
set -euo pipefail
for preset in release debug; do
    cmake --preset "$preset" -DSTACKS_REQUIRE_TESTS=ON
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done

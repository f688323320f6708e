#!/usr/bin/env bash
# The 64-bit Windows build: cross-compiled with MinGW-w64 and tested under
# wine, in a wine prefix of its own in build/windows-x64 (see
# cmake/mingw-w64-x86_64.cmake and cmake/wine-run.sh.in). Then the zip for
# Windows users, made from that build, unpacked and run.
set -euo pipefail
cd "$(dirname "$0")/../.."

# Nothing here may wait for a terminal or read the caller's input.
cmake --preset windows-x64 -DSTACKS_REQUIRE_TESTS=ON </dev/null
cmake --build --preset windows-x64 </dev/null
# The first run under wine makes the wine prefix, which takes a minute on a
# busy machine: made here, by a run of a program of the tests, it counts in
# no test's time limit.
build/windows-x64/wine-run build/windows-x64/tests/errno-text.exe 0 </dev/null >/dev/null
ctest --preset windows-x64 </dev/null

rm -f build/windows-x64/stacks-*.zip
cpack --preset windows-x64 </dev/null
zips=(build/windows-x64/stacks-*.zip)
python3 tests/package.py --zip "${zips[0]}" --emulator build/windows-x64/wine-run </dev/null

# wine's server outlives the last program by a few seconds; the suite ends
# after it, leaving no process behind.
WINEPREFIX=$PWD/build/windows-x64/wine-prefix wineserver -w

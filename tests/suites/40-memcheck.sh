#!/usr/bin/env bash
# Every dialogue case of every program under valgrind's memcheck, on a build
# without profiling (valgrind cannot run a profiled program): no invalid
# read or write, no use of an undefined value, no block left at the end.
set -euo pipefail
cmake --workflow --preset memcheck

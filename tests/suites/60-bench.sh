#!/usr/bin/env bash
# The benchmark in its short form, so that it keeps working: one run of a
# short session through each program, the plain loops and cat. It fails
# only when a program's output differs from its plain loop's or a build
# breaks; the times are reported, never checked.
set -euo pipefail
cd "$(dirname "$0")/../.."
python3 bench/run.py --quick

#!/usr/bin/env bash
# Runs a command while every core is busy with another job, as on a machine
# shared with other builds: busy-machine.sh COMMAND [ARGUMENTS...]
#
# One CPU-bound loop for each core (nproc, or BUSY_JOBS), each at the normal
# priority, started before the command and stopped when it ends, however it
# ends; the command's exit status is this script's. Used to show that the
# tests hold under load, e.g.:
#     bash tests/busy-machine.sh bash tests/suites/10-native.sh
set -euo pipefail
if [ $# -eq 0 ]; then
    echo "usage: $0 COMMAND [ARGUMENTS...]" >&2
    exit 2
fi

jobs=${BUSY_JOBS:-$(nproc)}
loads=()
stop_loads() {
    # Only the loops started here, by their ids.
    if [ ${#loads[@]} -gt 0 ]; then
        kill "${loads[@]}" 2>/dev/null || true
        wait "${loads[@]}" 2>/dev/null || true
    fi
}
trap stop_loads EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for ((i = 0; i < jobs; i++)); do
    # A shell that spins: no output, no file, nothing it starts.
    bash -c 'while :; do :; done' </dev/null >/dev/null 2>&1 &
    loads+=($!)
done
echo "busy-machine: $jobs CPU-bound loops running" >&2

status=0
"$@" || status=$?
exit "$status"

#!/usr/bin/env bash
# Builds and runs every test suite of the project, each in its own build
# folder under build/. Stops at the first suite that fails.
set -euo pipefail
cd "$(dirname "$0")/.."

for suite in tests/suites/*.sh; do
    echo "==== suite: $(basename "$suite" .sh)"
    bash "$suite"
done
echo "==== all suites passed"

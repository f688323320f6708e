#!/usr/bin/env bash
# Every test, on a build with AddressSanitizer and UndefinedBehaviorSanitizer:
# an out-of-bounds access, a use after free, a leak or undefined behaviour
# anywhere ends its test with a report instead of passing unseen.
set -euo pipefail
cmake --workflow --preset sanitize

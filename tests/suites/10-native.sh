#!/usr/bin/env bash
# The native builds: Release, as built for users, and Debug.
set -euo pipefail
cmake --workflow --preset release
cmake --workflow --preset debug

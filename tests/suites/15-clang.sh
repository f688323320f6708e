#!/usr/bin/env bash
# Clang, a compiler of the project as GCC is: every test on the Release
# build and on the sanitizer build made with it. These builds use Ninja
# where it is installed, so that both build programs are tried (the GCC
# builds use the default, make).
set -euo pipefail
if command -v ninja >/dev/null; then
    export CMAKE_GENERATOR=Ninja
fi
cmake --workflow --preset clang-release
cmake --workflow --preset clang-sanitize

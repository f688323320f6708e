#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, where they
# are missing. Run as root (or through sudo) on Debian 12.
set -euo pipefail

packages=(
    cmake g++ make binutils           # the build, and gprof for the profile
    clang libclang-rt-dev ninja-build # the clang suite: Clang, its sanitizers, Ninja
    llvm                              # llvm-cov and llvm-symbolizer: the places of a Clang build
    googletest libgtest-dev libgmock-dev  # the unit tests
    python3                           # the dialogue test drivers
    chromium                          # a real browser for the checker's page of a class
    strace                            # write counts, when output is written, injected faults
    bubblewrap                        # the checker's sandbox of students' versions
    python3-pyflakes                  # pyflakes3: the checker's and the tests' Python, linted
    valgrind afl++                    # the memcheck and fuzz suites
    g++-mingw-w64-x86-64-posix wine wine64  # the Windows build, its tests under wine
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
if ((${#missing[@]})); then
    sudo_if_needed=()
    [[ $(id -u) -ne 0 ]] && sudo_if_needed=(sudo)
    "${sudo_if_needed[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo_if_needed[@]}" apt-get install -y "${missing[@]}"
fi

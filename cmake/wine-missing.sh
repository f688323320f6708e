#!/bin/sh
# Stands in for wine where it was not found when the Windows build was
# configured: a test of the build then fails, saying what it needs.
echo "${1##*/}: the tests of the Windows build need wine, which was not found;" \
     "install it (bash tools/install-dependencies.sh) and configure the build again" >&2
exit 1

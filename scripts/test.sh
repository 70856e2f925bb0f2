#!/usr/bin/env bash
# Installs what is missing, configures the test build (clang, ASan, UBSan,
# fuzz targets), builds everything and runs every test with CTest.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cmake --preset test >/dev/null
cmake --build --preset test -j "$JOBS"
ctest --preset test -j "$JOBS"

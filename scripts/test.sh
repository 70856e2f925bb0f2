#!/usr/bin/env bash
# Installs what is missing, configures the test build (clang, ASan, UBSan,
# fuzz targets), builds everything and runs every test with CTest. Between
# the build and the tests it builds the Release configuration with g++ as
# users build it (libraries, programs, tools; no tests or benchmarks), so
# that optimized builds stay free of warnings too.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cmake --preset test >/dev/null
cmake --build --preset test -j "$JOBS"
cmake --preset release >/dev/null
cmake --build --preset release -j "$JOBS"
ctest --preset test -j "$JOBS"

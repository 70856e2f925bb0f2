#!/usr/bin/env bash
# Installs what is missing, configures the test build (clang, ASan, UBSan,
# fuzz targets), builds everything and runs every test with CTest. Beside
# them it builds the Release configuration with g++ as users build it
# (libraries, programs, tools; no tests or benchmarks), so that optimized
# builds stay free of warnings too.
#
# The Release build runs at idle priority (SCHED_IDLE, or nice 19 where that
# cannot be had): it takes only the processor time the test build and the
# tests leave unused (a link or a test program waiting on a peer, an X
# server or a timer; the last tests running alone) and does not slow them.
# What is left of it when the tests end builds at full speed. Its output
# goes to a log, printed once the tests have ended; either one failing
# fails the job.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

release_dir=$(mktemp -d "${TMPDIR:-/tmp}/scrivix-release.XXXXXX")
release_log="$release_dir/release.log"
release_build() {
    chrt --idle --pid 0 "$BASHPID" 2>/dev/null || renice -n 19 -p "$BASHPID" >/dev/null 2>&1 || true
    cmake --preset release >/dev/null
    cmake --build --preset release -j "$JOBS"
    # A caller loads libthumb by name: it must bring the engine with it.
    local dynamic
    dynamic=$(readelf -d build-release/thumb/libthumb.so)
    if ! grep -q 'NEEDED.*libqel' <<<"$dynamic"; then
        echo "build-release/thumb/libthumb.so does not name libqel among its libraries"
        return 1
    fi
}
# Its own process group (monitor mode while it starts), so that it can be
# stopped whole if the job ends early.
set -m
release_build >"$release_log" 2>&1 </dev/null &
release_pid=$!
set +m
release_running=1
stop_release() {
    if [ "$release_running" = 1 ]; then
        kill -TERM -- "-$release_pid" 2>/dev/null || true
        wait "$release_pid" 2>/dev/null || true
    fi
    rm -rf "$release_dir"
}
trap stop_release EXIT

cmake --preset test >/dev/null
cmake --build --preset test -j "$JOBS"
tests_status=0
ctest --preset test -j "$JOBS" || tests_status=$?

echo
echo "Release build (beside the test build and the tests, at idle priority):"
release_status=0
wait "$release_pid" || release_status=$?
release_running=0
cat "$release_log"
if [ "$release_status" -ne 0 ]; then
    echo "Release build failed (status $release_status)."
fi
if [ "$tests_status" -ne 0 ] || [ "$release_status" -ne 0 ]; then
    exit 1
fi

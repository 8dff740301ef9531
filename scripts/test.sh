#!/usr/bin/env bash
# Sets up, builds and runs every test: a Release build with warnings as errors, then
# the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
# SKIP_SANITIZE=1 runs the first pass only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

"$root/scripts/build.sh" "$root/build" -DSUITE_WERROR=ON
ctest --test-dir "$root/build" --output-on-failure -j2

if [ "${SKIP_SANITIZE:-0}" != 1 ]; then
    "$root/scripts/build.sh" "$root/build-sanitize" -DSUITE_WERROR=ON -DSUITE_SANITIZE=ON \
        -DSUITE_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir "$root/build-sanitize" --output-on-failure -j2
fi

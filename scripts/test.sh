#!/usr/bin/env bash
# Sets up, builds and runs every test: a Release build with warnings as errors (and
# README's first command, scripts/demo.sh, on it), then the same suite built with
# AddressSanitizer and UndefinedBehaviorSanitizer.
# SKIP_SANITIZE=1 runs the first pass only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

"$root/scripts/build.sh" "$root/build" -DSUITE_WERROR=ON
ctest --test-dir "$root/build" --output-on-failure -j2

# README's first command, as a new user runs it, on the build just made: it must end
# with the round trip confirmed. Its scratch folder goes when it has passed.
demo_tmp=$(mktemp -d)
TMPDIR=$demo_tmp "$root/scripts/demo.sh" </dev/null
rm -rf "$demo_tmp"

if [ "${SKIP_SANITIZE:-0}" != 1 ]; then
    "$root/scripts/build.sh" "$root/build-sanitize" -DSUITE_WERROR=ON -DSUITE_SANITIZE=ON \
        -DSUITE_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir "$root/build-sanitize" --output-on-failure -j2
fi

#!/usr/bin/env bash
# Sets up, builds and runs every test: a Release build with warnings as errors (with
# its Debian package checked by lintian, and README's first command, scripts/demo.sh,
# on it), short runs of the four fuzz targets when clang is here, then the same suite
# built with AddressSanitizer and UndefinedBehaviorSanitizer. Between the first pass and
# the fuzz runs, the Windows pass (scripts/build-windows.sh, then tests under wine).
# SKIP_SANITIZE=1 leaves the sanitizer pass out, SKIP_WINDOWS=1 the Windows pass.
# Ends with one verdict line: PASS or FAIL, the passes that ran, and the time taken.
# Every temporary file of the run (lintian's, wine's servers, the tests' scratch
# folders) goes into a folder of its own, removed at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
started=$SECONDS
passed=()
skipped=()
current="setup"
# A short name: the terminal tests show paths below it on rows of 80 columns.
TMPDIR=$(mktemp -d "${TMPDIR:-/tmp}/kst.XXXXXX")
# Open to every user with the sticky bit, as /tmp is: the tests play a second user in
# shared folders below it.
chmod 1777 "$TMPDIR"
export TMPDIR
# On every way out: stops the wine servers of this run's prefixes (and no other), removes
# the run's temporary folder and prints the verdict.
finish() {
    local code=$? took
    find "$TMPDIR" -maxdepth 4 -name system.reg -printf '%h\n' 2>/dev/null |
        while read -r prefix; do WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; done
    rm -rf "$TMPDIR"
    took="$(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s"
    local ran skips
    ran=$(printf '%s, ' "${passed[@]}") skips=$(printf '%s, ' "${skipped[@]}")
    ran=${ran%, } skips=${skips%, }
    if [ "$code" = 0 ]; then
        echo "test.sh: PASS in $took: $ran${skips:+; skipped: $skips}"
    else
        echo "test.sh: FAIL in $current after $took${ran:+ (passed: $ran)}" >&2
    fi
    exit "$code"
}
trap finish EXIT
# begin NAME: the pass called NAME starts; done_pass records it as passed.
begin() { current=$1; echo "=== $1"; }
done_pass() { passed+=("$current"); }

"$root/scripts/setup.sh"

begin "Release build and tests"
"$root/scripts/build.sh" "$root/build" -DSUITE_WERROR=ON
# A build without GoogleTest has no tests; here that is a failure, not a pass.
ctest --test-dir "$root/build" --output-on-failure --no-tests=error -j2
done_pass

# The Debian package (docs/building.md, "Installing"), from the build just made, checked by
# lintian: an error fails the script. The default maintainer is a placeholder on
# localhost until a release names one (-DSUITE_MAINTAINER); lintian rightly calls that
# host bogus, and that alone is let pass, and only for the placeholder.
begin "package and lintian"
deb=$(cd "$root/build" && cpack -G DEB | sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p')
lintian_options=(--fail-on error)
if [[ $(dpkg-deb -f "$deb" Maintainer) == *@localhost\> ]]; then
    lintian_options+=(--suppress-tags bogus-mail-host,bogus-mail-host-in-debian-changelog)
fi
echo "lintian ${lintian_options[*]} $deb"
lintian "${lintian_options[@]}" "$deb"
done_pass

# README's first command, as a new user runs it, on the build just made: it must end
# with the round trip confirmed, and leave nothing behind in its TMPDIR.
begin "demo"
demo_tmp=$(mktemp -d)
TMPDIR=$demo_tmp "$root/scripts/demo.sh" </dev/null
rmdir "$demo_tmp" || { echo "demo.sh left files in $demo_tmp" >&2; exit 1; }
done_pass

# The Windows pass: the suite cross-built with mingw-w64 and packed into its zip
# (build-windows/), its programs run under wine against the Linux ones just built, and
# its unit tests under wine, each in its own folder as ctest runs them, in one private
# wine prefix. SKIP_WINDOWS=1 leaves it out.
if [ "${SKIP_WINDOWS:-0}" != 1 ]; then
    begin "Windows under wine"
    "$root/scripts/build-windows.sh" "$root/build-windows" -DSUITE_WERROR=ON
    bash "$root/tests/windows/wine_test.sh" "$root/build-windows/bin" "$root/build/bin"
    mapfile -t unit_tests < <(find "$root/build-windows" -name '*_test.exe' | sort)
    if [ ${#unit_tests[@]} -gt 0 ]; then
        wine_prefix=$(mktemp -d)
        unit_failed=()
        for t in "${unit_tests[@]}"; do
            echo "wine ${t#"$root/"}"
            (cd "$(dirname "$t")" && WINEPREFIX=$wine_prefix WINEDEBUG=-all timeout 900 \
                wine "$t" --gtest_brief=1) || unit_failed+=("${t#"$root/"}")
        done
        WINEPREFIX=$wine_prefix wineserver -k 2>/dev/null || true
        rm -rf "$wine_prefix"
        if [ ${#unit_failed[@]} -gt 0 ]; then
            echo "failed under wine: ${unit_failed[*]}" >&2
            exit 1
        fi
    fi
    done_pass
else
    skipped+=("Windows (SKIP_WINDOWS=1)")
fi

# The fuzz targets, when clang is here: built in their own folder, each run for a
# bounded time on a copy of its seed corpus. A crash or a failed assertion fails the
# script and leaves the input that caused it in the printed folder.
# fuzz NAME SECONDS: runs NAME_fuzz on a copy of NAME_corpus.
fuzz() {
    local fuzz_tmp
    fuzz_tmp=$(mktemp -d)
    mkdir "$fuzz_tmp/corpus"
    cp "$root/tests/fuzz/$1_corpus"/* "$fuzz_tmp/corpus/"
    if ! "$root/build-fuzz/tests/fuzz/$1_fuzz" -max_total_time="$2" -print_final_stats=1 \
        -artifact_prefix="$fuzz_tmp/" "$fuzz_tmp/corpus" >"$fuzz_tmp/log" 2>&1; then
        tail -n 40 "$fuzz_tmp/log" >&2
        # Kept out of the run's temporary folder, which goes at the end.
        rm -rf "$root/build-fuzz/$1-failed"
        mv "$fuzz_tmp" "$root/build-fuzz/$1-failed"
        echo "$1_fuzz failed: its log and the input that failed are in build-fuzz/$1-failed" >&2
        exit 1
    fi
    grep -E '^(Done|stat::(number_of_executed_units|average_exec_per_sec|new_units_added))' \
        "$fuzz_tmp/log"
    echo "$1_fuzz: corpus of $(ls "$fuzz_tmp/corpus" | wc -l) inputs at the end"
    rm -rf "$fuzz_tmp"
}
if command -v clang++ >/dev/null; then
    begin "fuzzing"
    cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++ -DSUITE_FUZZ=ON -DSUITE_BENCH=OFF -DSUITE_WERROR=ON >/dev/null
    cmake --build "$root/build-fuzz" --target decipher_fuzz zema_s_fuzz adngram_fuzz vantor_fuzz
    fuzz decipher 20
    fuzz zema_s 10
    fuzz adngram 10
    fuzz vantor 10
    done_pass
else
    skipped+=("fuzzing (no clang++)")
fi

if [ "${SKIP_SANITIZE:-0}" != 1 ]; then
    begin "sanitizers"
    "$root/scripts/build.sh" "$root/build-sanitize" -DSUITE_WERROR=ON -DSUITE_SANITIZE=ON \
        -DSUITE_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir "$root/build-sanitize" --output-on-failure --no-tests=error -j2
    done_pass
else
    skipped+=("sanitizers (SKIP_SANITIZE=1)")
fi

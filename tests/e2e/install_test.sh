#!/usr/bin/env bash
# `cmake --install` into a scratch prefix: every program with its man page, and every
# man page renders without a warning.
: "${BUILD_DIR:?the build folder}" "${SOURCE_DIR:?the source folder}"
. "$(dirname "$0")/lib.sh"

begin "install into a scratch prefix"
prefix=$dir/prefix
cmake --install "$BUILD_DIR" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
    fail "cmake --install failed: $(cat "$scratch/install.log")"
for program in kry forgel zema; do
    [ -x "$prefix/bin/$program" ] || fail "bin/$program missing"
done
for program in "$prefix"/bin/*; do
    page=$prefix/share/man/man1/$(basename "$program").1
    [ -f "$page" ] || fail "no man page for $(basename "$program")"
done
for page in "$SOURCE_DIR"/man/*.1; do
    cmp -s "$page" "$prefix/share/man/man1/$(basename "$page")" ||
        fail "$(basename "$page") not installed"
done

begin "every installed man page renders without warnings"
command -v man >/dev/null || fail "man is not installed (scripts/setup.sh installs man-db)"
for page in "$prefix"/share/man/man1/*.1; do
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
    text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES "EXIT STATUS" ENVIRONMENT EXAMPLES; do
        grep -qx "$section" <<<"$text" || fail "$(basename "$page") has no $section section"
    done
done

begin "the installed programs run"
run_in_dir "" "$prefix/bin/forgel" -n 2
expect_code 0
printf 'installed\n' >"$dir/A.TXT"
run_in_dir "" "$prefix/bin/kry" /E /K2 /OTP1300 A.TXT
expect_code 0
run_in_dir "" "$prefix/bin/kry" /D /K2 /OTP1300 A.KRY
expect_code 0
[ "$(cat "$dir/A.TXT")" = installed ] || fail "round trip through the installed kry"

finish

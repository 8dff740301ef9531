#!/usr/bin/env bash
# zema through the real binary: its digits against long division done here, in awk,
# with the period found by watching the remainders; the refusals; and its file fed to
# zema-s and adngram.
: "${ZEMA_DIVIDER:?path of the zema binary}" "${ZEMA:?path of zema-s}" "${ADNGRAM:?path of adngram}"
. "$(dirname "$0")/lib.sh"

# by_hand N D COUNT: COUNT digits of N/D after the point.
by_hand() {
    awk -v n="$1" -v d="$2" -v count="$3" 'BEGIN {
        r = n % d
        for (i = 0; i < count; i++) { r *= 10; printf "%d", int(r / d); r = r % d }
    }'
}
# natural N D: the pre-period and period lengths, from the first remainder that comes
# back (0 ends the expansion: no period).
natural() {
    awk -v n="$1" -v d="$2" 'BEGIN {
        r = n % d
        for (i = 0; ; i++) {
            if (r == 0) { print i, 0; exit }
            if (r in seen) { print seen[r], i - seen[r]; exit }
            seen[r] = i
            r = r * 10 % d
        }
    }'
}

# ---- one natural period -----------------------------------------------------------
# Each: numerator denominator | the report's end. The file must be the pre-period and
# one period, as long division gives them.
for row in "1 7|period 6 digits." "3 7|period 6 digits." "1 97|period 96 digits." \
    "1 6|period 1 digit, after 1 digit before it." \
    "1 28|period 6 digits, after 2 digits before it." \
    "7 12|period 1 digit, after 2 digits before it." \
    "1 8|it ends after 3 digits (no period)." "22 7|period 6 digits." \
    "1 499979|period 499978 digits."; do
    set -- ${row%%|*}
    begin "$1/$2: one natural period"
    read -r pre period <<<"$(natural "$1" "$2")"
    run_in_dir "" "$ZEMA_DIVIDER" "$1" "$2"
    expect_code 0
    expect_out "■ >> DIGITS.RF: $((pre + period)) digit"
    expect_out "${row#*|}"
    expect_same "$dir/DIGITS.RF" <(by_hand "$1" "$2" $((pre + period)))
done

begin "1/499979 is a full period: its length is 499978, the prime less one"
[ "$(natural 1 499979)" = "0 499978" ] || fail "the test's prime is no full-period prime"

begin "-n writes exactly that many digits, past the period"
run_in_dir "" "$ZEMA_DIVIDER" -n 20 1 7
expect_code 0
expect_same "$dir/DIGITS.RF" <(printf 14285714285714285714)
run_in_dir "" "$ZEMA_DIVIDER" -f -n 5 -o three.rf 3 4
expect_same "$dir/three.rf" <(printf 75000)

# ---- refusals ---------------------------------------------------------------------
# Each: arguments | exit code | the message's start. Nothing is created.
for row in "1 0|3|■ ZEMA ERROR: A denominator of 0 makes no fraction" \
    "14 7|6|■ ZEMA ERROR: 14/7 is a whole number" \
    "x 7|2|■ ZEMA ERROR: Numerator < x > is not a whole number" \
    "1 4294967296|2|■ ZEMA ERROR: Denominator < 4294967296 > is not a whole number" \
    "-5 7|2|■ ZEMA ERROR: Unknown option < -5 >" \
    "1|2|■ ZEMA ERROR: Give a NUMERATOR and a DENOMINATOR" \
    "1 7 9|2|■ ZEMA ERROR: Give a NUMERATOR and a DENOMINATOR" \
    "-n x 1 7|2|■ ZEMA ERROR: Digit count < x >" \
    "-- -1 7|2|■ ZEMA ERROR: Numerator < -1 > is not a whole number"; do
    IFS='|' read -r args want text <<<"$row"
    begin "refused: zema $args"
    # shellcheck disable=SC2086
    run_in_dir "" "$ZEMA_DIVIDER" $args
    expect_code "$want"
    expect_out "$text"
    expect_files 0
done

begin "an existing DIGITS.RF is kept without -f, replaced with it"
printf 'a long period' >"$dir/DIGITS.RF"
run_in_dir "" "$ZEMA_DIVIDER" 1 7
expect_code 5
expect_out "■ ZEMA ERROR: < DIGITS.RF > exists and was not replaced"
expect_same "$dir/DIGITS.RF" <(printf 'a long period')
run_in_dir "" "$ZEMA_DIVIDER" -f 1 7
expect_code 0
expect_same "$dir/DIGITS.RF" <(printf 142857)

begin "a file that cannot be written whole is not there"
printf 'older' >"$dir/DIGITS.RF"
(cd "$dir" && ulimit -f 100 && exec "$ZEMA_DIVIDER" -f -n 1000000 1 97) >"$scratch/out.bin" 2>&1
code=$?
out=$(cat "$scratch/out.bin")
expect_code 1
expect_out "■ ZEMA ERROR: Cannot write < DIGITS.RF > (File too large)"
expect_same "$dir/DIGITS.RF" <(printf 'older')
expect_files 1

begin "help"
run_in_dir "" "$ZEMA_DIVIDER" --help
expect_code 0
expect_out "Usage: zema [-n COUNT] [-o PATH] [-f] [--] NUMERATOR DENOMINATOR"
expect_files 0

begin "-- ends the options"
run_in_dir "" "$ZEMA_DIVIDER" -n 4 -- 1 3
expect_code 0
expect_same "$dir/DIGITS.RF" <(printf 3333)

# A name is shown, never obeyed: an escape sequence in it (here one that would set the
# window's title) reaches the terminal as '?'.
begin "names with control characters are shown tamed"
run_in_dir "" "$ZEMA_DIVIDER" -o $'T\e]0;owned\a.RF' 1 7
expect_code 0
expect_out "■ >> T?]0;owned?.RF: 6 digits of 1/7"
run_in_dir "" "$ZEMA_DIVIDER" -o $'T\e]0;owned\a.RF' 1 7
expect_code 5
expect_out "■ ZEMA ERROR: < T?]0;owned?.RF > exists and was not replaced"
run_in_dir "" "$ZEMA_DIVIDER" $'\e[2J' 7
expect_code 2
expect_out "■ ZEMA ERROR: Numerator < ?[2J > is not a whole number"
[[ $out != *$'\e'* ]] || fail "an escape reached the output"

# ---- the suite's own programs on its file -------------------------------------------
begin "zema-s and adngram read what zema wrote"
(cd "$dir" && "$ZEMA_DIVIDER" 1 97 >/dev/null)
run_in_dir $'1\n7\nn\n0\n\n' "$ZEMA"
expect_code 0
[ "$(stat -c %s "$dir/DIGITS.RFR")" = 95 ] || fail "DIGITS.RFR does not hold 95 digits"
run_in_dir "$(printf '3\n%.0s' {1..10})" "$ADNGRAM"
expect_code 0
expect_file ADN-GRAM.RF

finish

#!/usr/bin/env bash
# How each program meets a shell: help at once, usage mistakes told and not taken for
# success, error messages on standard error when standard output is no terminal, and a
# signal that ends a run said on standard error.
: "${KRY:?}" "${FORGEL:?}" "${ZEMA:?}" "${VANTOR:?}" "${ADNGRAM:?}" "${WRITE_KEY:?}"
: "${ZEMA_DIVIDER:?}" "${SUITE_VERSION:?}"
. "$(dirname "$0")/lib.sh"

# run_split PROGRAM ARGS...: in $dir with no standard input; standard output and
# standard error apart.
run_split() {
    (cd "$dir" && "$@" </dev/null >"$scratch/stdout" 2>"$scratch/stderr")
    code=$?
    out=$(cat "$scratch/stdout")
    err=$(cat "$scratch/stderr")
}

# ---- help -----------------------------------------------------------------------
# Each: program | what its help starts with. Nothing is asked, opened or made.
for row in "$KRY|Veltrane, KRY Release v.2.02-STAT." "$FORGEL|forgel appends new keys" \
    "$ZEMA|Usage: zema-s" "$VANTOR| Usage: VANTOR path_to_the_key_file" \
    "$ADNGRAM|Usage: adngram"; do
    for flag in --help -h; do
        begin "$(basename "${row%%|*}") $flag"
        run_split "${row%%|*}" "$flag"
        expect_code 0
        [[ $out == "${row#*|}"* ]] || fail "help starts: ${out:0:60}"
        [ -z "$err" ] || fail "standard error: $err"
        expect_files 0
    done
done

# ---- version ----------------------------------------------------------------------
# Each program says its name and the suite's one version, and nothing else happens.
for program in "$FORGEL" "$ZEMA_DIVIDER" "$ZEMA" "$VANTOR" "$ADNGRAM"; do
    begin "$(basename "$program") --version"
    run_split "$program" --version
    expect_code 0
    [ "$out" = "$(basename "$program") $SUITE_VERSION" ] || fail "version line: $out"
    [ -z "$err" ] || fail "standard error: $err"
    expect_files 0
done

begin "kry /? is the DOS habit for help"
run_split "$KRY" "/?"
expect_code 0
[[ $out == "Veltrane, KRY Release v.2.02-STAT."* ]] || fail "no usage screen"
expect_files 0

# ---- usage mistakes -------------------------------------------------------------
# Each: exit code | program and arguments | the message's start, on standard error.
for row in "43|$KRY /Q|■ Error: Unknown directive < /Q >" \
    "43|$KRY /E /K1 REPORT.TXT|■ Error: /E needs a key number" \
    "43|$KRY /E /K1abc /OTP1300 A.TXT|■ Error: < /K1abc > is no key number" \
    "43|$KRY /E /K+1 /OTP1300 A.TXT|■ Error: < /K+1 > is no key number" \
    "43|$KRY /D /K1 /OTP1300junk A.KRY|■ Error: < /OTP1300junk > is no pad size" \
    "43|$KRY /D /OTP+1300 /K1 A.KRY|■ Error: < /OTP+1300 > is no pad size" \
    "8|$ZEMA extra|■ Error: zema-s takes no arguments: < extra > has no place." \
    "5|$ADNGRAM extra|■ Error: adngram takes no arguments: < extra > has no place." \
    "6|$VANTOR KRY.KEY extra|■ Error: vantor takes one key file: < extra > has no place." \
    "2|$FORGEL extra|■ FORGEL ERROR: Unexpected argument < extra >"; do
    IFS='|' read -r want command text <<<"$row"
    begin "mistake: $(basename "${command%% *}") ${command#* }"
    # shellcheck disable=SC2086
    run_split $command
    expect_code "$want"
    [[ $err == *"$text"* ]] || fail "standard error lacks: $text"
    [ -z "$out" ] || fail "standard output: ${out:0:80}"
    expect_files 0
done

# ---- errors on standard error ---------------------------------------------------
begin "kry: the run's lines on standard output, its error on standard error"
"$WRITE_KEY" "$dir/KRY.KEY" 7 3
run_split "$KRY" /E /K1 /OTP1300 NOPE.TXT
expect_code 6
[[ $out == *"■ >> Cipher Mode     ( E - )"* ]] || fail "the banner and mode line left standard output"
[[ $err == "■ Error: Cannot open file < NOPE.TXT > for READING"* ]] || fail "standard error: $err"
[[ $out != *Error* ]] || fail "the error reached standard output"

for row in "$ZEMA|Error: Cannot open file < DIGITS.RF > for reading" \
    "$ADNGRAM|Error: Cannot open file < DIGITS.RF > for READING" \
    "$VANTOR NOPE.KEY|■ Error: Cannot open file < NOPE.KEY > for READING"; do
    begin "$(basename "${row%%[ |]*}"): the error on standard error"
    # shellcheck disable=SC2086
    run_split ${row%%|*}
    expect_code 1
    [[ $err == *"${row#*|}"* ]] || fail "standard error lacks it: $err"
    [[ $out != *Error* ]] || fail "the error reached standard output"
done

begin "a run ended by a signal says so on standard error"
"$WRITE_KEY" "$dir/KRY.KEY" 7 3
# Big enough that the run is still going when the signal comes, on any machine.
head -c 4000000 /dev/urandom >"$dir/A.TXT"
(cd "$dir" && exec "$KRY" /E /K1 /OTP1300 A.TXT </dev/null >"$scratch/stdout" 2>"$scratch/stderr") &
pid=$!
sleep 0.5
kill -TERM "$pid"
wait "$pid"
code=$?
[ "$code" = 143 ] || fail "exit status $code, expected 143"
grep -q "■ Interrupted by signal 15." "$scratch/stderr" || fail "standard error: $(cat "$scratch/stderr")"

finish

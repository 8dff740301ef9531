#!/usr/bin/env bash
# End-to-end tests of adngram: the real binary in scratch folders, through pipes;
# ADN-GRAM.RF compared byte for byte.
: "${ADNGRAM:?path of the adngram binary}"
. "$(dirname "$0")/lib.sh"

title="                         Address-Distance N-Grams"
rule="                                                             --------------"
rule9="                                                              -------------"

# box TOTAL [9]: a digit's box with its total; "9" draws the file's box of digit 9.
box() {
    if [ "${2:-}" = 9 ]; then
        printf '%s\n%62s- %s -\n\n' "$rule9" "" "$1"
    else
        printf '%s\n%61s- %s -\n\n' "$rule" "" "$1"
    fi
}

# one_gap D [9]: the lines of a digit with the single line for gap 1, frequency 0.
one_gap() {
    printf 'Digit  %s  ... Adr. Gap   1  ... Freq. .... 0\n' "$1"
    box 0 "${2:-}"
}

# as_file: standard input with CR LF line ends, as adngram writes it.
as_file() { sed 's/$/\r/'; }

# maxima V0 ... V9: the ten replies.
maxima() { printf '%s\n' "$@"; }

prompts='           Select Digit Address Differential N-Gram Compiler

Please enter the data from the DDDDDDD column statistics (page 2) of
either the ZEMA.EXE, or ZEMA-S.EXE program.
Data is read from the file DIGITS.RF, so you may be required to rename
the file DIGITS.RFR to DIGITS.RF if you have just run ZEMA-S.EXE

Please enter the Maximum Address Difference for each digit 0 -> 9


Digit   0 ......... M.A.D. = Digit   1 ......... M.A.D. = Digit   2 ......... M.A.D. = Digit   3 ......... M.A.D. = Digit   4 ......... M.A.D. = Digit   5 ......... M.A.D. = Digit   6 ......... M.A.D. = Digit   7 ......... M.A.D. = Digit   8 ......... M.A.D. = Digit   9 ......... M.A.D. = '

# ---- the worked examples -------------------------------------------------------------
begin "15345564874 with the maxima of its statistics page: file byte for byte, screen alike"
printf '15345564874' >"$dir/DIGITS.RF"
run_in_dir "$(maxima 0 0 0 0 4 3 0 0 0 0)" "$ADNGRAM"
expect_code 0
body() {
    one_gap 0
    one_gap 1
    one_gap 2
    one_gap 3
    printf 'Digit  4  ... Adr. Gap   1  ... Freq. .... 0
Digit  4  ... Adr. Gap   2  ... Freq. .... 0
Digit  4  ... Adr. Gap   3  ... Freq. .... 1
Digit  4  ... Adr. Gap   4  ... Freq. .... 1
'
    box 2
    printf 'Digit  5  ... Adr. Gap   1  ... Freq. .... 1
Digit  5  ... Adr. Gap   2  ... Freq. .... 0
Digit  5  ... Adr. Gap   3  ... Freq. .... 1
'
    box 2
    one_gap 6
    one_gap 7
    one_gap 8
    one_gap 9 "$1"
}
expect_same "$dir/ADN-GRAM.RF" <({ printf '%s\n\n' "$title"; body 9; } | as_file)
want="$prompts$title

$(body screen)"
[ "$out" = "$want" ] || fail "screen differs: $(diff <(echo "$want") <(echo "$out"))"

begin "1010 with maxima of 2 for digits 0 and 1"
printf '1010' >"$dir/DIGITS.RF"
run_in_dir "$(maxima 2 2 0 0 0 0 0 0 0 0)" "$ADNGRAM"
expect_code 0
ten_digits() {
    printf '%s\n\n' "$title"
    printf 'Digit  0  ... Adr. Gap   1  ... Freq. .... 0\nDigit  0  ... Adr. Gap   2  ... Freq. .... 1\n'
    box 1
    printf 'Digit  1  ... Adr. Gap   1  ... Freq. .... 0\nDigit  1  ... Adr. Gap   2  ... Freq. .... 1\n'
    box 1
    for d in 2 3 4 5 6 7 8; do one_gap $d; done
    one_gap 9 9
}
expect_same "$dir/ADN-GRAM.RF" <(ten_digits | as_file)

# ---- gaps --------------------------------------------------------------------------
# case: name | file bytes (printf format) | maxima | expected lines of one digit
while IFS='|' read -r name bytes mad digit lines; do
    begin "$name"
    printf "$bytes" >"$dir/DIGITS.RF"
    # shellcheck disable=SC2086
    run_in_dir "$(maxima $mad)" "$ADNGRAM"
    expect_code 0
    got=$(tr -d '\r' <"$dir/ADN-GRAM.RF" | grep "^Digit  $digit " | sed 's/.*Gap *//; s/  ... Freq. .... /=/' | tr '\n' ' ')
    [ "$got" = "$lines " ] || fail "digit $digit: [$got], expected [$lines ]"
done <<'CASES'
adjacent equal digits are gap 1, there is no gap 0|55x5|0 0 0 0 0 3 0 0 0 0|5|1=1 2=1 3=0
non-digit bytes lengthen the gaps across them|7\000\n\3777ab\t\r7|0 0 0 0 0 0 0 6 0 0|7|1=0 2=0 3=0 4=1 5=1 6=0
a pair wider than the M.A.D. is left out|3..3....3|0 0 0 3 0 0 0 0 0 0|3|1=0 2=0 3=1
a digit that occurs once|12|1 5 0 0 0 0 0 0 0 0|1|1=0 2=0 3=0 4=0 5=0
a digit that never occurs|12|1 1 1 9 0 0 0 0 0 0|3|1=0 2=0 3=0 4=0 5=0 6=0 7=0 8=0 9=0
an M.A.D. of 0 gives the line for gap 1|88|0 0 0 0 0 0 0 0 0 0|8|1=1
an M.A.D. of 1|8x8|0 0 0 0 0 0 0 0 1 0|8|1=0
a negative M.A.D.|88|0 0 0 0 0 0 0 0 -5 0|8|1=1
an M.A.D. too long for 16 bits keeps its low bits (65538 is 2)|8x8|0 0 0 0 0 0 0 0 65538 0|8|1=0 2=1
an M.A.D. with a sign and letters after it|8x8|0 0 0 0 0 0 0 0 +2abc 0|8|1=0 2=1
CASES

begin "an empty reply and end of input count as M.A.D. 0"
printf '99' >"$dir/DIGITS.RF"
run_in_dir $'\n\n5' "$ADNGRAM"
expect_code 0
[ "$(grep -c 'Adr. Gap' "$dir/ADN-GRAM.RF")" = 14 ] || fail "expected 1+1+5+7 gap lines"
expect_out "Digit  9  ... Adr. Gap   1  ... Freq. .... 1"

begin "an empty DIGITS.RF: every frequency and total 0"
: >"$dir/DIGITS.RF"
run_in_dir "$(maxima 3 3 3 3 3 3 3 3 3 3)" "$ADNGRAM"
expect_code 0
[ "$(tr -d '\r' <"$dir/ADN-GRAM.RF" | grep -c 'Freq. .... 0$')" = 30 ] || fail "30 zero lines"
[ "$(tr -d '\r' <"$dir/ADN-GRAM.RF" | grep -c -- '- 0 -$')" = 10 ] || fail "10 zero totals"

begin "totals are the occurrences less one when every M.A.D. covers every gap"
head -c 20000 /dev/urandom | od -An -v -tu1 | tr -s ' ' '\n' | sed '/^$/d' |
    awk '{ printf "%d", $1 % 10 }' >"$dir/DIGITS.RF"
run_in_dir "$(maxima 32767 32767 32767 32767 32767 32767 32767 32767 32767 32767)" "$ADNGRAM"
expect_code 0
for d in 0 1 2 3 4 5 6 7 8 9; do
    n=$(tr -cd "$d" <"$dir/DIGITS.RF" | wc -c)
    total=$(tr -d '\r' <"$dir/ADN-GRAM.RF" | grep -- '- [0-9]* -$' | sed -n "$((d + 1))p" | tr -d ' -')
    [ "$total" = $((n > 0 ? n - 1 : 0)) ] || fail "digit $d: total $total, occurrences $n"
done
[ "$(grep -c 'Adr. Gap' "$dir/ADN-GRAM.RF")" = 327670 ] || fail "expected 10 x 32767 lines"

begin "a reply longer than 79 characters is cut there, the rest of its line dropped"
printf '0x0' >"$dir/DIGITS.RF"
long="$(printf ' %.0s' {1..79})7"
run_in_dir "2${long}"$'\n'"$long"$'\n2\n' "$ADNGRAM"
expect_code 0
# Digit 0 gets 2; digit 1's 79 blanks are cut before the 7 (so 0); digit 2 gets 2.
[ "$(grep -c 'Adr. Gap' "$dir/ADN-GRAM.RF")" = 12 ] || fail "expected 2+1+2+7 gap lines"
expect_out "Digit  0  ... Adr. Gap   2  ... Freq. .... 1"

# ---- failures ------------------------------------------------------------------------
begin "DIGITS.RF missing: reported after the ten prompts, ADN-GRAM.RF untouched"
printf 'an older table\r\n' >"$dir/ADN-GRAM.RF"
run_in_dir "$(maxima 1 1 1 1 1 1 1 1 1 1)" "$ADNGRAM"
expect_code 1
[ "$out" = "$prompts$title

Error: Cannot open file < DIGITS.RF > for READING" ] || fail "screen differs"
expect_same "$dir/ADN-GRAM.RF" <(printf 'an older table\r\n')

begin "DIGITS.RF is a folder: refused like a missing one"
mkdir "$dir/DIGITS.RF"
run_in_dir "" "$ADNGRAM"
expect_code 1
expect_out "Error: Cannot open file < DIGITS.RF > for READING"
expect_no_file ADN-GRAM.RF

begin "ADN-GRAM.RF cannot be opened for writing"
printf '12' >"$dir/DIGITS.RF"
mkdir "$dir/ADN-GRAM.RF"
run_in_dir "" "$ADNGRAM"
expect_code 1
expect_out "$title

Error: Cannot open file < ADN-GRAM.RF > for WRITING"
expect_no_out "Digit  0  ... Adr."
expect_no_out "file ="

begin "ADN-GRAM.RF on a full device: reported"
printf '12' >"$dir/DIGITS.RF"
ln -s /dev/full "$dir/ADN-GRAM.RF"
run_in_dir "" "$ADNGRAM"
expect_code 3
expect_out "■ Error: Cannot write file < ADN-GRAM.RF >: No space left on device"

# ---- nothing waited for, nothing read for ever ----------------------------------
for kind in "a pipe with no writer|mkfifo DIGITS.RF" "a link to /dev/zero|ln -s /dev/zero DIGITS.RF"; do
    begin "DIGITS.RF that is ${kind%%|*} is refused at once"
    (cd "$dir" && eval "${kind#*|}")
    run_in_dir "$(maxima 3 3 3 3 3 3 3 3 3 3)" timeout 10 "$ADNGRAM"
    expect_code 4
    expect_out "■ Error: File < DIGITS.RF > is no regular file (a pipe or a device)"
    expect_no_file ADN-GRAM.RF
done

begin "an ADN-GRAM.RF pipe that nobody reads is not waited on"
printf '0123456789' >"$dir/DIGITS.RF"
mkfifo "$dir/ADN-GRAM.RF"
run_in_dir "$(maxima 3 3 3 3 3 3 3 3 3 3)" timeout 10 "$ADNGRAM"
expect_code 1
expect_out "(it is a pipe that nobody reads)"

begin "a size limit: reported, the older table kept"
printf '0123456789%.0s' {1..20} >"$dir/DIGITS.RF"
printf 'older table' >"$dir/ADN-GRAM.RF"
# Through a pipe: the limit would cut the screen's copy in a file too.
(cd "$dir" && ulimit -f 1 && exec "$ADNGRAM" <<<"$(maxima 500 500 500 500 500 500 500 500 500 500)") \
    2>&1 | cat >"$scratch/out.bin"
code=${PIPESTATUS[0]}
out=$(cat "$scratch/out.bin")
expect_code 3
expect_out "■ Error: Cannot write file < ADN-GRAM.RF >: File too large"
expect_same "$dir/ADN-GRAM.RF" <(printf 'older table')

# ---- another user in a shared folder ------------------------------------------------
if [ "$(id -u)" = 0 ]; then
    chmod 755 "$scratch"
    # Each: what ADN-GRAM.RF is | how it is made | who runs adngram | the message | what
    # must hold after.
    for row in "a file of another user in a sticky folder|printf theirs >ADN-GRAM.RF|runuser -u nobody --|■ Error: < ADN-GRAM.RF > belongs to another user, and this folder lets|[ \"\$(cat ADN-GRAM.RF)\" = theirs ]" \
        "a link of another user|ln -s THEIRS ADN-GRAM.RF && chown -h nobody ADN-GRAM.RF||■ Error: < ADN-GRAM.RF > is a symbolic link owned by another user|[ -L ADN-GRAM.RF ] && [ ! -e THEIRS ]"; do
        IFS='|' read -r kind setup as text check <<<"$row"
        begin "ADN-GRAM.RF that is $kind: refused before the questions"
        printf '0123456789' >"$dir/DIGITS.RF"
        chmod 1777 "$dir"
        (cd "$dir" && eval "$setup")
        # shellcheck disable=SC2086
        run_in_dir "$(maxima 3 3 3 3 3 3 3 3 3 3)" $as "$ADNGRAM"
        expect_code 6
        expect_out "$text"
        expect_out "run adngram in a folder of your own.  Nothing was written."
        expect_no_out "M.A.D."
        (cd "$dir" && eval "$check") || fail "ADN-GRAM.RF changed"
        expect_files 2
    done
else
    echo "  skipped: the cases of a second user need root"
fi

finish

#!/usr/bin/env bash
# zema-s through a pipe in scratch folders: the dialogue, the three output files byte
# for byte, the digit stream with its page ends, the statistics pages and every exit.
: "${ZEMA:?path of the zema-s binary}"
. "$(dirname "$0")/lib.sh"
data="$(cd "$(dirname "$0")" && pwd)/zema_s"

# zema ANSWERS: runs zema-s in $dir with one answer or key press a line.
zema() {
    run_in_dir "$1" "$ZEMA"
}

# feed TEXT: DIGITS.RF holds TEXT (printf escapes allowed).
feed() {
    printf "$1" >"$dir/DIGITS.RF"
}

# zeros N: DIGITS.RF holds N bytes '0' (feed value 0: the plain decimal expansion).
zeros() {
    head -c "$1" /dev/zero | tr '\0' '0' >"$dir/DIGITS.RF"
}

size_of() {
    wc -c <"$dir/$1" | tr -d ' '
}

# expect_tail FILE TEXT: FILE ends in exactly the bytes of TEXT.
expect_tail() {
    cmp -s <(tail -c "${#2}" "$dir/$1") <(printf '%s' "$2") || fail "$1 does not end in $(printf '%q' "$2")"
}

expect_size() {
    local n
    n=$(size_of "$1")
    [ "$n" = "$2" ] || fail "$1 holds $n bytes, expected $2"
}

# The text between the start prompt and the first page header (or the statistics).
first_page() {
    local page=${out#*Press any key to start...}
    page=${page%%Numerator: *}
    printf '%s' "${page%%Press any key for statistics*}"
}

# repeat TEXT N
repeat() {
    local s=""
    for ((k = 0; k < $2; k++)); do s+=$1; done
    printf '%s' "$s"
}

title="                      The Quotra V. 2.71
                -----------------------------------"

begin "worked example: 1/7 fed with 142857142857, watch digit 4"
feed 142857142857
zema $'1\n7\nn\n0\n4\nn\n'
expect_code 0
expect_out "$title"
expect_out "Please enter the numerator: Please enter the PRIME denominator: "
expect_out "Wait for keystroke before showing next page: (Y/N) n"
expect_out $'\nSelect wait delay: ( 0 - 100,000,000 ) Replace digit (0-9) <   > with ■\b\b\b\b\b\b\b\b\b\bShow pattern only ? (Y/N) n'
expect_out "Press any key to start... 0.153■4556■487■4Press any key for statistics page 1 ...$(repeat ' ' 34)"
expect_out "                    digit 0: ... 0
                          1: ... 1
                          2: ... 0
                          3: ... 1
                          4: ... 3
                          5: ... 3"
expect_out "                             USD Totals: 11"
expect_out " digit 4:         7 ....         3 .... 2.3333E+000 ...         4
 digit 5:         4 ....         3 .... 1.3333E+000 ...         3"
expect_out " digit 9:         0 ....         0 .... 0.0000E+000 ...         0"
expect_out " Total of all digits (0-9) in input file: 47
Original divisor of 7 has grown into: 54Press any key to return to DOS..."
expect_same "$dir/DIGITS.RFR" "$data/worked.DIGITS.RFR"
expect_same "$dir/FRACTION.RFR" "$data/worked.FRACTION.RFR"
expect_same "$dir/ADDRESS.DGT" "$data/worked.ADDRESS.DGT"
expect_files 4

begin "no watch digit: ADDRESS.DGT names 999 and ends after its header"
feed 142857142857
zema $'1\n7\nn\n0\n\n'
zema $'1\n7\nn\n0\n999\n'
expect_code 0
expect_no_out "Show pattern only"
expect_out "Press any key to start... 0.15345564874Press any key"
expect_same "$dir/FRACTION.RFR" "$data/worked.FRACTION.RFR"
grep -q 'watch digit <999>' "$dir/ADDRESS.DGT" || fail "ADDRESS.DGT does not name 999"
expect_tail ADDRESS.DGT $'length = 12 digits\r\n\r\n'

# Feeds: bytes in DIGITS.RF -> digits produced (one fewer), step lines after the header.
for n in 0 1 2 25; do
    begin "feed of $n bytes gives $((n > 0 ? n - 1 : 0)) digits"
    feed "$(head -c "$n" <<<'3141592653589793238462643383')"
    zema $'2\n13\nn\n0\n-1\n'
    expect_code 0
    digits=$((n > 0 ? n - 1 : 0))
    expect_size DIGITS.RFR "$digits"
    lines=$(grep -c '^N: ' "$dir/FRACTION.RFR")
    [ "$lines" = $((digits + 1)) ] || fail "FRACTION.RFR has $lines N: lines, expected $((digits + 1))"
    expect_out "USD Totals: $digits"
    grep -q "length = $n digits" "$dir/ADDRESS.DGT" || fail "ADDRESS.DGT length is not $n"
done

begin "feed bytes that are not digits: line ends, letters, 0xFF"
feed '1428\r\n57ab\xff\x0014\n28'
zema $'1\n7\nn\n0\n-3\n'
expect_code 0
expect_size DIGITS.RFR 16
grep -q '^[0-9]*$' "$dir/DIGITS.RFR" || fail "DIGITS.RFR holds a character that is no digit"
[ "$(grep -c '^N: ' "$dir/FRACTION.RFR")" = 17 ] || fail "not 17 step lines"
# The divisor grows by every feed value but the last byte's: 221 for the CR, 218 for
# each LF, 49 and 50 for a and b, 207 for 0xFF and 208 for 0x00 among them.
expect_out " Total of all digits (0-9) in input file: 1205
Original divisor of 7 has grown into: 1212"

begin "watch digit answers: empty is digit 0; 3 marks the 3s; 10, 999, -3 are none"
feed 3141592653589793
zema $'1\n3\nn\n0\n\n'
expect_out "Show pattern only ? (Y/N) "
grep -q 'watch digit <0>' "$dir/ADDRESS.DGT" || fail "empty answer is not digit 0"
zema $'10\n33\nn\n0\n3\nn\n'
expect_out "Show pattern only ? (Y/N) n"
grep -q 'watch digit <3>' "$dir/ADDRESS.DGT" || fail "answer 3 is not digit 3"
for answer in 10 999 -3 4294967295 4294967300; do
    zema "1"$'\n'"7"$'\n'"n"$'\n'"0"$'\n'"$answer"$'\n'
    expect_no_out "Show pattern only"
    grep -q 'watch digit <999>' "$dir/ADDRESS.DGT" || fail "answer $answer is not 'none'"
    expect_no_out "■1"
done

begin "pattern mode: integer part 0 shows nothing before the cells, 1 or more shows its digits"
zeros 13
zema $'1\n7\nn\n0\n7\ny\n'
expect_out "Press any key to start...░░░░░■░░░░░░■░Press any key"
zema $'22\n7\nn\n0\n7\nY\n'
expect_out "Press any key to start...3.░░░░░■░░░░░░■░Press any key"
zema $'22\n7\nn\n0\n7\nn\n'
expect_out "Press any key to start...3.14285■714285■7Press any key"

header="Numerator: 1Denominator: 7Decimal  length: 4500"
begin "page ends: 1,997 digits after \" 0.\", 1,999 in pattern mode, then 1,999 each"
zeros 4500
zema $'1\n7\nn\n0\n999\n'
expect_code 0
page=$(first_page)
[ "$page" = " 0.$(head -c 1997 "$dir/DIGITS.RFR")" ] || fail "first page is not \" 0.\" and 1997 digits"
expect_out "${header}Replacing digit < 999 > with patternTotal digits processed: 1999Next page will be shown in a few moments..."
second=${out#*Next page will be shown in a few moments...}
[ "${second%%Numerator: *}" = "$(tail -c +1998 "$dir/DIGITS.RFR" | head -c 1999)" ] ||
    fail "second page is not the next 1999 digits"
expect_out "Total digits processed: 3998Next page"
zema $'1\n7\nn\n0\n9\ny\n'
[ "$(first_page)" = "$(repeat ░ 1999)" ] || fail "pattern page is not 1999 cells"
expect_out "Replacing digit < 9 > with patternTotal digits processed: 1999Next"

begin "page ends: a watch digit as the last item makes the page 2,000"
zeros 4500
# 1/7 with watch digit 4: " 0." counts 2, every 142857 counts 7; after 285 of them
# and a 1 the count is 1998, and the marked 4 takes it to 2000.
zema $'1\n7\nn\n0\n4\nn\n'
[ "$(first_page)" = " 0.$(repeat '1■42857' 285)1■4" ] || fail "first page does not end on the marked 4"
expect_out "Replacing digit < 4 > with patternTotal digits processed: 2000Next page"

begin "keystroke paging from a script: one line a key, input's end presses the rest"
zeros 4500
zema $'1\n7\ny\n\n\nx\n'
expect_code 0
expect_out $'(Y/N) y\nReplace digit'
expect_out "Total digits processed: 1999Press any key when cursor is in bottom-right of screen for next page"
expect_out "Press any key to return to DOS..."

begin "wait delay 0 and negative: no pause even with waits on"
zeros 8000
(cd "$dir" && printf '1\n7\nn\n-5000000\n999\n' | NO_WAITS=0 timeout 20 "$ZEMA") >"$scratch/out.bin" 2>&1
code=$?
out=$(cat "$scratch/out.bin")
expect_code 0
expect_out "Total digits processed: 5997Next page"

begin "DIGITS.RF missing: both messages, exit 1, outputs untouched"
printf 'old digits' >"$dir/DIGITS.RFR"
zema $'1\n7\n'
expect_code 1
expect_out "Error: Cannot open file < DIGITS.RF > for reading
Run the program ZEMA.EXE first to create a natural decimal period.
In this suite, zema NUMERATOR DENOMINATOR writes one (for example: zema 1 97)."
[ "$(cat "$dir/DIGITS.RFR")" = "old digits" ] || fail "DIGITS.RFR was changed"
expect_no_file FRACTION.RFR
expect_no_file ADDRESS.DGT
expect_files 1

begin "DIGITS.RF a folder: cannot be opened for reading, exit 1"
mkdir "$dir/DIGITS.RF"
zema $'1\n7\n'
expect_code 1
expect_out "Error: Cannot open file < DIGITS.RF > for reading"
expect_files 1

begin "an output that cannot be created: exit 1, the others kept as they were"
feed 142857142857
printf 'old digits' >"$dir/DIGITS.RFR"
printf 'old steps' >"$dir/FRACTION.RFR"
mkdir "$dir/ADDRESS.DGT"
zema $'1\n7\nn\n0\n\n'
expect_code 1
expect_out "Error: Cannot open file < ADDRESS.DGT > for writing"
expect_no_out "numerator"
[ "$(cat "$dir/DIGITS.RFR")" = "old digits" ] || fail "DIGITS.RFR was changed"
[ "$(cat "$dir/FRACTION.RFR")" = "old steps" ] || fail "FRACTION.RFR was changed"
expect_files 4

begin "numerator 0 restarts at once, denominator 0 after the watch-digit questions"
feed 142857142857
zema $'0\n1\n0\nn\n5\n3\nn\n1\n7\nn\n0\n4\nn\n'
expect_code 0
restarts=$(grep -c 'The Quotra V. 2.71' "$scratch/out.bin")
[ "$restarts" = 3 ] || fail "title shown $restarts times, expected 3"
expect_out "$title

Please enter the numerator: $title"
expect_out "Please enter the PRIME denominator: Wait for keystroke before showing next page: (Y/N) n
Select wait delay: ( 0 - 100,000,000 ) Replace digit (0-9) <   > with ■"$'\b\b\b\b\b\b\b\b\b\b'"Show pattern only ? (Y/N) n$title"
expect_same "$dir/ADDRESS.DGT" "$data/worked.ADDRESS.DGT"
expect_files 4

begin "standard input ends in the dialogue: exit 2 instead of asking for ever"
feed 142857142857
printf 'old digits' >"$dir/DIGITS.RFR"
zema $'1\n0\n'
expect_code 2
expect_out "■ Error: Standard input ended before a numerator and a denominator
         other than 0 were given."
[ "$(cat "$dir/DIGITS.RFR")" = "old digits" ] || fail "DIGITS.RFR was changed"
expect_files 2

begin "answers longer than 19 characters are cut, and the rest of the line dropped"
feed 142857142857
zema $'0000000000000000001234\n0000000000000000007777\nn\n0\n4\nn\n'
expect_code 0
expect_same "$dir/ADDRESS.DGT" "$data/worked.ADDRESS.DGT"

begin "divisor wraps to 0: the run stops before dividing by it"
feed 11111
zema $'1\n-1\nn\n0\n0\nn\n'
expect_code 3
expect_out "■ Error: The divisor has grown past 4294967295 and wrapped around to 0."
expect_out "The division cannot go on after address 1."
expect_out "The run stops here; digits written to the output files: 1."
expect_no_out "statistics page"
[ "$(cat "$dir/DIGITS.RFR")" = 0 ] || fail "DIGITS.RFR does not hold the one digit"
grep -q 'Imaginary Fraction: 1 / -1' "$dir/FRACTION.RFR" || fail "FRACTION.RFR header"
[ "$(grep -c '^N: ' "$dir/FRACTION.RFR")" = 1 ] || fail "a step line after the wrap"
expect_tail ADDRESS.DGT "             1, "

begin "divisor wraps to 3: two bells, and the quotient 50 is never written"
feed 5555
zema $'1\n-2\nn\n0\n999\n'
expect_code 3
expect_out $'\a\a■ Error: The divisor has grown past 4294967295 and wrapped around to 3.'
expect_out "The quotient at address 2 would be 50, which is no decimal digit."
expect_out "The run stops here; digits written to the output files: 1."
[ "$(cat "$dir/DIGITS.RFR")" = 0 ] || fail "DIGITS.RFR does not hold the one digit"
expect_tail FRACTION.RFR $'N:       150 / D:         3 = 50\r\n'

begin "a full disk: exit 5, the other outputs kept as they were"
feed 142857142857
ln -s /dev/full "$dir/DIGITS.RFR"
printf 'old steps' >"$dir/FRACTION.RFR"
zema $'1\n7\nn\n0\n\n'
expect_code 5
expect_out "■ Error: Cannot write the output files completely (is the disk full?)."
[ "$(cat "$dir/FRACTION.RFR")" = "old steps" ] || fail "FRACTION.RFR was changed"
expect_no_file ADDRESS.DGT
expect_files 3

begin "a feed that shrinks during the run: exit 4, outputs kept as they were"
zeros 200000
printf 'old digits' >"$dir/DIGITS.RFR"
mkfifo "$scratch/keys"
(cd "$dir" && "$ZEMA" <"$scratch/keys") >"$scratch/out.bin" 2>&1 &
exec 3>"$scratch/keys"
# The feed is cut once its length has been taken (the start prompt shows) and while
# keystroke paging holds the run at its first page end, before the second 64 KiB of the
# feed are read; then the input ends, which presses the keys.
printf '1\n7\ny\n999\nx\n' >&3
for ((k = 0; k < 200; k++)); do
    grep -q "Press any key to start" "$scratch/out.bin" && break
    sleep 0.05
done
truncate -s 1000 "$dir/DIGITS.RF"
exec 3>&-
wait $!
code=$?
out=$(cat "$scratch/out.bin")
expect_code 4
expect_out "■ Error: File < DIGITS.RF > ended or could not be read after"
expect_out "of its 200000 bytes."
[ "$(cat "$dir/DIGITS.RFR")" = "old digits" ] || fail "DIGITS.RFR was changed"
expect_files 2

begin "a feed longer than 32-bit addresses is refused"
truncate -s 4294967296 "$dir/DIGITS.RF" 2>/dev/null || fail "cannot make a sparse file"
zema $'1\n7\n'
expect_code 6
expect_out "■ Error: File < DIGITS.RF > is too long: 4294967296 bytes."
expect_files 1

begin "the third output on a full device: none of the three is replaced"
feed 142857142857
printf 'old digits' >"$dir/DIGITS.RFR"
printf 'old steps' >"$dir/FRACTION.RFR"
ln -s /dev/full "$dir/ADDRESS.DGT"
zema $'1\n7\nn\n0\n\n'
expect_code 5
expect_out "DIGITS.RFR, FRACTION.RFR and ADDRESS.DGT were left as they were."
[ "$(cat "$dir/DIGITS.RFR")" = "old digits" ] || fail "DIGITS.RFR was replaced"
[ "$(cat "$dir/FRACTION.RFR")" = "old steps" ] || fail "FRACTION.RFR was replaced"

begin "a size limit: exit 5, the outputs as they were"
zeros 20000
printf 'old digits' >"$dir/DIGITS.RFR"
# Through a pipe: the limit would cut the screen's copy in a file too.
(cd "$dir" && ulimit -f 100 && exec "$ZEMA" <<<$'1\n7\nn\n0\n\n') 2>&1 | cat >"$scratch/out.bin"
code=${PIPESTATUS[0]}
out=$(cat "$scratch/out.bin")
expect_code 5
[ "$(cat "$dir/DIGITS.RFR")" = "old digits" ] || fail "DIGITS.RFR was replaced"
expect_files 2   # DIGITS.RF DIGITS.RFR

for kind in "a pipe with no writer|mkfifo DIGITS.RF" "a link to /dev/zero|ln -s /dev/zero DIGITS.RF"; do
    begin "DIGITS.RF that is ${kind%%|*} is refused at once"
    (cd "$dir" && eval "${kind#*|}")
    run_in_dir $'1\n7\nn\n0\n\n' timeout 10 "$ZEMA"
    expect_code 7
    expect_out "■ Error: File < DIGITS.RF > is no regular file (a pipe or a device)"
    expect_files 1
done

begin "an output pipe that nobody reads is not waited on"
feed 142857142857
mkfifo "$dir/FRACTION.RFR"
run_in_dir $'1\n7\nn\n0\n\n' timeout 10 "$ZEMA"
expect_code 1
expect_out "Error: Cannot open file < FRACTION.RFR > for writing
         (it is a pipe that nobody reads)"

begin "two runs in one folder at once leave one run's whole set"
zeros 30000
for f in 3 9; do
    d=$(mktemp -d "$scratch/solo.XXXXXX")
    cp "$dir/DIGITS.RF" "$d/"
    (cd "$d" && "$ZEMA" <<<"1"$'\n'"$f"$'\nn\n0\n\n' >/dev/null)
    cat "$d/DIGITS.RFR" "$d/FRACTION.RFR" "$d/ADDRESS.DGT" | sha256sum >"$scratch/set.$f"
done
mixed=0
for round in $(seq 1 30); do
    (cd "$dir" && "$ZEMA" <<<$'1\n3\nn\n0\n\n' >/dev/null) &
    (cd "$dir" && "$ZEMA" <<<$'1\n9\nn\n0\n\n' >/dev/null) &
    wait
    set=$(cat "$dir/DIGITS.RFR" "$dir/FRACTION.RFR" "$dir/ADDRESS.DGT" | sha256sum)
    [ "$set" = "$(cat "$scratch/set.3")" ] || [ "$set" = "$(cat "$scratch/set.9")" ] ||
        mixed=$((mixed + 1))
done
[ "$mixed" = 0 ] || fail "$mixed of 30 rounds left a mixed set"

# ---- numbers taken whole ----------------------------------------------------------
# Each: answers | exit code | text. A number that does not fit 32 bits is refused,
# never cut to its low bits; -2147483648 to 4294967295 are taken (negative numbers
# stand for 2^32 less them, and the files show them signed, as ever).
for row in "4294967296\n7\n|11|■ Error: The numerator < 4294967296 > does not fit 32 bits." \
    "1\n99999999999999999999\n|11|■ Error: The denominator < 9999999999999999999 > does not fit 32 bits." \
    "1\n-2147483649\n|11|■ Error: The denominator < -2147483649 > does not fit 32 bits." \
    "4294967295\n7\nn\n0\n\n|0|Imaginary Fraction: -1 / 7" \
    "-2147483648\n7\nn\n0\n\n|0|Imaginary Fraction: -2147483648 / 7"; do
    IFS='|' read -r answers want text <<<"$row"
    begin "numbers taken whole: $(printf '%b' "$answers" | head -n 2 | tr '\n' ' ')"
    feed 142857142857
    printf 'old digits' >"$dir/DIGITS.RFR"
    zema "$(printf '%b' "$answers")"
    expect_code "$want"
    if [ "$want" = 0 ]; then
        grep -q "$text" "$dir/FRACTION.RFR" || fail "FRACTION.RFR lacks: $text"
    else
        expect_out "$text"
        expect_out "Numbers from -2147483648 to 4294967295 fit; nothing was written."
        [ "$(cat "$dir/DIGITS.RFR")" = "old digits" ] || fail "DIGITS.RFR was changed"
        expect_files 2
    fi
done

# ---- another user in a shared folder ------------------------------------------------
if [ "$(id -u)" = 0 ]; then
    chmod 755 "$scratch"
    # zema_as_nobody ANSWERS: zema-s as another, unprivileged user.
    zema_as_nobody() {
        run_in_dir "$1" runuser -u nobody -- env NO_WAITS=1 TERM=dumb "$ZEMA"
    }

    begin "another user's output in a sticky folder: refused before the questions"
    feed 142857142857
    chmod 1777 "$dir"
    printf 'theirs' >"$dir/FRACTION.RFR"
    zema_as_nobody $'1\n7\nn\n0\n\n'
    expect_code 9
    expect_out "■ Error: < FRACTION.RFR > belongs to another user, and this folder lets
         only its owner replace it."
    expect_no_out "numerator"
    [ "$(cat "$dir/FRACTION.RFR")" = theirs ] || fail "FRACTION.RFR was changed"
    expect_files 2

    begin "another user's link as an output is not followed"
    feed 142857142857
    ln -s THEIRS "$dir/ADDRESS.DGT"
    chown -h nobody "$dir/ADDRESS.DGT"
    zema $'1\n7\nn\n0\n\n'
    expect_code 9
    expect_out "■ Error: < ADDRESS.DGT > is a symbolic link owned by another user"
    expect_no_file THEIRS
    expect_files 2

    begin "another user's lock on the folder: the wait ends, and says whose"
    feed 142857142857
    printf 'old digits' >"$dir/DIGITS.RFR"
    chmod 755 "$dir"
    # The other user holds the lock until a line comes through the pipe.
    mkfifo -m 666 "$scratch/release"
    runuser -u nobody -- flock "$dir" sh -c 'read -r _ <"$0"' "$scratch/release" &
    holder=$!
    for ((k = 0; k < 100; k++)); do
        grep -q "FLOCK.*:$(stat -c %i "$dir") " /proc/locks && break
        sleep 0.05
    done
    start=$(date +%s)
    zema $'1\n7\nn\n0\n\n'
    took=$(($(date +%s) - start))
    expect_code 10
    expect_out "■ >> Waiting: another zema-s run is putting its files in place."
    expect_out "■ Error: The lock on this folder stayed held for 5 seconds,
         by user nobody, process "
    [ "$took" -ge 4 ] && [ "$took" -le 20 ] || fail "the wait took $took s"
    [ "$(cat "$dir/DIGITS.RFR")" = "old digits" ] || fail "DIGITS.RFR was changed"
    expect_files 2
    timeout 10 sh -c 'echo >"$0"' "$scratch/release"
    wait "$holder"
else
    echo "  skipped: the cases of a second user need root"
fi

finish

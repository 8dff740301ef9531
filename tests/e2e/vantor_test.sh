#!/usr/bin/env bash
# End-to-end tests of vantor: the real binary in scratch folders, through pipes;
# KRY_KEY.ASC compared byte for byte.
: "${VANTOR:?path of the vantor binary}"
. "$(dirname "$0")/lib.sh"

# ---- key files built byte by byte -------------------------------------------------
# le32 V: the four little-endian bytes of V as printf escapes.
le32() {
    printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) \
        $(($1 >> 16 & 255)) $(($1 >> 24 & 255))
}

# record REAL_DIVISOR REAL_NUMERATOR IF_DIVISOR IF_NUMERATOR SABV SELECT_DIGIT: one
# 24-byte record; block_length and the two unused bytes hold values never shown.
record() {
    printf '%b' "$(le32 3735928559)$(le32 "$1")$(le32 "$2")$(le32 "$3")$(le32 "$4")"
    printf '%b' "$(printf '\\x%02x\\x%02x\\xee\\xee' "$5" "$6")"
}

# uniform_key N: a key whose every number is N (SABV N mod 256, select digit N mod 10).
uniform_key() {
    local i
    for i in 0 1 2 3 4 5 6 7 8 9; do record "$1" "$1" "$1" "$1" $(($1 % 256)) $(($1 % 10)); done
}

# The key whose extract the golden block below shows: widths of 1 to 10 digits, SABV
# and select digits up to 255.
golden_key() {
    record 7 3 11 5 0 0
    record 1000003 999 22 21 7 9
    record 4294967295 4000000000 33 32 99 12
    record 0 0 44 43 255 255
    record 123456789 12345678 55 54 100 5
    record 999999999 1000000000 66 65 1 1
    record 1 2 77 76 2 2
    record 65536 65535 88 87 3 3
    record 16777216 42 99 98 4 4
    record 305419896 2271560481 100 99 5 6
}

# The extract of golden_key as key 2 at 14:02:34 on 15 March 1996 (UTF-8, LF).
golden_block='Veltrane, Vantor v.2.00
▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀

                             KRY v.2.00 Vantor
                                   [ 2 ]
              >> Friday March 15, 1996. Day 75 02:02:34 PM <<


           Numerator  /  Divisor 
0) Real = [         3 /         7 ]
    SDF = [         5 /        11 ]
    SABV =   0    SD = 0

1) Real = [       999 /   1000003 ]
    SDF = [        21 /        22 ]
    SABV =   7    SD = 9

2) Real = [ 4000000000 / 4294967295 ]
    SDF = [        32 /        33 ]
    SABV =  99    SD = 12

3) Real = [         0 /         0 ]
    SDF = [        43 /        44 ]
    SABV = 255    SD = 255

4) Real = [  12345678 / 123456789 ]
    SDF = [        54 /        55 ]
    SABV = 100    SD = 5

5) Real = [ 1000000000 / 999999999 ]
    SDF = [        65 /        66 ]
    SABV =   1    SD = 1

6) Real = [         2 /         1 ]
    SDF = [        76 /        77 ]
    SABV =   2    SD = 2

7) Real = [     65535 /     65536 ]
    SDF = [        87 /        88 ]
    SABV =   3    SD = 3

8) Real = [        42 /  16777216 ]
    SDF = [        98 /        99 ]
    SABV =   4    SD = 4

9) Real = [ 2271560481 / 305419896 ]
    SDF = [        99 /       100 ]
    SABV =   5    SD = 6

═════════════════════════════════════════════════════════════════════'

# as_file TEXT: TEXT as vantor writes it, code page 437 with CR LF.
as_file() { printf '%s\n' "$1" | iconv -f UTF-8 -t CP437 | sed 's/$/\r/'; }

banner='Veltrane, Vantor v.2.00
▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀
'

# prompt N: the three lines that ask for a key out of N.
prompt() {
    printf 'KRY v.2.00 Keys on file: [ %s ]\n\n<Enter> to exit\nPlease select a key to extract from 1 to %s: ' "$1" "$1"
}

# three_keys: KEYS.BIN with keys 1 and 3 uniform (111, 333), key 2 the golden one, and
# ten bytes after the last whole key.
three_keys() {
    { uniform_key 111; golden_key; uniform_key 333; printf '0123456789'; } >"$dir/KEYS.BIN"
    chmod 600 "$dir/KEYS.BIN"
}

# extract_line N: line N of KRY_KEY.ASC without its CR.
extract_line() { sed -n "$1p" "$dir/KRY_KEY.ASC" | tr -d '\r'; }

# ---- a chosen key ----------------------------------------------------------------
begin "key 2 of three: the extract block byte for byte, the screen without the numbers"
three_keys
SUITE_TIME="1996-03-15 14:02:34" run_in_dir $'2\n' "$VANTOR" KEYS.BIN
expect_code 0
expect_same "$dir/KRY_KEY.ASC" <(as_file "$golden_block")
want="$banner
$(prompt 3)[■] Key data placed into file <KRY_KEY.ASC> on current directory
    $(cd "$dir" && pwd -P)
[+] Vantor normal shutdown"
[ "$out" = "$want" ] || fail "screen differs: $(diff <(echo "$want") <(echo "$out"))"
[ "$(stat -c %a "$dir/KRY_KEY.ASC")" = 600 ] || fail "a new KRY_KEY.ASC is not owner-only"

begin "two runs leave two blocks, the older first; an existing file keeps its mode"
three_keys
SUITE_TIME="1996-03-15 14:02:34" run_in_dir $'2\n' "$VANTOR" KEYS.BIN
# An extract that others may read gets no key.
chmod 640 "$dir/KRY_KEY.ASC"
run_in_dir $'2\n' "$VANTOR" KEYS.BIN
expect_code 5
expect_out "■ Error: < KRY_KEY.ASC > belongs to another user, or others may read it"
expect_same "$dir/KRY_KEY.ASC" <(as_file "$golden_block")
chmod 400 "$dir/KRY_KEY.ASC"
chmod u+w "$dir/KRY_KEY.ASC"
SUITE_TIME="1996-03-15 14:02:34" run_in_dir $'2\n' "$VANTOR" KEYS.BIN
expect_code 0
expect_same "$dir/KRY_KEY.ASC" <(as_file "$golden_block"; as_file "$golden_block")
[ "$(stat -c %a "$dir/KRY_KEY.ASC")" = 600 ] || fail "the mode of an existing file changed"
SUITE_TIME="1997-01-02 03:04:05" run_in_dir $'1\n' "$VANTOR" KEYS.BIN
[ "$(grep -c '>>' "$dir/KRY_KEY.ASC")" = 3 ] || fail "expected three stamp lines"
[ "$(extract_line 106)" = "              >> Thursday January 02, 1997. Day 2 03:04:05 AM <<" ] ||
    fail "third block's stamp: $(extract_line 106)"
[ "$(extract_line 110)" = "0) Real = [       111 /       111 ]" ] || fail "third block is not key 1"

begin "the time stamp's 12-hour rule"
for t in "2024-01-01 12:30:00|Monday January 01, 2024. Day 1 12:30:00 AM" \
    "2024-12-31 00:10:05|Tuesday December 31, 2024. Day 366 00:10:05 AM" \
    "2023-12-31 13:30:59|Sunday December 31, 2023. Day 365 01:30:59 PM"; do
    rm -f "$dir/KRY_KEY.ASC"
    three_keys
    SUITE_TIME=${t%%|*} run_in_dir $'1\n' "$VANTOR" KEYS.BIN
    [ "$(extract_line 6)" = "              >> ${t#*|} <<" ] ||
        fail "at ${t%%|*}: $(extract_line 6)"
done

# ---- replies ---------------------------------------------------------------------
for reply in " 3" "+3" "3abc" $'\t3' "00003" "3$(printf 'x%.0s' {1..100})"; do
    begin "reply $(printf '%q' "$reply") chooses key 3"
    three_keys
    run_in_dir "$reply"$'\n' "$VANTOR" KEYS.BIN
    expect_code 0
    [ "$(extract_line 5)" = "                                   [ 3 ]" ] || fail "key line: $(extract_line 5)"
    [ "$(extract_line 10)" = "0) Real = [       333 /       333 ]" ] || fail "not key 3's records"
    [ "$(grep -c '>>' "$dir/KRY_KEY.ASC")" = 1 ] || fail "expected one block"
done

begin "-1 and a number above the count ring and ask again, as often as needed"
three_keys
# Taken whole: 65536, 65537, -65535 and 65539 name no key, not keys 0, 1, 1 and 3.
run_in_dir $'-1\n4\n99999\n65536\n65537\n-65535\n65539\n2\n' "$VANTOR" KEYS.BIN
expect_code 0
ring="$(prompt 3)"$'\a'
expect_out "$ring$ring$ring$ring$ring$ring$ring$(prompt 3)[■] Key data placed"
[ "$(extract_line 5)" = "                                   [ 2 ]" ] || fail "key 2 not extracted"

begin "a reply longer than 15 characters is cut there, the rest of its line dropped"
three_keys
# Sixteen characters whose first fifteen are blanks: no digits, so no key; the 1 on
# the next line is never read as an answer.
run_in_dir "               2"$'\n1\n' "$VANTOR" KEYS.BIN
expect_code 0
expect_out "[-] Select no key to view."
expect_same "$dir/KRY_KEY.ASC" /dev/null

for reply in "empty line|"$'\n' "0|0"$'\n' "end of input|"; do
    begin "no key chosen: ${reply%%|*}"
    three_keys
    printf 'older block\r\n' >"$dir/KRY_KEY.ASC"
    chmod 600 "$dir/KRY_KEY.ASC"
    run_in_dir "${reply#*|}" "$VANTOR" KEYS.BIN
    expect_code 0
    want="$banner
$(prompt 3)
[-] Select no key to view.
[+] Vantor normal shutdown"
    [ "$out" = "$want" ] || fail "screen differs: $(diff <(echo "$want") <(echo "$out"))"
    expect_same "$dir/KRY_KEY.ASC" <(printf 'older block\r\n')
done

begin "no key chosen still creates an empty KRY_KEY.ASC"
three_keys
run_in_dir "" "$VANTOR" KEYS.BIN
expect_code 0
expect_same "$dir/KRY_KEY.ASC" /dev/null

# ---- key file sizes --------------------------------------------------------------
for c in "0 0" "239 0" "240 1" "479 1" "480 2"; do
    set -- $c
    begin "key file of $1 bytes offers $2 keys"
    head -c "$1" /dev/zero >"$dir/KEYS.BIN"
    chmod 600 "$dir/KEYS.BIN"
    run_in_dir $'0\n' "$VANTOR" KEYS.BIN
    expect_code 0
    if [ "$2" = 0 ]; then
        want="$banner"$'\n\a\a\n'"[-] Select no key to view.
[+] Vantor normal shutdown"
        [ "$out" = "$want" ] || fail "screen differs: $(printf '%q' "$out")"
    else
        expect_out "$(prompt "$2")"
    fi
    expect_same "$dir/KRY_KEY.ASC" /dev/null
done

begin "key 275 of 300 is read from byte 65760, not from an offset cut to 16 bits"
head -c $((300 * 240)) /dev/zero >"$dir/KEYS.BIN"
chmod 600 "$dir/KEYS.BIN"
golden_key | dd of="$dir/KEYS.BIN" bs=1 seek=65760 conv=notrunc status=none
SUITE_TIME="1996-03-15 14:02:34" run_in_dir $'275\n' "$VANTOR" KEYS.BIN
expect_code 0
expect_out "$(prompt 300)"
expect_same "$dir/KRY_KEY.ASC" <(as_file "${golden_block/\[ 2 \]/[ 275 ]}")

begin "more than 32767 keys: 32767 offered, and the screen says so"
truncate -s $((40000 * 240 + 5)) "$dir/KEYS.BIN"
golden_key | dd of="$dir/KEYS.BIN" bs=1 seek=$((32766 * 240)) conv=notrunc status=none
chmod 600 "$dir/KEYS.BIN"
SUITE_TIME="1996-03-15 14:02:34" run_in_dir $'32768\n32767\n' "$VANTOR" KEYS.BIN
expect_code 0
notice="KRY v.2.00 Keys on file: [ 32767 ]

■ The file holds 40000 keys; only keys 1 to 32767 can be chosen.

<Enter> to exit
Please select a key to extract from 1 to 32767: "
expect_out "$notice"$'\a'"$notice[■] Key data placed"
expect_same "$dir/KRY_KEY.ASC" <(as_file "${golden_block/\[ 2 \]/[ 32767 ]}")

# ---- failures --------------------------------------------------------------------
# usage_lines NAME: the usage error for a key file NAME, or for no argument when NAME is
# empty (no file was looked for, so none is named).
usage_lines() {
    local error="■ Error: Cannot open file < $1 > for READING"
    [ -n "$1" ] || error="■ Error: No key file was named on the command line"
    printf ' Usage: VANTOR path_to_the_key_file\n\n%s
         Must specify complete valid path to the KRY.KEY file.
         For example: C:\\ZOLTEP\\KRY.KEY, or A:\\KRY_KEYS\\KRY.KEY\n' "$error"
}

for c in "no argument|" "missing file|NO/SUCH.KEY" "a directory|KEYDIR" "unreadable file|LOCKED.KEY"; do
    name=${c#*|}
    if [ "$name" = LOCKED.KEY ] && [ "$(id -u)" = 0 ]; then
        echo "skipped: key file cannot be opened: ${c%%|*} (root reads any file)"
        continue
    fi
    begin "key file cannot be opened: ${c%%|*}"
    mkdir "$dir/KEYDIR"
    three_keys
    cp "$dir/KEYS.BIN" "$dir/LOCKED.KEY"
    chmod 000 "$dir/LOCKED.KEY"
    if [ -z "$name" ]; then
        run_in_dir $'1\n' "$VANTOR"
    else
        run_in_dir $'1\n' "$VANTOR" "$name"
    fi
    expect_code 1
    expect_out "$(usage_lines "$name")"
    [ "${out%%$'\n'*}" = " Usage: VANTOR path_to_the_key_file" ] || fail "usage is not the first line"
    expect_trailer tab vantor
    expect_no_out "(null)"
    expect_no_file KRY_KEY.ASC
done

# Without an argument the key file is the one KRY_KEY names; one it cannot open is an
# error, as a typed path is.
begin "no argument: the key file KRY_KEY names"
three_keys
mkdir "$dir/keys"
mv "$dir/KEYS.BIN" "$dir/keys/"
KRY_KEY=keys/KEYS.BIN run_in_dir $'2\n' "$VANTOR"
expect_code 0
grep -q '\[ 2 \]' "$dir/KRY_KEY.ASC" || fail "key 2 not extracted"

begin "KRY_KEY that names no key file"
three_keys
KRY_KEY=NO/SUCH.KEY run_in_dir $'1\n' "$VANTOR"
expect_code 1
expect_out "■ Error: Cannot open file < NO/SUCH.KEY > for READING
         It is the key file KRY_KEY names: please correct or unset it."
expect_no_file KRY_KEY.ASC

begin "KRY_KEY.ASC cannot be opened for appending"
three_keys
mkdir "$dir/KRY_KEY.ASC"
run_in_dir $'1\n' "$VANTOR" KEYS.BIN
expect_code 1
[ "${out%%$'\n'*}" = "Error: Cannot open file < KRY_KEY.ASC > for WRITING" ] || fail "first line"
expect_trailer tab vantor
expect_no_out "Keys on file"

begin "KRY_KEY.ASC on a full device: reported, not claimed as placed"
three_keys
ln -s /dev/full "$dir/KRY_KEY.ASC"
run_in_dir $'2\n' "$VANTOR" KEYS.BIN
expect_code 2
expect_out "■ Error: Cannot write file < KRY_KEY.ASC >: No space left on device
         The key was not added; the file is as it was."
expect_no_out "Key data placed"
expect_trailer tab vantor

# ---- nothing waited for, nothing for another user ---------------------------------
for kind in "a pipe with no writer|mkfifo KEYS.BIN" "a device|ln -sf /dev/zero KEYS.BIN"; do
    begin "a key file that is ${kind%%|*} is refused at once"
    (cd "$dir" && eval "${kind#*|}")
    run_in_dir $'1\n' timeout 10 "$VANTOR" KEYS.BIN
    expect_code 4
    expect_out "■ Error: Key file < KEYS.BIN > is no regular file"
    expect_no_file KRY_KEY.ASC
done

begin "a KRY_KEY.ASC pipe that nobody reads is not waited on"
three_keys
mkfifo "$dir/KRY_KEY.ASC"
run_in_dir $'1\n' timeout 10 "$VANTOR" KEYS.BIN
expect_code 1
expect_out "(it is a pipe that nobody reads)"

begin "a size limit: reported, the extract as it was"
three_keys
printf 'older block\r\n' >"$dir/KRY_KEY.ASC"
chmod 600 "$dir/KRY_KEY.ASC"
(cd "$dir" && ulimit -f 1 && truncate -s 1020 KRY_KEY.ASC && exec "$VANTOR" KEYS.BIN <<<1) \
    >"$scratch/out.bin" 2>&1
code=$?
out=$(cat "$scratch/out.bin")
expect_code 2
expect_out "■ Error: Cannot write file < KRY_KEY.ASC >: File too large"
[ "$(stat -c %s "$dir/KRY_KEY.ASC")" = 1020 ] || fail "the extract changed"

if [ "$(id -u)" = 0 ]; then
    for kind in "open to all|runuser -u nobody -- sh -c 'umask 0; : >KRY_KEY.ASC'" \
        "a link of another user|ln -s THEIRS KRY_KEY.ASC && chown -h nobody KRY_KEY.ASC"; do
        begin "another user's KRY_KEY.ASC, ${kind%%|*}, gets no key"
        three_keys
        chmod 755 "$scratch"
        chmod 1777 "$dir"
        (cd "$dir" && eval "${kind#*|}")
        run_in_dir $'1\n' "$VANTOR" KEYS.BIN
        expect_code 5
        expect_out "■ Error: < KRY_KEY.ASC > belongs to another user, or others may read it"
        [ ! -s "$dir/KRY_KEY.ASC" ] && [ ! -e "$dir/THEIRS" ] || fail "a key went out"
    done

    # A key file planted by another user is that user's key; the user's own that others
    # may read is refused the same way, with the mending.
    for kind in "another user's|chown nobody KEYS.BIN" "open to others|chmod 604 KEYS.BIN"; do
        begin "${kind%%|*} key file is not used"
        three_keys
        (cd "$dir" && eval "${kind#*|}")
        run_in_dir $'1\n' "$VANTOR" KEYS.BIN
        expect_code 7
        expect_out "■ Error: Key file < KEYS.BIN > belongs to another user, or others may
         read it.  vantor copies out no key that anyone else can read.
         If the file is your own, make it yours alone:  chmod 600 KEYS.BIN"
        expect_no_file KRY_KEY.ASC
    done

    begin "another user's link as the extract's run record cuts no key block"
    three_keys
    chmod 1777 "$dir"
    printf 'older block\r\n' >"$dir/KRY_KEY.ASC"
    chmod 600 "$dir/KRY_KEY.ASC"
    runuser -u nobody -- ln -s /proc/self/oom_score_adj "$dir/KRY_KEY.ASC.run"
    run_in_dir $'1\n' "$VANTOR" KEYS.BIN
    expect_code 0
    [ "$(head -c 11 "$dir/KRY_KEY.ASC")" = "older block" ] || fail "the older block was cut"
fi

finish

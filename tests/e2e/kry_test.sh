#!/usr/bin/env bash
# End-to-end tests of kry: the real binary in scratch folders, through pipes.
: "${KRY:?path of the kry binary}" "${WRITE_KEY:?path of write_key}"
. "$(dirname "$0")/lib.sh"

usage_text="Veltrane, KRY Release v.2.02-STAT.
▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀
 Syntax: KRY {/I} [[/E] [/D]] /K[n] /OTP[n] in_file_name  [out_file_name]  [<R]

 Cipher Directives:    /E - encipher
                       /D - decipher
 Operating Mode:       /I - force interactive prompt mode <enter only: KRY /I>
 Numerical Arguments:  /K[n] - reference KRY key ID number [n]
                       /OTP[n] - select one-time-pad size: 1300 - 20,000
 Files: ................  in_file_name - must always be specified in full
        ................  [out_file_name] is optional for /E directive only
 Redirection: ..........  <ASCII file containing path spec. to KRY.KEY file

Example: KRY /E /K5 /OTP7500 C:\\BUSINESS\\BIZ-PLAN.DOC  C:\\FAX_MAIL\\OSKAVENT.KRY
         KRY /D /K1 /OTP3971 TALVORIN.KRY
         KRY /E /K17 /OTP6173 OFFICE.TXT  <C:\\KEYPATH.KRY
 ──────────────────────────────────────────────────────────────────────────────
 
 ──────────────────────────────────────────────────────────────────────────────"

key() { "$WRITE_KEY" "$dir/KRY.KEY" 7 "${1:-3}" "${@:2}"; }
plain() { printf 'The quick brown fox jumps over the lazy dog.\n' >"$dir/${1:-A.TXT}"; }

# ---- usage screen -------------------------------------------------------------
for args in "" "/?"; do
    begin "usage for '$args'"
    # Help needs no key file; the usage screen of old does.
    [ -z "$args" ] && key
    # shellcheck disable=SC2086
    run_in_dir "" "$KRY" $args
    expect_code 0
    [ "$out" = "$usage_text" ] || fail "usage screen differs"
done

# --help tells what the usage screen leaves out, in plain text; --version the release.
for row in "--help|Usage: kry /E /K[n] /OTP[n] in_file [out_file] [/Y]" "-h|OVERWRITES in_file ten" \
    "--help|KRY_STAT=on" "--help|KRY_KEY=PATH" "--help|NO_WAITS=1" "--help|man kry (EXIT STATUS)" \
    "--version|kry 2.02"; do
    begin "kry ${row%%|*} says: ${row#*|}"
    run_in_dir "" "$KRY" "${row%%|*}"
    expect_code 0
    expect_out "${row#*|}"
    expect_no_out $'\x1b'
    expect_files 0
done

# Usage mistakes: what was wrong, then the usage screen, on standard error; exit 43.
for row in "/X|■ Error: Unknown directive < /X >: /E, /D or /I was expected." \
    "/|■ Error: Unknown directive < / >: /E, /D or /I was expected." \
    "?|■ Error: Unknown directive < ? >: /E, /D or /I was expected." \
    "/E /K1 /OTP1300|■ Error: /E needs a key number /K[n], a pad size /OTP[n] and an input file." \
    "/D /K1|■ Error: /D needs a key number /K[n], a pad size /OTP[n] and an input file." \
    "/E 5 /OTP1300 A.TXT|■ Error: < 5 > is no key number: /K[n] was expected there." \
    "/E /K1 1300 A.TXT|■ Error: < 1300 > is no pad size: /OTP[n] was expected there."; do
    args=${row%%|*}
    begin "usage mistake '$args'"
    # shellcheck disable=SC2086
    (cd "$dir" && "$KRY" $args </dev/null >"$scratch/stdout" 2>"$scratch/stderr")
    code=$?
    out=$(cat "$scratch/stderr")
    expect_code 43
    [ "$out" = "${row#*|}"$'\n'"$usage_text" ] || fail "message and usage screen differ"
    [ ! -s "$scratch/stdout" ] || fail "standard output is not empty"
    expect_files 0   # nothing looked for, nothing made
done

begin "the pad size before the key number"
key
plain
run_in_dir "" "$KRY" /E /OTP1300 /K2 A.TXT
expect_code 0
expect_out "═▌A.KRY▐═"
grep -q "User Key ID Number:        2" "$dir/KRY.LOG" || fail "not key 2"

begin "usage screen bytes in code page 437"
key
(cd "$dir" && CP437_OUTPUT=1 "$KRY" </dev/null) >"$dir/out" 2>&1
printf '%s\n\n' "$usage_text" | iconv -f UTF-8 -t CP437 >"$dir/want"
expect_same "$dir/out" "$dir/want"

# ---- the key file --------------------------------------------------------------
begin "KRY.KEY missing and no path given"
run_in_dir "" "$KRY" /E /K1 /OTP1300 A.TXT
expect_code 1
expect_out "■ Error: Cannot open file < KRY.KEY > for READING
         Unable to locate file <KRY.KEY> on Directory
■        $dir
         Please specify path + filename
-------> ■ Error: Cannot open file <  > for READING"
expect_trailer tab

begin "KRY.KEY missing, path typed on standard input"
mkdir "$dir/keys"
"$WRITE_KEY" "$dir/keys/MY.KEY" 7 3
run_in_dir $'keys/MY.KEY\r\n' "$KRY"
expect_code 0
expect_out "-------> Veltrane, KRY Release v.2.02-STAT."

begin "typed key path longer than 80 characters is refused"
long=$(printf 'k%.0s' {1..81})
run_in_dir "$long" "$KRY"
expect_code 12
expect_out "■ Error: File name longer than 80 characters:"
expect_trailer tab

begin "key file of 241 bytes"
head -c 241 /dev/zero >"$dir/KRY.KEY"
chmod 600 "$dir/KRY.KEY"
run_in_dir "" "$KRY" /E /K1 /OTP1300 A.TXT
expect_code 10
expect_out "■ KRY ERROR: Key file not of integral size
             Please use the Forgel utility to create one or more KRY keys
             first if no valid KRY.KEY file exists
"$'\a'
expect_trailer tab

for c in "0 1 11 0" "240 2 11 1" "240 0 11 1" "240 -3 11 1"; do
    set -- $c
    begin "key file of $1 bytes, key $2"
    head -c "$1" /dev/zero >"$dir/KRY.KEY"
    chmod 600 "$dir/KRY.KEY"
    plain
    run_in_dir "" "$KRY" /E "/K$2" /OTP1300 A.TXT
    expect_code "$3"
    expect_out "■ KRY ERROR: Key ID #$2 invalid.  Total keys available: $4"
    expect_trailer tab
done

begin "/K32767 asks for the key; a blank and a plus sign are fine"
key 3
plain
run_in_dir $' +3xyz\n' "$KRY" /E /K32767 /OTP99 A.TXT
expect_code 3   # the key was taken, then the pad size failed
expect_out "There are 3 KRY keys on file.

Please select a key from 1 to 3: "

for answer in "abc" "" "0"; do
    begin "key prompt answer '$answer' selects no key"
    key 3
    plain
    run_in_dir "$answer"$'\n' "$KRY" /E /K32767 /OTP1300 A.TXT
    expect_code 13
    expect_out "■ Error: No KRY key selected."
    expect_files 2
done

begin "a key with a divisor of 0 is refused before anything is written"
key 1 4.IF_divisor=0
plain
run_in_dir "" "$KRY" /E /K1 /OTP1300 A.TXT
expect_code 14
expect_out "record 4 has a divisor of 0"
expect_files 2

# ---- the one-time-pad size -----------------------------------------------------
for otp in /OTP1299 /OTP20001 /OTP-5 /OTP /OTP70000 /OTP4294968596; do
    for mode in "/D 2" "/E 3"; do
        set -- $mode
        begin "$1 $otp is refused"
        key
        plain
        run_in_dir "" "$KRY" "$1" /K1 "$otp" A.TXT
        expect_code "$2"
        expect_out "■ Error: One-time-pad size overflow/underflow.   Valid range: 1300 - 20000."
        expect_trailer tab_blank
        expect_files 2
    done
done

# ---- names and files -----------------------------------------------------------
begin "input name longer than 80 characters is refused, never cut"
key
long=$(printf 'n%.0s' {1..81})
run_in_dir "" "$KRY" /E /K1 /OTP1300 "$long"
expect_code 12
expect_out "$long"

begin "missing input"
key
run_in_dir "" "$KRY" /E /K1 /OTP1300 NOPE.TXT
expect_code 6
expect_out "■ Error: Cannot open file < NOPE.TXT > for READING
KRY abnormal termination"
expect_trailer tab

begin "encipher into a missing folder"
key
plain
run_in_dir "" "$KRY" /E /K1 /OTP1300 A.TXT NO/B.KRY
expect_code 7
expect_out "■ Error: Cannot open file < NO/B.KRY > for WRITING
KRY abnormal termination"
expect_no_out "Directory path not defined"
expect_same "$dir/A.TXT" <(printf 'The quick brown fox jumps over the lazy dog.\n')

begin "decipher into a missing folder"
key
{ printf 'NO/A.TXT'; head -c 73 /dev/zero; printf 'xx'; } >"$dir/A.KRY"
run_in_dir "" "$KRY" /D /K1 /OTP1300 A.KRY
expect_code 7
expect_out "■ Error: Cannot open file < NO/A.TXT > for WRITING
         Directory path not defined.  Please create the above directory path
         and then try decryption again.
KRY abnormal termination"
expect_file A.KRY

begin "output naming the input itself is refused"
key
plain
ln "$dir/A.TXT" "$dir/LINK.TXT"
run_in_dir "" "$KRY" /E /K1 /OTP1300 A.TXT LINK.TXT
expect_code 15
expect_out "■ Error: Output file < LINK.TXT > is the input file itself"
expect_same "$dir/A.TXT" <(printf 'The quick brown fox jumps over the lazy dog.\n')

begin "cipher text naming itself is refused"
key
{ printf 'A.KRY'; head -c 76 /dev/zero; printf 'xx'; } >"$dir/A.KRY"
cp "$dir/A.KRY" "$dir/want"
run_in_dir "" "$KRY" /D /K1 /OTP1300 A.KRY
expect_code 15
expect_same "$dir/A.KRY" "$dir/want"

begin "cipher text shorter than its name field"
key
head -c 80 /dev/zero >"$dir/A.KRY"
run_in_dir "" "$KRY" /D /K1 /OTP1300 A.KRY
expect_code 16
expect_out "is no KRY cipher text"
expect_files 2

for log in KRY.LOG STAT.LOG; do
    begin "$log cannot be opened: the old output is kept, no temporary left"
    key
    plain
    { printf 'OLD.TXT'; head -c 74 /dev/zero; printf 'xx'; } >"$dir/A.KRY"   # an older cipher text
    cp "$dir/A.KRY" "$dir/older"
    mkdir "$dir/$log"
    run_in_dir "" env KRY_STAT=on "$KRY" /E /K1 /OTP1300 A.TXT /Y
    if [ "$log" = KRY.LOG ]; then
        expect_code 8
        expect_out "■ Error: Cannot open file < KRY.LOG > for WRITING"
    else
        expect_code 99
        expect_out "Error: Cannot open file < STAT.LOG > for WRITING"
        expect_no_out "■ Error: Cannot open file < STAT.LOG >"
    fi
    expect_trailer tab
    expect_same "$dir/A.KRY" "$dir/older"
    expect_file A.TXT
done

# ---- interactive prompts -------------------------------------------------------
begin "interactive: unknown cipher mode"
key
run_in_dir $'k\nx\n' "$KRY" /I
expect_code 4
expect_out "Select Cipher Mode: (E)ncryption, or (D)ecryption ->(_)"$'\b\b'"x■ Error: Unknown Cipher Mode: (X)"
expect_trailer tab_blank

begin "interactive: bad pad size"
key
plain
run_in_dir $'k\ne\nA.TXT\nB.KRY\n99999\n' "$KRY" /i
expect_code 5
expect_out "Enter the input file name to process
  -> Enter the KRY output file name
  -> Please enter the One-Time-Pad size: ■ Error: One-time-pad size overflow/underflow."

begin "interactive: no key chosen"
key 4
plain
run_in_dir $'k\nd\nA.TXT\n1300\n0\n' "$KRY" /I
expect_code 13
expect_out "There are 4 KRY keys on file.

Please select a key from 1 to 4: ■ Error: No KRY key selected."

begin "interactive: input ends before an input name is given"
key
run_in_dir $'k\nE\n' "$KRY" /I
expect_code 17

begin "interactive: an empty output name is asked again at once"
key
plain
run_in_dir $'k\nE\nA.TXT\n\nB.KRY\n1300\n1\n' "$KRY" /I
expect_code 0
expect_out "  -> Enter the KRY output file name
  -> Enter the KRY output file name
  -> Please enter the One-Time-Pad size: "
expect_file B.KRY
expect_no_file A.TXT

begin "interactive: input ends before an output name is given"
key
plain
run_in_dir $'k\nE\nA.TXT\n' "$KRY" /I
expect_code 17
expect_out "■ Error: No output file name given: the input has ended."
expect_file A.TXT
expect_files 2

finish

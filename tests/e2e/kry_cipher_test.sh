#!/usr/bin/env bash
# End-to-end tests of kry's enciphering and deciphering runs: the real binary in
# scratch folders, files compared byte for byte.
: "${KRY:?path of the kry binary}" "${WRITE_KEY:?path of write_key}"
. "$(dirname "$0")/lib.sh"

key() { "$WRITE_KEY" "$dir/KRY.KEY" 11 "${1:-3}" "${@:2}"; }
# The cipher and its trace, byte for byte: every run here asks for the trace, unless a
# case says otherwise (the default without it is among kry_safety_test's rows).
export KRY_STAT=on
size() { stat -c %s "$1"; }

# ---- round trips ---------------------------------------------------------------
for run in "0 1300" "1 1300" "9 1301" "10 4999" "19 20000" "3000 1300" "1000 7777"; do
    set -- $run
    begin "round trip of $1 bytes at N=$2"
    key 3
    head -c "$1" /dev/urandom >"$dir/A.TXT"
    cp "$dir/A.TXT" "$dir/orig"
    run_in_dir "" "$KRY" /E /K2 "/OTP$2" A.TXT
    expect_code 0
    expect_no_file A.TXT
    [ "$(size "$dir/A.KRY")" = $((81 + 2 * $1)) ] || fail "cipher text of $(size "$dir/A.KRY") bytes"
    [ "$(head -c 81 "$dir/A.KRY" | tr -d '\0')" = A.TXT ] || fail "name field"
    expect_file STAT.LOG
    expect_file KRY.LOG
    expect_out "■ >> Original File [ A.TXT ] ════► ═▌A.KRY▐═"
    expect_out "■ >> Automatically Deleting File: <A.TXT>"
    run_in_dir "" "$KRY" /D /K2 "/OTP$2" A.KRY
    expect_code 0
    expect_no_file A.KRY
    expect_same "$dir/A.TXT" "$dir/orig"
    expect_out "■ >> Original File [ A.TXT ] ◄════ ═▌A.KRY▐═"
    expect_out "■ >> Removing File: <A.KRY>"
done

begin "progress line through a pipe: printed once, in its final state"
key
printf '0123456789' >"$dir/A.TXT"
run_in_dir "" "$KRY" /E /K1 /OTP1300 A.TXT
expect_code 0
expect_out "■ >> Original File [ A.TXT ] ════► ═▌A.KRY▐═
       10 bytes  ▒▒▒▒▒▒▒▒▒▒ 100%            IBC ->"
[ "$(grep -c 'bytes  ' <<<"$out")" = 1 ] || fail "progress line printed more than once"
run_in_dir "" "$KRY" /D /K1 /OTP1300 A.KRY
expect_out "■ >> Original File [ A.TXT ] ◄════ ═▌A.KRY▐═
       10 bytes  ▒▒▒▒▒▒▒▒▒▒ 100%

■ >> Removing File: <A.KRY>"
[ "$(grep -c 'bytes  ' <<<"$out")" = 1 ] || fail "progress line printed more than once"
expect_no_out "IBC"

begin "wrong pad size or key is stopped by the check; the cipher text is kept"
key 3
# Fixed bytes, so the case is the same on every run. With the pad one digit longer the
# positions still decipher right; the literals, scanned to the end, tell the sizes apart.
for i in $(seq 1 8); do printf '%s' "$i" | sha512sum; done | head -c 500 >"$dir/A.TXT"
run_in_dir "" "$KRY" /E /K1 /OTP1300 A.TXT
cp "$dir/A.KRY" "$dir/orig.KRY"
for args in "/K1 /OTP1301" "/K3 /OTP1300"; do
    # shellcheck disable=SC2086
    run_in_dir "" "$KRY" /D $args A.KRY
    expect_code 32
    expect_out "does not decipher with this key and pad size:"
    cmp -s "$dir/A.KRY" "$dir/orig.KRY" || fail "$args: the cipher text changed"
    [ ! -e "$dir/A.TXT" ] || fail "$args: an output was left"
done
run_in_dir "" "$KRY" /D /K1 /OTP1300 A.KRY
expect_code 0

begin "paths: the name field holds the file's own name; the output stands beside the input"
key
mkdir -p "$dir/sub.d" "$dir/elsewhere"
printf 'xyz' >"$dir/sub.d/A.TXT"
run_in_dir "" "$KRY" /E /K1 /OTP1300 sub.d/A.TXT
expect_code 0
expect_file sub.d/A.KRY
[ "$(head -c 81 "$dir/sub.d/A.KRY" | tr -d '\0')" = A.TXT ] || fail "name field"
cp "$dir/sub.d/A.KRY" "$dir/older.KRY"
# The deciphering run restores the file in its own folder.
mv "$dir/sub.d/A.KRY" "$dir/elsewhere/X.KRY"
cp "$dir/KRY.KEY" "$dir/elsewhere/"
(cd "$dir/elsewhere" && "$KRY" /D /K1 /OTP1300 X.KRY </dev/null >/dev/null)
[ "$(cat "$dir/elsewhere/A.TXT")" = xyz ] || fail "not recreated in the current folder"
# A cipher text made when the name field held the typed path still deciphers there.
{ printf 'sub.d/A.TXT'; head -c 70 /dev/zero; } | dd of="$dir/older.KRY" conv=notrunc status=none
(cd "$dir" && "$KRY" /D /K1 /OTP1300 older.KRY </dev/null >/dev/null)
[ "$(cat "$dir/sub.d/A.TXT")" = xyz ] || fail "an older stored path is not followed"

begin "keys 274 and 275 are read from their own offsets"
"$WRITE_KEY" "$dir/KRY.KEY" 5 275
mkdir "$dir/one"
for n in 274 275; do
    dd if="$dir/KRY.KEY" of="$dir/one/KRY.KEY" bs=240 skip=$((n - 1)) count=1 status=none
    chmod 600 "$dir/one/KRY.KEY"
    printf 'offset check' >"$dir/A.TXT"
    printf 'offset check' >"$dir/one/A.TXT"
    run_in_dir "" "$KRY" /E "/K$n" /OTP1300 A.TXT
    (cd "$dir/one" && "$KRY" /E /K1 /OTP1300 A.TXT </dev/null >/dev/null)
    expect_same "$dir/A.KRY" "$dir/one/A.KRY"
done

begin "empty plaintext: name field alone, 0 percent"
key
: >"$dir/E.TXT"
run_in_dir "" "$KRY" /E /K1 /OTP1300 E.TXT
expect_code 0
[ "$(size "$dir/E.KRY")" = 81 ] || fail "cipher text should be the name field alone"
expect_out "        0 bytes  ▒▒▒▒▒▒▒▒▒▒   0%            IBC ->     0 bytes    0%"
run_in_dir "" "$KRY" /D /K1 /OTP1300 E.KRY
expect_code 0
[ -f "$dir/E.TXT" ] && [ "$(size "$dir/E.TXT")" = 0 ] || fail "empty plaintext not recreated"

begin "cipher text of 82 bytes is damaged; 83 bytes give one"
key
{ printf 'P.TXT'; head -c 76 /dev/zero; printf 'z'; } >"$dir/P.KRY"
cp "$dir/P.KRY" "$dir/want"
run_in_dir "" "$KRY" /D /K1 /OTP1300 P.KRY
expect_code 31
expect_out "■ Error: File < P.KRY > is damaged: it holds 82 bytes, and a KRY cipher
         text holds its 81-byte name field and then two bytes for each
         byte of plaintext.  It may have been cut short or added to, or it
         is no KRY cipher text.  Nothing was written; the file is kept."
expect_same "$dir/P.KRY" "$dir/want"
expect_no_file P.TXT
{ printf 'P.TXT'; head -c 76 /dev/zero; printf '\x41\x00'; } >"$dir/P.KRY"
run_in_dir "" "$KRY" /D /K1 /OTP1300 P.KRY
[ "$(size "$dir/P.TXT")" = 1 ] || fail "83 bytes should give one byte"

begin "a name field without a zero byte is no cipher text"
key
name=$(printf 'N%.0s' {1..80})
{ printf '%s' "$name"; printf 'Q'; printf '\x41\x00'; } >"$dir/P.KRY"
run_in_dir "" "$KRY" /D /K1 /OTP1300 P.KRY
expect_code 39
expect_out "■ Error: File < P.KRY > is no KRY cipher text:
         its first 81 bytes hold no file name of printable characters."
expect_files 2   # KRY.KEY P.KRY

begin "golden run: cipher text and STAT.LOG byte for byte"
cp "$TESTDATA/golden.key" "$dir/KRY.KEY"
chmod 600 "$dir/KRY.KEY"
cp "$TESTDATA/GOLDEN.TXT" "$dir/"
# The golden key stores bytes that no select hit changed: only KRY_CLEAR=allow writes
# them as the cipher always has.
run_in_dir "" env KRY_CLEAR=allow "$KRY" /E /K1 /OTP1300 GOLDEN.TXT
expect_code 0
expect_same "$dir/GOLDEN.KRY" "$TESTDATA/GOLDEN.KRY"
expect_same "$dir/STAT.LOG" "$TESTDATA/STAT.LOG"
[ "$(stat -c %a "$dir/STAT.LOG")" = 600 ] || fail "a new STAT.LOG should be for its owner only"
expect_out "       23 bytes  ▒▒▒▒▒▒▒▒▒▒ 100%            IBC ->    18 bytes   78%"
run_in_dir "" "$KRY" /D /K1 /OTP1300 GOLDEN.KRY
expect_code 0
expect_same "$dir/GOLDEN.TXT" "$TESTDATA/GOLDEN.TXT"
expect_same "$dir/STAT.LOG" "$TESTDATA/STAT.LOG"   # deciphering writes no trace

# ---- failures lose nothing -----------------------------------------------------
begin "output on a full device"
key
head -c 300 /dev/urandom >"$dir/A.TXT"
cp "$dir/A.TXT" "$dir/orig"
printf 'earlier\r\n' >"$dir/STAT.LOG"
chmod 600 "$dir/STAT.LOG"
run_in_dir "" "$KRY" /E /K1 /OTP1300 A.TXT /dev/full
expect_code 19
expect_out "■ Error: Cannot write file < /dev/full >"
expect_trailer tab
expect_same "$dir/A.TXT" "$dir/orig"
expect_same "$dir/STAT.LOG" <(printf 'earlier\r\n')

begin "file size limit stops the run half-way"
key
head -c 4000 /dev/urandom >"$dir/A.TXT"
cp "$dir/A.TXT" "$dir/orig"
{ printf 'OLD.TXT'; head -c 74 /dev/zero; printf 'xx'; } >"$dir/A.KRY"   # an older cipher text
cp "$dir/A.KRY" "$dir/older"
(cd "$dir" && ulimit -f 64 && KRY_STAT=on "$KRY" /E /K1 /OTP1300 A.TXT /Y </dev/null) >"$scratch/out.bin" 2>&1
code=$?
out=$(cat "$scratch/out.bin")
[ "$code" = 19 ] || [ "$code" = 20 ] || fail "exit code $code, expected 19 or 20"
expect_out "Nothing was changed: < A.TXT > is kept as it was."
expect_same "$dir/A.TXT" "$dir/orig"
expect_same "$dir/A.KRY" "$dir/older"
expect_files 5   # KRY.KEY A.TXT orig A.KRY older: no STAT.LOG or KRY.LOG of a failed run

begin "decipher onto a full device keeps the cipher text"
key
printf 'abc' >"$dir/A.TXT"
run_in_dir "" "$KRY" /E /K1 /OTP1300 A.TXT
cp "$dir/A.KRY" "$dir/want"
run_in_dir "" "$KRY" /D /K1 /OTP1300 A.KRY /dev/full
expect_code 19
expect_same "$dir/A.KRY" "$dir/want"

begin "STAT.LOG that cannot be written"
key
printf 'abc' >"$dir/A.TXT"
ln -s /dev/full "$dir/STAT.LOG"
run_in_dir "" "$KRY" /E /K1 /OTP1300 A.TXT
expect_code 20
expect_out "■ Error: Cannot write file < STAT.LOG >"
expect_same "$dir/A.TXT" <(printf 'abc')
expect_no_file A.KRY

begin "input that shrinks during the run"
key
head -c 300000 /dev/urandom >"$dir/A.TXT"
(cd "$dir" && exec "$KRY" /E /K1 /OTP1300 A.TXT </dev/null >"$scratch/out.bin" 2>&1) &
pid=$!
for _ in $(seq 1 100); do
    [ "$(unnamed_bytes "$pid")" -gt 0 ] && break
    sleep 0.05
done
truncate -s 10 "$dir/A.TXT"
wait "$pid"
code=$?
out=$(cat "$scratch/out.bin")
expect_code 18
# Its own cause, not an error number left over from before.
expect_out "■ Error: Cannot read file < A.TXT > to its end (it ended early: it shrank)"
expect_file A.TXT
expect_no_file A.KRY

begin "input too large for the cipher-text format"
key
truncate -s 4294967296 "$dir/BIG.DAT"   # sparse: 2^32 bytes, one more than a count holds
run_in_dir "" "$KRY" /E /K1 /OTP1300 BIG.DAT
expect_code 22
expect_out "is too large for KRY"
expect_file BIG.DAT
expect_no_file BIG.KRY

for sig in TERM INT HUP; do
    begin "SIG$sig during a run: input kept, no partial output, STAT.LOG as it was"
    key
    head -c 300000 /dev/urandom >"$dir/A.TXT"
    cp "$dir/A.TXT" "$dir/orig"
    printf 'earlier\r\n' >"$dir/STAT.LOG"
    chmod 600 "$dir/STAT.LOG"
    (cd "$dir" && exec "$KRY" /E /K1 /OTP1300 A.TXT </dev/null >/dev/null 2>&1) &
    pid=$!
    # Wait until the run is well under way: the trace set aside has grown.
    for _ in $(seq 1 100); do
        [ "$(unnamed_bytes "$pid")" -gt 100000 ] && break
        sleep 0.05
    done
    kill -"$sig" "$pid"
    wait "$pid"
    code=$?
    [ "$code" -gt 128 ] || fail "exit status $code, expected death by signal"
    expect_same "$dir/A.TXT" "$dir/orig"
    expect_same "$dir/STAT.LOG" <(printf 'earlier\r\n')
    expect_files 4   # KRY.KEY A.TXT orig STAT.LOG: no KRY.LOG for a run that never ended
done

begin "runs stopped at random moments by INT, TERM or HUP leave no STAT.LOG.run"
key
for i in $(seq 1 12); do
    sig=$(printf 'INT\nTERM\nHUP' | sed -n "$((i % 3 + 1))p")
    head -c 20000 /dev/urandom >"$dir/A.TXT"
    rm -f "$dir/A.KRY"
    (cd "$dir" && exec "$KRY" /E /K1 /OTP1300 A.TXT </dev/null >/dev/null 2>&1) &
    pid=$!
    sleep "0.$((RANDOM % 30))"
    kill -"$sig" "$pid" 2>/dev/null
    wait "$pid"
    [ ! -e "$dir/STAT.LOG.run" ] || fail "run $i, stopped by SIG$sig, left STAT.LOG.run"
    rm -f "$dir/STAT.LOG.run"
done

begin "a fed divisor that wraps to 0 stops the run"
# Record 0's imaginary divisor is 2^32 - 1; its first feed digit, the first digit of
# 1/7 from record 9's real stream, takes it to exactly 0.
key 1 9.Real_numerator=1 9.Real_divisor=7 0.IF_divisor=0xFFFFFFFF
printf 'abc' >"$dir/A.TXT"
run_in_dir "" "$KRY" /E /K1 /OTP1300 A.TXT
expect_code 21
expect_out "reached 0 at byte 0 of < A.TXT >"
expect_same "$dir/A.TXT" <(printf 'abc')
expect_no_file A.KRY
expect_no_file STAT.LOG   # nor an empty one: the failed run made none

# ---- the usage log, the trace opt-out, the wipe ------------------------------------
fixtures=$(dirname "$0")/kry_fixtures

begin "KRY.LOG entries byte for byte, both modes, stamps at 12:30, 00:30 and 13:30"
key 3
printf 'The quick brown fox jumps over the lazy dog.\n' >"$dir/A.TXT"
mkdir "$dir/sub"
printf '0123456789' >"$dir/sub/B"
(cd "$dir" && SUITE_TIME="2026-12-12 12:30:00" "$KRY" /E /K2 /OTP1300 A.TXT </dev/null >/dev/null)
(cd "$dir" && SUITE_TIME="2026-12-12 00:30:00" "$KRY" /D /K2 /OTP1300 A.KRY </dev/null >/dev/null)
(cd "$dir" && SUITE_TIME="2001-01-01 13:30:00" "$KRY" /E /K3 /OTP20000 sub/B OUT.KRY </dev/null >/dev/null)
sed 's/$/\r/' "$fixtures/usage_log.txt" | iconv -f UTF-8 -t CP437 >"$dir/want"
expect_same "$dir/KRY.LOG" "$dir/want"
[ "$(stat -c %a "$dir/KRY.LOG")" = 600 ] || fail "a new KRY.LOG should be for its owner only"

begin "runs at the same time write whole entries, never interleaved"
key 3
for i in 1 2 3 4; do head -c 2000 /dev/urandom >"$dir/P$i.TXT"; done
for i in 1 2 3 4; do
    (cd "$dir" && KRY_STAT=off "$KRY" /E /K1 /OTP1300 "P$i.TXT" </dev/null >/dev/null) &
done
wait
entries=$(iconv -f CP437 -t UTF-8 "$dir/KRY.LOG" | tr -d '\r' |
    awk '/USAGE LOG/ { if (n) print n; n = "" } { n = n substr($0, 1, 12) "|" } END { print n }' | sort -u)
[ "$(wc -l <<<"$entries")" = 1 ] || fail "entries differ in their line order: $entries"
[ "$(grep -c 'USAGE LOG' "$dir/KRY.LOG")" = 4 ] || fail "not four entries"
for i in 1 2 3 4; do
    grep -q "Plain Input File:          P$i.TXT     ( 2000 bytes )" "$dir/KRY.LOG" || fail "no entry for P$i"
done

begin "KRY_STAT unset or off: no STAT.LOG, the same cipher text"
key 3
printf 'The quick brown fox jumps over the lazy dog.\n' >"$dir/A.TXT"
cp "$dir/A.TXT" "$dir/B.TXT"
cp "$dir/A.TXT" "$dir/C.TXT"
run_in_dir "" env -u KRY_STAT "$KRY" /E /K1 /OTP1300 C.TXT
expect_code 0
expect_no_file STAT.LOG
run_in_dir "" env KRY_STAT=off "$KRY" /E /K1 /OTP1300 A.TXT
expect_code 0
expect_no_file STAT.LOG
expect_file KRY.LOG
run_in_dir "" "$KRY" /E /K1 /OTP1300 B.TXT
expect_file STAT.LOG
# The same cipher values after the name fields, which name A.TXT, B.TXT and C.TXT.
expect_same <(tail -c +82 "$dir/A.KRY") <(tail -c +82 "$dir/B.KRY")
expect_same <(tail -c +82 "$dir/C.KRY") <(tail -c +82 "$dir/B.KRY")

begin "the wipe: the plaintext is overwritten in place before it goes"
key 3
head -c 5000 /dev/urandom >"$dir/A.TXT"
exec 3<"$dir/A.TXT"   # held open, it shows what the wipe left on the disk
run_in_dir "" env KRY_STAT=off "$KRY" /E /K1 /OTP1300 A.TXT
expect_code 0
expect_no_file A.TXT
cmp -s <(cat <&3) <(head -c 5000 /dev/zero | tr '\0' '\377') || fail "not overwritten with 0xFF"
exec 3<&-

begin "a KRY.LOG that cannot take the entry: the completed run says so and keeps its input"
key 3
printf 'abc' >"$dir/A.TXT"
ln -s /dev/full "$dir/KRY.LOG"
run_in_dir "" env KRY_STAT=off "$KRY" /E /K1 /OTP1300 A.TXT
expect_code 24
expect_out "■ Error: Cannot write file < KRY.LOG > (No space left on device)
         The run itself is complete: < A.KRY > was written.
         < A.TXT > is kept, neither overwritten nor deleted."
expect_trailer tab
expect_file A.KRY
expect_same "$dir/A.TXT" <(printf 'abc')

begin "a write error during the wipe keeps the file and says so"
# The plaintext is a file with holes on a small file system that is full: reading it
# works, overwriting it needs blocks there are none of. Needs a private mount.
if unshare -m true 2>/dev/null; then
    key 3
    mkdir "$dir/small"
    (cd "$dir" && unshare -m bash -c '
        mount -t tmpfs -o size=64k none small || exit 90
        truncate -s 60000 small/A.TXT
        head -c 100000 /dev/zero >small/FILL 2>/dev/null
        KRY_STAT=off "$0" /E /K1 /OTP1300 small/A.TXT A.KRY </dev/null
        code=$?
        [ "$(stat -c %s small/A.TXT)" = 60000 ] || echo "the wipe changed the length"
        exit $code' "$KRY") >"$scratch/out.bin" 2>&1
    code=$?
    out=$(cat "$scratch/out.bin")
    expect_code 23
    expect_out "■ >> Automatically Deleting File: <small/A.TXT>"
    expect_out "■ Error: Cannot overwrite file < small/A.TXT > (pass 1 of 10: No space left on device)
         The file is kept: part of its plaintext may still be in it."
    expect_no_out "the wipe changed the length"
    expect_trailer tab
    [ "$(size "$dir/A.KRY")" = 120081 ] || fail "the cipher text is not complete"
    grep -q 'Completed:' "$dir/KRY.LOG" || fail "the completed enciphering is not logged"
else
    echo "  skipped: no private mount for a full file system"
fi

finish

#!/usr/bin/env bash
# End-to-end tests of forgel: the real binary in scratch folders, and its keys put to
# work by the real kry.
: "${FORGEL:?path of the forgel binary}" "${KRY:?path of the kry binary}"
. "$(dirname "$0")/lib.sh"

size() { stat -c %s "$1"; }

# ---- arguments ------------------------------------------------------------------
begin "help"
run_in_dir "" "$FORGEL" --help
expect_code 0
expect_out "Usage: forgel [-n COUNT] [-o PATH]"
expect_out "Exit codes: 0 done"
expect_files 0

for args in "-n x" "-n -1" "-n 32768" "-n" "-o" "-q" "--count 3" "KEYS.KEY" "-n 2 extra" "-- -n"; do
    begin "bad arguments '$args'"
    # shellcheck disable=SC2086
    run_in_dir "" "$FORGEL" $args
    expect_code 2
    expect_out "■ FORGEL ERROR: "
    expect_out "forgel --help tells more."
    expect_files 0
done

# ---- new files and appending --------------------------------------------------------
begin "one key into a new KRY.KEY, for the owner alone whatever the umask"
run_in_dir "" bash -c "umask 000 && \"\$0\"" "$FORGEL"
expect_code 0
expect_out "■ >> 1 new key appended to < KRY.KEY >: key 1 of 1."
[ "$(size "$dir/KRY.KEY")" = 240 ] || fail "KRY.KEY of $(size "$dir/KRY.KEY") bytes"
[ "$(stat -c %a "$dir/KRY.KEY")" = 600 ] || fail "mode $(stat -c %a "$dir/KRY.KEY")"
expect_files 1

# A name is shown, never obeyed: an escape sequence in it (here one that would set the
# window's title) reaches the terminal as '?'.
begin "names with control characters are shown tamed"
run_in_dir "" "$FORGEL" -o $'K\e]0;owned\a.KEY'
expect_code 0
expect_out "■ >> 1 new key appended to < K?]0;owned?.KEY >: key 1 of 1."
chmod 644 "$dir"/K*
run_in_dir "" "$FORGEL" -o $'K\e]0;owned\a.KEY'
expect_code 6
expect_out "■ FORGEL ERROR: Key file < K?]0;owned?.KEY > belongs to another user"
[[ $out != *$'\e'* ]] || fail "an escape reached the output"

begin "twenty keys into a named file, then three more appended"
mkdir "$dir/keys"
run_in_dir "" "$FORGEL" -n 20 -o keys/MY.KEY
expect_code 0
expect_out "20 new keys appended to < keys/MY.KEY >: keys 1 to 20 of 20."
[ "$(size "$dir/keys/MY.KEY")" = 4800 ] || fail "MY.KEY of $(size "$dir/keys/MY.KEY") bytes"
cp "$dir/keys/MY.KEY" "$dir/before"
# Keys never go into a file that others may read.
chmod 640 "$dir/keys/MY.KEY"
run_in_dir "" "$FORGEL" -n3 -okeys/MY.KEY
expect_code 6
expect_out "■ FORGEL ERROR: Key file < keys/MY.KEY > belongs to another user, or others may read it"
expect_same "$dir/keys/MY.KEY" "$dir/before"
chmod 400 "$dir/keys/MY.KEY"
chmod u+w "$dir/keys/MY.KEY"
run_in_dir "" "$FORGEL" -n3 -okeys/MY.KEY
expect_code 0
expect_out "3 new keys appended to < keys/MY.KEY >: keys 21 to 23 of 23."
[ "$(size "$dir/keys/MY.KEY")" = 5520 ] || fail "MY.KEY of $(size "$dir/keys/MY.KEY") bytes"
cmp -s -n 4800 "$dir/before" "$dir/keys/MY.KEY" || fail "the old keys changed"
[ "$(stat -c %a "$dir/keys/MY.KEY")" = 600 ] || fail "an existing file's mode changed"
# No two of the 23 keys alike: each one is drawn afresh.
[ "$(split -b 240 --filter='md5sum' "$dir/keys/MY.KEY" | sort -u | wc -l)" = 23 ] ||
    fail "repeated keys"

begin "two runs never give the same key"
run_in_dir "" "$FORGEL" -o A.KEY
run_in_dir "" "$FORGEL" -o B.KEY
cmp -s "$dir/A.KEY" "$dir/B.KEY" && fail "A.KEY and B.KEY are the same"

begin "-n 0 adds nothing and creates nothing"
run_in_dir "" "$FORGEL" -n 0
expect_code 0
expect_out "No keys added; < KRY.KEY > does not exist."
expect_files 0
head -c 480 /dev/urandom >"$dir/KRY.KEY"
chmod 600 "$dir/KRY.KEY"
cp "$dir/KRY.KEY" "$dir/before"
run_in_dir "" "$FORGEL" -n 0
expect_code 0
expect_out "No keys added; < KRY.KEY > holds 2 keys."
expect_same "$dir/KRY.KEY" "$dir/before"

# ---- files that cannot take keys ------------------------------------------------------
for length in 1 239 241 481; do
    begin "a key file of $length bytes is refused and left untouched"
    head -c "$length" /dev/urandom >"$dir/KRY.KEY"
    cp "$dir/KRY.KEY" "$dir/before"
    touch -d '2001-02-03 04:05:06' "$dir/KRY.KEY"
    run_in_dir "" "$FORGEL" -n 5
    expect_code 3
    expect_out "■ FORGEL ERROR: Key file < KRY.KEY > not of integral size ($length bytes, not a multiple of 240)"
    expect_out "It is left untouched."
    expect_same "$dir/KRY.KEY" "$dir/before"
    [ "$(stat -c %Y "$dir/KRY.KEY")" = "$(date -d '2001-02-03 04:05:06' +%s)" ] ||
        fail "the file was written to"
done

begin "a file that would pass 32767 keys"
truncate -s $((32766 * 240)) "$dir/KRY.KEY"
chmod 600 "$dir/KRY.KEY"
run_in_dir "" "$FORGEL" -n 2
expect_code 4
expect_out "holds 32766 keys"
[ "$(size "$dir/KRY.KEY")" = $((32766 * 240)) ] || fail "the file changed"
run_in_dir "" "$FORGEL" -n 1
expect_code 0
expect_out "key 32767 of 32767."

begin "a folder, a device, a missing folder"
mkdir "$dir/FOLDER"
run_in_dir "" "$FORGEL" -o FOLDER
expect_code 1
expect_out "Cannot open key file < FOLDER > for writing"
run_in_dir "" "$FORGEL" -o /dev/null
expect_code 1
expect_out "< /dev/null > is not a regular file"
run_in_dir "" "$FORGEL" -o nowhere/KRY.KEY
expect_code 1
expect_out "Cannot open key file < nowhere/KRY.KEY > for writing (No such file or directory)"

begin "a write that fails midway leaves the file as it was"
# A file size limit of 1 KiB: the first keys fit, the fourth does not. The signal that
# the limit raises is ignored, so the write itself fails, as on a full disk.
"$FORGEL" -o "$dir/KRY.KEY" >/dev/null
cp "$dir/KRY.KEY" "$dir/before"
run_in_dir "" bash -c "trap '' XFSZ; ulimit -f 1; \"\$0\" -n 10" "$FORGEL"
expect_code 1
expect_out "■ FORGEL ERROR: Cannot write key file < KRY.KEY > (File too large)"
expect_out "No keys were added; the key file is as it was."
expect_same "$dir/KRY.KEY" "$dir/before"
run_in_dir "" bash -c "trap '' XFSZ; ulimit -f 1; \"\$0\" -n 10 -o NEW.KEY" "$FORGEL"
expect_code 1
expect_no_file NEW.KEY

if [ "$(id -u)" != 0 ]; then
    begin "a file without write permission"
    "$FORGEL" -o "$dir/KRY.KEY" >/dev/null
    chmod 400 "$dir/KRY.KEY"
    cp "$dir/KRY.KEY" "$dir/before"
    run_in_dir "" "$FORGEL"
    expect_code 1
    expect_out "Cannot open key file < KRY.KEY > for writing (Permission denied)"
    expect_same "$dir/KRY.KEY" "$dir/before"
fi

# ---- keys at work ----------------------------------------------------------------------
for run in "1300 3000" "20000 1500"; do
    set -- $run
    begin "keys from forgel round-trip through kry at N=$1"
    run_in_dir "" "$FORGEL" -n 3
    head -c "$2" /dev/urandom >"$dir/A.DAT"
    cp "$dir/A.DAT" "$dir/orig"
    run_in_dir "" "$KRY" /E /K2 "/OTP$1" A.DAT
    expect_code 0
    expect_no_file A.DAT
    [ "$(size "$dir/A.KRY")" = $((81 + 2 * $2)) ] || fail "cipher text of $(size "$dir/A.KRY") bytes"
    run_in_dir "" "$KRY" /D /K2 "/OTP$1" A.KRY
    expect_code 0
    expect_same "$dir/A.DAT" "$dir/orig"
done

begin "two runs on one new file: the one that waited reports only keys on the disk"
(cd "$dir" && exec "$FORGEL" -n 30000 </dev/null >/dev/null 2>&1) &
first=$!
for _ in $(seq 1 250); do
    [ -s "$dir/KRY.KEY" ] && break
    sleep 0.02
done
(cd "$dir" && exec "$FORGEL" -n 2 </dev/null >"$scratch/second" 2>&1) &
second=$!
sleep 0.3   # the second run waits for the first one's lock
kill -INT "$first"
wait "$first"
wait "$second"
code=$?
out=$(cat "$scratch/second")
expect_code 0
expect_out "2 new keys appended to < KRY.KEY >: keys 1 to 2 of 2."
[ "$(size "$dir/KRY.KEY")" = 480 ] || fail "KRY.KEY holds $(size "$dir/KRY.KEY") bytes, not the 2 keys reported"

begin "a size limit: the key file is left as it was, no signal kills the run"
"$FORGEL" -n 3 -o "$dir/KRY.KEY" >/dev/null
cp "$dir/KRY.KEY" "$dir/before"
(cd "$dir" && ulimit -f 10 && exec "$FORGEL" -n 100 </dev/null) >"$scratch/out.bin" 2>&1
code=$?
out=$(cat "$scratch/out.bin")
expect_code 1
expect_out "Cannot write key file < KRY.KEY > (File too large)"
expect_same "$dir/KRY.KEY" "$dir/before"

if [ "$(id -u)" = 0 ]; then
    begin "another user's link named KRY.KEY is not followed"
    printf 'theirs' >"$dir/THEIRS"
    ln -s THEIRS "$dir/KRY.KEY"
    chown -h nobody "$dir/KRY.KEY"
    run_in_dir "" "$FORGEL"
    expect_code 6
    expect_out "belongs to another user, or others may read it"
    expect_same "$dir/THEIRS" <(printf 'theirs')

    begin "another user's key file receives no keys"
    chmod 755 "$scratch"
    chmod 1777 "$dir"   # a shared folder, as /tmp is
    (cd "$dir" && runuser -u nobody -- "$FORGEL" >/dev/null)
    [ "$(stat -c %U "$dir/KRY.KEY")" = nobody ] || fail "the other user made no key file"
    cp "$dir/KRY.KEY" "$dir/before"
    run_in_dir "" "$FORGEL"
    expect_code 6
    expect_same "$dir/KRY.KEY" "$dir/before"
fi

finish

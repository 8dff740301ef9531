#!/usr/bin/env bash
# The Windows programs under wine, against the Linux ones:
#   tests/windows/wine_test.sh BUILD_WINDOWS_BIN_DIR LINUX_BIN_DIR
# Each case runs an .exe in a scratch folder and the Linux program of the same name in
# another, with the same arguments and the same standard input, and wants the same
# exit code, the same files byte for byte and the same text printed; then kry.exe
# meets Windows names it must refuse. One line per case; exit 1 when any failed.
set -u
if [ $# != 2 ]; then
    echo "usage: $0 BUILD_WINDOWS_BIN_DIR LINUX_BIN_DIR" >&2
    exit 2
fi
win_bin=$(cd "$1" && pwd) && lin_bin=$(cd "$2" && pwd) || exit 2
command -v wine >/dev/null || { echo "wine is not installed (scripts/setup.sh installs it)" >&2; exit 2; }

# Wine hands the environment through: both sides get the same settings, the date
# stamps of the logs and extracts included. Names are passed in UTF-8.
export NO_WAITS=1 SUITE_TIME="2024-01-02 03:04:05" TERM=dumb LC_ALL=C.UTF-8 WINEDEBUG=-all
unset CP437_OUTPUT KRY_CLEAR
# kry's trace is asked for, to be compared byte for byte between the two sides.
export KRY_STAT=on

scratch=$(mktemp -d "${TMPDIR:-/tmp}/wine-test.XXXXXX")
# A name no other run uses, for the stored names that would leave the folder.
stray=$(basename "$scratch")-stray
# One wine prefix for every run; its server stays up until the end, so that only the
# first run pays for starting it.
export WINEPREFIX=$scratch/prefix
cleanup() {
    wineserver -k 2>/dev/null
    rm -rf "$scratch" "/${stray:?}"
}
trap cleanup EXIT
wineboot -i >/dev/null 2>&1 || { echo "wineboot failed in $WINEPREFIX" >&2; exit 1; }
wineserver -p 2>/dev/null

failed=0
name=""
problems=()
n=0

# begin NAME: a new case in two new folders, $w for the .exe and $l for Linux.
begin() {
    end_case
    name=$1
    problems=()
    fresh
}
fresh() {
    n=$((n + 1))
    w=$scratch/$n/w
    l=$scratch/$n/l
    mkdir -p "$w" "$l"
}
# again NAME: a new case in the folders the last one left.
again() {
    end_case
    name=$1
    problems=()
}
end_case() {
    [ -n "$name" ] || return 0
    if [ ${#problems[@]} = 0 ]; then
        echo "ok    $name"
    else
        failed=$((failed + 1))
        echo "FAIL  $name"
        printf '        %s\n' "${problems[@]}"
    fi
    name=""
}
fail() { problems+=("$*"); }

# A folder as a Windows program sees it: wine's drive Z: is the root.
windows_path() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

# win INPUT PROGRAM ARGS... and lin INPUT PROGRAM ARGS...: one run in $w or $l with
# INPUT (a file) on standard input; exit code in $wcode or $lcode, what it printed
# (standard output and error) in $w.out or $l.out.
win() {
    local input=$1 program=$2
    shift 2
    (cd "$w" && timeout 120 wine "$win_bin/$program.exe" "$@" <"$input" >"$w.out" 2>&1)
    wcode=$?
}
lin() {
    local input=$1 program=$2
    shift 2
    (cd "$l" && timeout 120 "$lin_bin/$program" "$@" <"$input" >"$l.out" 2>&1)
    lcode=$?
}
# both INPUT PROGRAM ARGS...: the same run on both sides.
both() {
    win "$@"
    lin "$@"
}
# answers TEXT: a file of answers for standard input (backslash escapes).
answers() {
    printf '%b' "$1" >"$scratch/answers"
    echo "$scratch/answers"
}

expect_codes() {
    [ "$wcode" = "$1" ] || fail "the .exe exited with $wcode, expected $1: $(tail -n 6 "$w.out")"
    [ "$lcode" = "$1" ] || fail "the Linux program exited with $lcode, expected $1: $(tail -n 6 "$l.out")"
}
# same_files NAME...: each file is on both sides, byte for byte the same, and the two
# folders hold nothing else.
same_files() {
    local f
    for f in "$@"; do
        if [ ! -f "$w/$f" ] || [ ! -f "$l/$f" ]; then
            fail "$f missing: $(ls -A "$w" | tr '\n' ' ')| $(ls -A "$l" | tr '\n' ' ')"
        elif ! cmp -s "$w/$f" "$l/$f"; then
            fail "$f differs: $(cmp "$w/$f" "$l/$f" 2>&1 | head -n 1)"
        fi
    done
    [ "$(cd "$w" && ls -A)" = "$(cd "$l" && ls -A)" ] ||
        fail "the folders differ: $(ls -A "$w" | tr '\n' ' ')| $(ls -A "$l" | tr '\n' ' ')"
}
# gone NAME: the run consumed NAME, on both sides.
gone() {
    [ ! -e "$w/$1" ] || fail "the .exe left $1"
    [ ! -e "$l/$1" ] || fail "the Linux program left $1"
}
# KRY.LOG without its "Process Time" lines: they count the clock ticks the run took,
# which wine's start-up and the load of the machine change; everything else in an
# entry (stamps from SUITE_TIME, names, sizes, key, pad) must be the same bytes.
same_log() {
    cmp -s <(grep -av 'Process Time' "$w/KRY.LOG") <(grep -av 'Process Time' "$l/KRY.LOG") ||
        fail "KRY.LOG differs: $(diff -a <(grep -av 'Process Time' "$w/KRY.LOG") \
            <(grep -av 'Process Time' "$l/KRY.LOG") | head -n 4 | tr '\n' ' ')"
}
# same_output: both printed the same, but for the process time, the current folder
# (Z:\... with \ under wine) and the date and time each program was built, which its
# closing trailer shows.
same_output() {
    local wt lt mask='Process Time|^\t?(date|time) = '
    wt=$(grep -avE "$mask" "$w.out")
    lt=$(grep -avE "$mask" "$l.out")
    wt=${wt//"$(windows_path "$w")\\"/FOLDER/}
    wt=${wt//"$(windows_path "$w")"/FOLDER}
    lt=${lt//"$l"/FOLDER}
    [ "$wt" = "$lt" ] ||
        fail "the output differs: $(diff -a <(printf '%s\n' "$wt") <(printf '%s\n' "$lt") | head -n 6 | tr '\n' ' ')"
}

# ---- the inputs ---------------------------------------------------------------------
# A key file from the Linux forgel (its keys are random, so both sides share this one),
# and 1,500 bytes of every value, the same on every run.
"$lin_bin/forgel" -n 2 -o "$scratch/KRY.KEY" >/dev/null || { echo "forgel failed" >&2; exit 1; }
perl -e 'srand(7); print map { chr int rand 256 } 1 .. 1500' >"$scratch/PLAIN"
# kry_folders: the key and the plaintext as A.TXT on both sides.
kry_folders() {
    for d in "$w" "$l"; do
        cp "$scratch/KRY.KEY" "$scratch/PLAIN" "$d/"
        mv "$d/PLAIN" "$d/A.TXT"
    done
}

# ---- kry: the same cipher text, and each side reads the other's ---------------------
begin "kry /E: cipher text, KRY.LOG, STAT.LOG and screen as on Linux; the plaintext consumed"
kry_folders
both /dev/null kry /E /K1 /OTP1300 A.TXT
expect_codes 0
gone A.TXT
same_files A.KRY STAT.LOG KRY.KEY KRY.LOG
same_log
same_output

again "kry /D, each side on the other's cipher text named in UTF-8: the plaintext back"
# The cipher texts change sides, and take a name that Windows passes as UTF-16.
mv "$w/A.KRY" "$scratch/from-windows" && mv "$l/A.KRY" "$w/Grüße-文件.KRY" &&
    mv "$scratch/from-windows" "$l/Grüße-文件.KRY"
both /dev/null kry /D /K1 /OTP1300 Grüße-文件.KRY
expect_codes 0
gone Grüße-文件.KRY
cmp -s "$w/A.TXT" "$scratch/PLAIN" || fail "kry.exe did not give the plaintext back"
cmp -s "$l/A.TXT" "$scratch/PLAIN" || fail "kry did not give kry.exe's plaintext back"
same_files A.TXT STAT.LOG KRY.LOG
same_log
same_output

begin "kry /I through a pipe, a plaintext named in UTF-8: the same files"
kry_folders
mv "$w/A.TXT" "$w/Ünïcødé.txt" && mv "$l/A.TXT" "$l/Ünïcødé.txt"
both "$(answers 'k\ne\nÜnïcødé.txt\nB.KRY\n1300\n2\n')" kry /I
expect_codes 0
gone Ünïcødé.txt
same_files B.KRY STAT.LOG KRY.LOG KRY.KEY
same_log
same_output

# ---- the digit tools, each on what the one before wrote -----------------------------
begin "zema 1 97: DIGITS.RF and screen as on Linux"
both /dev/null zema 1 97
expect_codes 0
same_files DIGITS.RF
same_output

again "zema-s fed through a pipe, CP437_OUTPUT=1: DIGITS.RFR, FRACTION.RFR, ADDRESS.DGT"
CP437_OUTPUT=1 both "$(answers '1\n7\nn\n0\n4\nn\n')" zema-s
expect_codes 0
same_files DIGITS.RF DIGITS.RFR FRACTION.RFR ADDRESS.DGT
same_output

again "adngram with ten maxima through a pipe: ADN-GRAM.RF"
both "$(answers '3\n5\n2\n0\n9\n4\n1\n7\n12\n6\n')" adngram
expect_codes 0
same_files DIGITS.RF DIGITS.RFR FRACTION.RFR ADDRESS.DGT ADN-GRAM.RF
same_output

begin "vantor, key 2 through a pipe, key file named with a backslash: KRY_KEY.ASC appended"
for d in "$w" "$l"; do
    mkdir "$d/keys"
    cp "$scratch/KRY.KEY" "$d/keys/"
    printf 'an earlier extract\r\n' >"$d/KRY_KEY.ASC"
    chmod 600 "$d/KRY_KEY.ASC"
done
win "$(answers '2\n')" vantor 'keys\KRY.KEY'
lin "$scratch/answers" vantor keys/KRY.KEY
expect_codes 0
same_files KRY_KEY.ASC
same_output

# ---- kry.exe's refusals with Windows names --------------------------------------------
# Every file under a folder, with its checksum.
listing() { (cd "$1" && find . -type f -exec sha256sum {} + | sort); }
# A cipher text A.KRY in $w whose name field holds $1: the Linux cipher text of the
# plaintext, which would decipher, so that only the name can stop it.
mkdir "$scratch/valid"
cp "$scratch/KRY.KEY" "$scratch/valid/"
cp "$scratch/PLAIN" "$scratch/valid/A.TXT"
(cd "$scratch/valid" && KRY_STAT=off "$lin_bin/kry" /E /K1 /OTP1300 A.TXT >/dev/null 2>&1)
cipher() {
    { printf '%s' "$1"; head -c $((81 - ${#1})) /dev/zero; tail -c +82 "$scratch/valid/A.KRY"; } >"$w/A.KRY"
}

for stored in "..\\$stray" "C:$stray" "sub\\$stray" "/$stray" "\\$stray"; do
    begin "kry.exe /D refuses the stored name ${stored/$stray/x} (28), writes nothing"
    cp "$scratch/KRY.KEY" "$w/"
    mkdir "$w/sub"
    cipher "$stored"
    before=$(listing "$w")
    win /dev/null kry /D /K1 /OTP1300 A.KRY
    [ "$wcode" = 28 ] || fail "exit code $wcode, expected 28: $(tail -n 6 "$w.out")"
    grep -aqF -- "$stored" "$w.out" || fail "the message does not show the name: $(tail -n 6 "$w.out")"
    [ "$(listing "$w")" = "$before" ] || fail "files changed: $(ls -AR "$w" | tr '\n' ' ')"
    if [ -e "$w/../$stray" ] || [ -e "/$stray" ]; then fail "$stray was written outside the folder"; fi
    [ -z "$(find "$WINEPREFIX/drive_c" -name "$stray" 2>/dev/null)" ] || fail "drive C: got $stray"
done

begin "kry.exe /E without /Y leaves an output named with its drive as it was (34)"
kry_folders
printf 'keep me\r\n' >"$w/B.TXT"
before=$(listing "$w")
win /dev/null kry /E /K1 /OTP1300 A.TXT "$(windows_path "$w")\\B.TXT"
[ "$wcode" = 34 ] || fail "exit code $wcode, expected 34: $(tail -n 6 "$w.out")"
[ "$(listing "$w")" = "$before" ] || fail "files changed: $(ls -A "$w" | tr '\n' ' ')"

begin "kry.exe /E on a path with its drive: the name field holds the file's own name"
kry_folders
win /dev/null kry /E /K1 /OTP1300 "$(windows_path "$w")\\A.TXT"
[ "$wcode" = 0 ] || fail "exit code $wcode, expected 0: $(tail -n 6 "$w.out")"
[ "$(head -c 81 "$w/A.KRY" | tr -d '\0')" = A.TXT ] || fail "the name field holds more than A.TXT"

begin "kry.exe /E on a read-only plaintext: kept whole, cipher text complete (36)"
kry_folders
# Wine shows a file that nobody may write as read-only, as attrib +r makes it.
chmod a-w "$w/A.TXT"
win /dev/null kry /E /K1 /OTP1300 A.TXT
[ "$wcode" = 36 ] || fail "exit code $wcode, expected 36: $(tail -n 6 "$w.out")"
cmp -s "$w/A.TXT" "$scratch/PLAIN" || fail "the read-only plaintext was changed"
[ "$(stat -c %s "$w/A.KRY" 2>/dev/null)" = $((81 + 2 * 1500)) ] || fail "the cipher text is not complete"
grep -aq 'Completed:' "$w/KRY.LOG" 2>/dev/null || fail "the run is not in KRY.LOG"

# ---- secrets: for the user alone, and nobody else's taken ---------------------------
begin "kry.exe and vantor.exe make KRY.LOG, STAT.LOG, KRY_KEY.ASC and a plaintext nobody else may read"
kry_folders
win /dev/null kry /E /K1 /OTP1300 A.TXT
[ "$wcode" = 0 ] || fail "kry /E exited with $wcode: $(tail -n 6 "$w.out")"
win /dev/null kry /D /K1 /OTP1300 A.KRY
[ "$wcode" = 0 ] || fail "kry /D exited with $wcode: $(tail -n 6 "$w.out")"
printf '1\n' >"$scratch/one"
win "$scratch/one" vantor KRY.KEY
[ "$wcode" = 0 ] || fail "vantor exited with $wcode: $(tail -n 6 "$w.out")"
# Wine shows a file's access list to Linux as its mode: others get nothing.
for f in KRY.LOG STAT.LOG KRY_KEY.ASC A.TXT; do
    mode=$(stat -c %a "$w/$f" 2>/dev/null) || { fail "$f is missing"; continue; }
    [ $((8#$mode & 8#007)) = 0 ] || fail "others may read $f (mode $mode)"
done

# Another account is another Linux user here, made by root.
kinds=("readable by others|chmod 644 KRY.KEY")
[ "$(id -u)" = 0 ] && kinds+=("another account's|chown nobody KRY.KEY")
for kind in "${kinds[@]}"; do
    begin "kry.exe and vantor.exe use no key file that is ${kind%%|*} (53, 7)"
    kry_folders
    (cd "$w" && eval "${kind#*|}")
    before=$(listing "$w")
    win /dev/null kry /E /K1 /OTP1300 A.TXT
    [ "$wcode" = 53 ] || fail "kry exit code $wcode, expected 53: $(tail -n 6 "$w.out")"
    win "$scratch/one" vantor KRY.KEY
    [ "$wcode" = 7 ] || fail "vantor exit code $wcode, expected 7: $(tail -n 6 "$w.out")"
    [ "$(listing "$w")" = "$before" ] || fail "files changed: $(ls -A "$w" | tr '\n' ' ')"
done

if [ "$(id -u)" = 0 ]; then
begin "kry.exe obeys no run record of another account, and cuts STAT.LOG back by none"
kry_folders
printf 'earlier\r\n' >"$w/STAT.LOG"
chmod 600 "$w/STAT.LOG"
printf '0\n' >"$w/STAT.LOG.run"
chown nobody "$w/STAT.LOG.run"
win /dev/null kry /E /K1 /OTP1300 A.TXT
[ "$wcode" = 0 ] || fail "exit code $wcode, expected 0: $(tail -n 6 "$w.out")"
[ "$(head -c 7 "$w/STAT.LOG")" = earlier ] || fail "STAT.LOG was cut back"

begin "kry.exe writes nothing into another account's KRY.LOG (41)"
kry_folders
printf 'theirs\r\n' >"$w/KRY.LOG"
chown nobody "$w/KRY.LOG"
chmod 600 "$w/KRY.LOG"
before=$(listing "$w")
win /dev/null kry /E /K1 /OTP1300 A.TXT
[ "$wcode" = 41 ] || fail "exit code $wcode, expected 41: $(tail -n 6 "$w.out")"
[ "$(listing "$w")" = "$before" ] || fail "files changed: $(ls -A "$w" | tr '\n' ' ')"
fi

end_case
[ "$failed" = 0 ] || { echo "wine_test: $failed case(s) failed"; exit 1; }
echo "wine_test: all cases passed"

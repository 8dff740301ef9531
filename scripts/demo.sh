#!/usr/bin/env bash
# The suite at work, from a fresh clone: installs what is missing, builds (the same
# build as the first pass of scripts/test.sh, so the two share it), then in a scratch
# folder makes a key with forgel, enciphers a sample file with kry, deciphers it again
# and checks that it came back byte for byte. Nothing outside the scratch folder is
# touched, and the scratch folder goes at the end, whatever the outcome, unless
# KEEP_DEMO=1 or --keep asks to keep it. Exit 0 only when the round trip is confirmed.
set -euo pipefail
keep=${KEEP_DEMO:-0}
case "${1:-}" in
    --keep) keep=1 ;;
    "") ;;
    *) echo "usage: scripts/demo.sh [--keep]   (or KEEP_DEMO=1: keep the scratch folder)" >&2
       exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" -DSUITE_WERROR=ON
bin=$root/build/bin
# Tones and pauses take no time; kry prints plain lines through the pipe below.
export NO_WAITS=1

work=$(mktemp -d "${TMPDIR:-/tmp}/kry-demo.XXXXXX")
# On every way out: removes the scratch folder unless asked to keep it, and says so
# as the demo's last line.
leave() {
    if [ "$keep" = 1 ]; then
        echo "Scratch folder kept: $work"
    else
        cd /
        rm -rf "$work"
        echo "Scratch folder $work removed (KEEP_DEMO=1 or --keep keeps it)."
    fi
}
trap leave EXIT
cd "$work"
step() { printf '\n=== %s\n' "$*"; }
# The logs are code page 437 text with CR LF line ends.
show_text() { iconv -f CP437 -t UTF-8 "$1" | tr -d '\r'; }

step "forgel: a new key, drawn from the system's random source, in KRY.KEY"
"$bin/forgel"
ls -l KRY.KEY

step "A sample file: REPORT.TXT"
for i in $(seq 1 500); do
    printf 'Line %03d of the quarterly report: %4d units sold in region %2d, %s.\n' \
        "$i" $((i * 37 % 1000)) $((i % 12 + 1)) "figures checked twice"
done >REPORT.TXT
cp REPORT.TXT ORIGINAL.TXT
ls -l REPORT.TXT
head -n 3 REPORT.TXT

step "kry /E /K1 /OTP1300 REPORT.TXT"
"$bin/kry" /E /K1 /OTP1300 REPORT.TXT </dev/null | cat

step "What was written"
plain=$(stat -c %s ORIGINAL.TXT)
echo "REPORT.KRY: $(stat -c %s REPORT.KRY) bytes (an 81-byte name field and 2 bytes for each of the $plain plaintext bytes)"
echo "  its first cipher values: $(od -A n -t u2 -j 81 -N 20 -v REPORT.KRY | xargs)"
[ -e REPORT.TXT ] || echo "REPORT.TXT: overwritten ten times and removed"
[ -e STAT.LOG ] || echo "STAT.LOG: none (KRY_STAT=on asks for the trace, which holds the plaintext)"
if [ -s KRY.LOG ]; then
    echo "KRY.LOG:"
    show_text KRY.LOG
fi

step "kry /D /K1 /OTP1300 REPORT.KRY"
"$bin/kry" /D /K1 /OTP1300 REPORT.KRY </dev/null | cat

step "Check"
if cmp REPORT.TXT ORIGINAL.TXT; then
    echo "Round trip confirmed: REPORT.TXT came back byte for byte."
else
    echo "REPORT.TXT differs from the original." >&2
    exit 1
fi

#!/usr/bin/env bash
# Writes the seed corpus of decipher_fuzz into decipher_corpus/: cipher texts that kry
# made (with keys of write_key and the golden key), and a few it must refuse, each as
# the target reads its input: N - 1300 (two bytes, little-endian), the loop choice, the
# key (240 bytes), the cipher values.
#   tests/fuzz/make_corpus.sh [KRY [WRITE_KEY]]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
kry=${1:-$root/build/bin/kry}
write_key=${2:-$root/build/tests/e2e/write_key}
out=$here/decipher_corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

byte() { printf "\\$(printf %o "$1")"; }
# header N LOOPS KEYFILE: the input's first 243 bytes.
header() { byte $((($1 - 1300) & 255)); byte $((($1 - 1300) >> 8)); byte "$2"; head -c 240 "$3"; }
# encipher KEYFILE N TEXT: the cipher values of TEXT, as kry writes them.
encipher() {
    rm -rf "$work/run" && mkdir "$work/run"
    cp "$1" "$work/run/KRY.KEY"
    printf '%s' "$3" >"$work/run/A.TXT"
    (cd "$work/run" && NO_WAITS=1 KRY_STAT=off "$kry" /E /K1 /OTP"$2" A.TXT </dev/null >/dev/null)
    tail -c +82 "$work/run/A.KRY"
}

golden=$root/kry/engine/testdata
"$write_key" "$work/ordinary.key" 11 1
"$write_key" "$work/wild.key" 12 1 0.select_digit=12 3.IF_divisor=4294967000 \
    5.Real_divisor=429496731 7.select_digit=0

{ header 1300 0 "$golden/golden.key"; tail -c +82 "$golden/GOLDEN.KRY"; } >"$out/golden-1300"
{ header 1400 0 "$golden/golden.key"; tail -c +82 "$golden/GOLDEN.KRY"; } >"$out/golden-wrong-pad-size"
text='The quick brown fox jumps over the lazy dog.'
{ header 1301 1 "$work/ordinary.key"; encipher "$work/ordinary.key" 1301 "$text"; } >"$out/ordinary-1301-avx2"
{ header 20000 2 "$work/ordinary.key"; encipher "$work/ordinary.key" 20000 "fraction"; } >"$out/ordinary-20000-portable"
{ header 7500 0 "$work/wild.key"; encipher "$work/wild.key" 7500 "wild keys, wild digits"; } >"$out/wild-7500"
# The high byte of value 20 set to 255: damaged in the middle.
at=$((243 + 2 * 20 + 1))
{ head -c "$at" "$out/ordinary-1301-avx2"; byte 255; tail -c +$((at + 2)) "$out/ordinary-1301-avx2"; } \
    >"$out/ordinary-1301-damaged"
ls -l "$out"

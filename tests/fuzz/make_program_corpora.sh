#!/usr/bin/env bash
# Writes the seed corpora of zema_s_fuzz, adngram_fuzz and vantor_fuzz into
# <target>_corpus/, each input as its target reads it (see the comment at the top of
# each target). Written by hand: the worked examples of the tests, the edges (wrapping
# divisors, M.A.D. values outside 1 to 32767, files shorter than a key) and a few plain
# cases. decipher_fuzz's corpus comes from make_corpus.sh.
#   tests/fuzz/make_program_corpora.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# le BYTES VALUE: VALUE as BYTES little-endian bytes (VALUE below 2^63).
le() {
    local i
    for ((i = 0; i < $1; i++)); do printf "\\$(printf %o $((($2 >> (8 * i)) & 255)))"; done
}

# ---- zema_s_fuzz: numerator, denominator, feed choice, feed ------------------------
out=$here/zema_s_corpus
rm -rf "$out" && mkdir "$out"
# zema NAME NUMERATOR DENOMINATOR CHOICE FEED (FEED through printf %b)
zema() { { le 4 "$2"; le 4 "$3"; le 1 "$4"; printf '%b' "$5"; } >"$out/$1"; }
zema worked-1-7 1 7 0 '142857142857'
zema zero-feed-22-7 22 7 0 '000000000000'
zema line-ends-1-7 1 7 0 '14\r\n28\n57\xff'
zema wraps-to-0 1 4294967295 0 '1000'
zema wraps-to-3 1 4294967294 0 '5000'
zema large-remainder 4000000000 429496731 0 '9999999999\x00\xff'
zema long-feed-355-113 355 113 255 '31415926535897932384626433832795028841971\r\n'

# ---- adngram_fuzz: ten M.A.D. values, piece size (0: count_file), the digit file ----
out=$here/adngram_corpus
rm -rf "$out" && mkdir "$out"
# adngram NAME "MAD0 ... MAD9" PIECE FILE (FILE through printf %b)
adngram() {
    local m
    { for m in $2; do le 2 $((m & 65535)); done; le 1 "$3"; printf '%b' "$4"; } >"$out/$1"
}
adngram period-of-7 "10 10 10 10 10 10 10 10 10 10" 0 '142857142857142857142857\r\n'
adngram limits-below-1 "0 -1 -32768 1 2 3 32767 5 6 7" 0 '0011223344556677889900'
adngram pieces-of-3 "20 20 20 20 20 20 20 20 20 20" 3 '3141592653589793238462643383279502884197'
adngram non-digits "4 4 4 4 4 4 4 4 4 4" 1 '1a1\x001\n1/1:1\xff1 1'
adngram one-digit-runs "1 2 3 4 5 6 7 8 9 10" 7 '7777777777777777777777777777777777770'
adngram empty "5 5 5 5 5 5 5 5 5 5" 0 ''

# ---- vantor_fuzz: key choice, time, a file length, the key file ---------------------
out=$here/vantor_corpus
rm -rf "$out" && mkdir "$out"
# record REAL_DIVISOR REAL_NUMERATOR IF_DIVISOR IF_NUMERATOR SABV SELECT_DIGIT: 24 bytes.
record() { le 4 3735928559; le 4 "$1"; le 4 "$2"; le 4 "$3"; le 4 "$4"; le 1 "$5"; le 1 "$6"; le 2 61166; }
# The key that the end-to-end tests extract: every width from 1 to 10 digits.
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
uniform_key() { local i; for i in 0 1 2 3 4 5 6 7 8 9; do record "$1" "$1" "$1" "$1" $(($1 % 256)) $(($1 % 10)); done; }
# header CHOICE SECONDS LENGTH
header() { le 2 "$1"; le 5 "$2"; le 8 "$3"; }
# 1996-03-15 14:02:34 UTC, a PM hour.
{ header 1 826898554 480; uniform_key 111; golden_key; uniform_key 333; printf '0123456789'; } \
    >"$out/three-keys-second"
# 2024-01-01 12:30:00 UTC: 12 stays AM.
{ header 0 1704112200 240; golden_key; } >"$out/one-key-noon"
# 9999-12-31 23:59:59 UTC, the last four-digit year; a length past 32767 keys.
{ header 7 253402300799 $((32768 * 240)); uniform_key 4294967295; } >"$out/largest-numbers"
# The epoch; a length past 32 bits; a file shorter than a key.
{ header 0 0 $(((1 << 40) + 17)); head -c 239 /dev/zero; } >"$out/short-file"
ls -l "$here"/zema_s_corpus "$here"/adngram_corpus "$here"/vantor_corpus

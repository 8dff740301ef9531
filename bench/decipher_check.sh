#!/usr/bin/env bash
# How often a damaged cipher value passes kry's decipher check. For each pad size it
# makes KEYS keys with forgel and enciphers one random plaintext of SIZE bytes with
# each; every trial takes a fresh copy of one of the cipher texts, changes the low
# byte of one value chosen at random (to another random byte, or flips its lowest
# bit) and deciphers it. A trial passes when /D exits with 0: a wrong byte came out
# unseen. BIN=folder picks the build (build/bin); TRIALS (50), SIZE (300), KEYS (5)
# and PADS ("1300 7500 20000") may be set in the environment.
set -eu
bin=$(cd "${BIN:-build/bin}" && pwd)
trials=${TRIALS:-50}
size=${SIZE:-300}
keys=${KEYS:-5}
pads=${PADS:-1300 7500 20000}
work=$(mktemp -d "${TMPDIR:-/tmp}/decipher_check.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
export NO_WAITS=1
for _ in $(seq "$keys"); do "$bin/forgel" </dev/null >/dev/null; done

# change FILE OFFSET HOW: writes a changed byte at OFFSET of FILE.
change() {
    local old new
    old=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
    if [ "$3" = bit ]; then
        new=$((old ^ 1))
    else
        new=$(((old + 1 + RANDOM % 255) % 256))
    fi
    printf "$(printf '\\%03o' "$new")" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

printf '%-6s %-22s %-22s\n' N "low byte changed" "low bit flipped"
for n in $pads; do
    rm -f C*.KRY
    for k in $(seq "$keys"); do
        head -c "$size" /dev/urandom >"P$k.TXT"
        "$bin/kry" /E /K"$k" /OTP"$n" "P$k.TXT" "C$k.KRY" </dev/null >/dev/null 2>&1
    done
    line="$n"
    for how in byte bit; do
        passed=0
        for t in $(seq "$trials"); do
            k=$((t % keys + 1))
            cp "C$k.KRY" T.KRY
            change T.KRY $((81 + 2 * (RANDOM % size))) "$how"
            rm -f OUT
            if "$bin/kry" /D /K"$k" /OTP"$n" T.KRY OUT </dev/null >/dev/null 2>&1; then
                passed=$((passed + 1))
            fi
        done
        line=$(printf '%-6s %-22s' "$line" "$passed of $trials")
    done
    echo "$line"
done

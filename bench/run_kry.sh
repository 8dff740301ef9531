#!/usr/bin/env bash
# Times the real kry binary: enciphering and then deciphering a file of 1 MiB, in a
# scratch folder with a generated key file KRY.KEY.
#
#   bench/run_kry.sh              N = 1300
#   bench/run_kry.sh 1300 4000    one pair of runs per one-time-pad size
#
# KRY=path picks the binary (default build/bin/kry, else build/kry/front/kry),
# SIZE=bytes the file size, RUNS=n the runs per measurement under hyperfine (default 3).
# Uses hyperfine when installed, else /usr/bin/time. N = 20000 takes minutes per run.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
kry=${KRY:-}
if [ -z "$kry" ]; then
    for candidate in "$root/build/bin/kry" "$root/build/kry/front/kry"; do
        if [ -x "$candidate" ]; then kry=$candidate; break; fi
    done
fi
[ -n "$kry" ] && [ -x "$kry" ] || { echo "run_kry.sh: no kry binary; build it or set KRY" >&2; exit 1; }
kry=$(cd "$(dirname "$kry")" && pwd)/$(basename "$kry")
size=${SIZE:-1048576}
runs=${RUNS:-3}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

"$root/bench/fixed_key.sh" >KRY.KEY
chmod 600 KRY.KEY   # kry uses no key file others may read
perl -e 'srand(20000); print pack("C*", map { int(rand(256)) } 1..$ARGV[0])' "$size" >BENCH.ORG

# No tone waits; the run's own work only. The trace is written, as when the figures
# were taken, unless the environment says otherwise.
export NO_WAITS=1
export KRY_STAT=${KRY_STAT:-on}

for n in "${@:-1300}"; do
    echo "== kry, $size bytes, N = $n"
    # Enciphering consumes the plaintext and appends to STAT.LOG (gigabytes per MiB):
    # each run starts from a fresh copy and an empty log.
    prepare_e="cp BENCH.ORG BENCH.DAT && rm -f BENCH.KRY STAT.LOG"
    encipher="$kry /E /K1 /OTP$n BENCH.DAT"
    decipher="$kry /D /K1 /OTP$n BENCH.KRY"
    if command -v hyperfine >/dev/null; then
        hyperfine --runs "$runs" --prepare "$prepare_e" "$encipher </dev/null >/dev/null"
        eval "$prepare_e" && $encipher </dev/null >/dev/null && cp BENCH.KRY BENCH.SAVED
        hyperfine --runs "$runs" --prepare "cp BENCH.SAVED BENCH.KRY && rm -f BENCH.DAT" \
            "$decipher </dev/null >/dev/null"
    else
        eval "$prepare_e"
        echo "-- encipher"
        /usr/bin/time -f "%e s elapsed, %U s user, %S s system, %M KiB peak" \
            $encipher </dev/null >/dev/null
        echo "-- decipher"
        /usr/bin/time -f "%e s elapsed, %U s user, %S s system, %M KiB peak" \
            $decipher </dev/null >/dev/null
    fi
    cmp -s BENCH.DAT BENCH.ORG || { echo "run_kry.sh: deciphered file differs" >&2; exit 1; }
done

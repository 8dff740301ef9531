#!/usr/bin/env bash
# The whole kry program against itself built on the plain port (kry_plain), run by run
# in turn on the same files, so that both meet the same state of the machine:
#
#   bench/side_by_side.sh SIZE N [SIZE N ...]     e.g. 20480 20000 65536 20000 61440 1300
#
# For each pair: RUNS (default 3) runs of /E and of /D by each program, alternating;
# prints the median wall times and plain / fast. STAT.LOG is written (KRY_STAT=on, as
# the figures in docs/performance.md were taken); KRY_STAT=off in the environment leaves
# it out for both. BIN=folder picks the build
# (default build/bin). The key is fixed (ordinary fractions, as run_kry.sh makes it);
# KRY_CLEAR=allow, so that a long file is not stopped at a byte the key cannot hide.
# BEFORE=path adds a third program in the same turns, an earlier kry build, with its
# median and its own ratio to the plain port.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${BIN:-$root/build/bin}" && pwd)
runs=${RUNS:-3}
export KRY_STAT=${KRY_STAT:-on}
for program in kry kry_plain; do
    [ -x "$bin/$program" ] || { echo "side_by_side.sh: no $bin/$program; build first" >&2; exit 1; }
done
programs="kry kry_plain"
if [ -n "${BEFORE:-}" ]; then
    [ -x "$BEFORE" ] || { echo "side_by_side.sh: no $BEFORE" >&2; exit 1; }
    before=$(cd "$(dirname "$BEFORE")" && pwd)/$(basename "$BEFORE")
    programs="$programs kry_before"
fi
[ $# -ge 2 ] && [ $(($# % 2)) = 0 ] || { echo "usage: $0 SIZE N [SIZE N ...]" >&2; exit 2; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
"$root/bench/fixed_key.sh" >KRY.KEY
chmod 600 KRY.KEY   # kry uses no key file others may read
export NO_WAITS=1 KRY_CLEAR=allow

# ms COMMAND...: the wall time of one run in milliseconds; the run must succeed. The
# files of the runs before are written out first, untimed: an enciphering run's
# STAT.LOG runs to tens of megabytes, whose writing back would fall into the next run.
ms() {
    local start end
    sync
    start=$(date +%s%N)
    "$@" </dev/null >/dev/null || { echo "side_by_side.sh: $* failed" >&2; exit 1; }
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
}
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

if [ -n "${BEFORE:-}" ]; then
    printf '%-22s %10s %10s %8s %10s %8s\n' "run" "kry ms" "plain ms" "ratio" "before ms" "ratio"
else
    printf '%-22s %10s %10s %8s\n' "run" "kry ms" "plain ms" "ratio"
fi
while [ $# -gt 0 ]; do
    size=$1 n=$2
    shift 2
    perl -e 'srand(20000); print pack("C*", map { int(rand(256)) } 1..$ARGV[0])' "$size" >ORG
    kry_E="" kry_D="" kry_plain_E="" kry_plain_D="" kry_before_E="" kry_before_D=""
    for _ in $(seq "$runs"); do
        for program in $programs; do
            cp ORG A.TXT && rm -f A.KRY STAT.LOG STAT.LOG.run
            e_var=${program}_E d_var=${program}_D
            path=$bin/$program
            [ "$program" = kry_before ] && path=$before
            printf -v "$e_var" '%s %s' "${!e_var}" "$(ms "$path" /E /K1 /OTP"$n" A.TXT)"
            printf -v "$d_var" '%s %s' "${!d_var}" "$(ms "$path" /D /K1 /OTP"$n" A.KRY)"
            cmp -s A.TXT ORG || { echo "side_by_side.sh: $program did not give the file back" >&2; exit 1; }
        done
    done
    for d in E D; do
        fast_var=kry_$d plain_var=kry_plain_$d
        fast=$(median <<<"${!fast_var}")
        plain=$(median <<<"${!plain_var}")
        line=$(printf '%-22s %10s %10s %7.1fx' "/$d $size B N=$n" "$fast" "$plain" \
            "$(echo "$plain / $fast" | bc -l)")
        if [ -n "${BEFORE:-}" ]; then
            before_var=kry_before_$d
            earlier=$(median <<<"${!before_var}")
            line+=$(printf ' %10s %7.1fx' "$earlier" "$(echo "$plain / $earlier" | bc -l)")
        fi
        echo "$line"
    done
done
rm -f STAT.LOG

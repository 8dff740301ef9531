#!/usr/bin/env bash
# kry on a machine that is not its own: the whole program, and itself built on the plain
# port (kry_plain), in four situations side by side, in turns within one run:
#
#   alone      the run by itself (both processors, if the machine has two)
#   one cpu    the run kept to processor 0 (taskset -c 0): kry's one-thread engine
#   busy       the run beside one busy process (a shell's `while :; do :; done`)
#   two        two runs at once on two files, against the same two runs in a row
#
#   bench/contention.sh [SIZE N]          default 65536 20000
#
# OP=E (default) times enciphering, OP=D deciphering (of a cipher text that kry wrote
# beforehand, untimed). RUNS (default 3) rounds; each round takes every situation in
# turn for every program, so all meet the same state of the machine; the script prints
# the medians. KRY_STAT is off unless set in the environment. BIN=folder picks the
# build (default build/bin); BEFORE=path adds an earlier kry build to the same turns;
# PLAIN=no leaves the plain port out (a quicker run, without its ratios).
# Needs taskset (util-linux).
#
# Read it by the ratios, which are taken within the run (bench/README.md, "Contention"):
#   busy / one cpu   kry beside a busy process against its one-thread run on a free
#                    processor (at most 1.15 is the mark);
#   two / in a row   two runs at once against the same two in a row (at most 1.15);
#   plain / kry      the plain port's time over kry's in the same situation.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${BIN:-$root/build/bin}" && pwd)
runs=${RUNS:-3}
op=${OP:-E}
size=${1:-65536}
n=${2:-20000}
[ "$op" = E ] || [ "$op" = D ] || { echo "contention.sh: OP is E or D" >&2; exit 2; }
for program in kry kry_plain; do
    [ -x "$bin/$program" ] || { echo "contention.sh: no $bin/$program; build first" >&2; exit 1; }
done
command -v taskset >/dev/null || { echo "contention.sh: needs taskset" >&2; exit 1; }
declare -A path=([kry]=$bin/kry [kry_plain]=$bin/kry_plain)
programs="kry"
if [ -n "${BEFORE:-}" ]; then
    [ -x "$BEFORE" ] || { echo "contention.sh: no $BEFORE" >&2; exit 1; }
    path[before]=$(cd "$(dirname "$BEFORE")" && pwd)/$(basename "$BEFORE")
    programs="$programs before"
fi
[ "${PLAIN:-yes}" = no ] || programs="$programs kry_plain"

scratch=$(mktemp -d)
busy_pid=""
stop_busy() {
    if [ -n "$busy_pid" ]; then
        kill "$busy_pid" 2>/dev/null || true
        wait "$busy_pid" 2>/dev/null || true
        busy_pid=""
    fi
}
trap 'stop_busy; rm -rf "$scratch"' EXIT
cd "$scratch"
export NO_WAITS=1 KRY_CLEAR=allow KRY_STAT=${KRY_STAT:-off}

# Two folders, each with the key and its own plaintext (and for OP=D its cipher text).
for f in 1 2; do
    mkdir "$f"
    "$root/bench/fixed_key.sh" >"$f/KRY.KEY"
    chmod 600 "$f/KRY.KEY"   # kry uses no key file others may read
    perl -e 'srand($ARGV[1]); print pack("C*", map { int(rand(256)) } 1..$ARGV[0])' \
        "$size" "$((20000 + f))" >"$f/ORG"
    if [ "$op" = D ]; then
        (cd "$f" && cp ORG A.TXT && "$bin/kry" /E /K1 /OTP"$n" A.TXT </dev/null >/dev/null &&
            mv A.KRY CIPHER)
    fi
done

# prepare F: the folder's input as the run wants it, nothing else.
prepare() {
    (cd "$1" && rm -f A.TXT A.KRY STAT.LOG KRY.LOG &&
        if [ "$op" = E ]; then cp ORG A.TXT; else cp CIPHER A.KRY; fi)
}
# check F: the run gave the right file back (enciphering: the cipher text deciphers).
check() {
    if [ "$op" = D ]; then
        cmp -s "$1/A.TXT" "$1/ORG" || { echo "contention.sh: wrong plaintext in $1" >&2; exit 1; }
    else
        [ -s "$1/A.KRY" ] || { echo "contention.sh: no cipher text in $1" >&2; exit 1; }
    fi
}
# run PROGRAM F [taskset...]: one run in folder F; must succeed.
run() {
    local program=$1 f=$2
    shift 2
    local file=A.TXT
    [ "$op" = D ] && file=A.KRY
    (cd "$f" && "$@" "${path[$program]}" /"$op" /K1 /OTP"$n" "$file" </dev/null >/dev/null) ||
        { echo "contention.sh: $program failed in $f" >&2; exit 1; }
}
now() { date +%s%N; }
ms_since() { echo $((($(now) - $1) / 1000000)); }
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

declare -A times
add() { times[$1]="${times[$1]:-} $2"; }

for round in $(seq "$runs"); do
    for program in $programs; do
        # alone
        prepare 1
        start=$(now); run "$program" 1; add "$program.alone" "$(ms_since "$start")"; check 1
        # one cpu
        prepare 1
        start=$(now); run "$program" 1 taskset -c 0; add "$program.one" "$(ms_since "$start")"
        check 1
        # busy: the loop runs a moment before the run starts, so that it is settled
        bash -c 'while :; do :; done' &
        busy_pid=$!
        sleep 0.2
        prepare 1
        start=$(now); run "$program" 1; add "$program.busy" "$(ms_since "$start")"; check 1
        stop_busy
        # two in a row, then two at once
        prepare 1; prepare 2
        start=$(now); run "$program" 1; run "$program" 2; add "$program.row" "$(ms_since "$start")"
        check 1; check 2
        prepare 1; prepare 2
        start=$(now)
        run "$program" 1 & first=$!
        run "$program" 2 & second=$!
        wait "$first" && wait "$second" || exit 1
        add "$program.two" "$(ms_since "$start")"
        check 1; check 2
    done
    echo "round $round of $runs done" >&2
done

echo "kry /$op, $size bytes, N = $n, KRY_STAT=$KRY_STAT: median wall ms of $runs rounds"
printf '%-10s %9s %9s %9s %9s %9s   %8s %8s %8s\n' program alone "one cpu" busy "2 at once" \
    "2 in row" "one/alone" busy/one two/row
declare -A med
for program in $programs; do
    for s in alone one busy two row; do med[$program.$s]=$(median <<<"${times[$program.$s]}"); done
    printf '%-10s %9s %9s %9s %9s %9s   %8.2f %8.2f %8.2f\n' "$program" \
        "${med[$program.alone]}" "${med[$program.one]}" "${med[$program.busy]}" \
        "${med[$program.two]}" "${med[$program.row]}" \
        "$(echo "${med[$program.one]} / ${med[$program.alone]}" | bc -l)" \
        "$(echo "${med[$program.busy]} / ${med[$program.one]}" | bc -l)" \
        "$(echo "${med[$program.two]} / ${med[$program.row]}" | bc -l)"
done
[ "${PLAIN:-yes}" = no ] && programs=""
[ -n "$programs" ] && echo "plain port / kry, situation by situation:"
for program in $programs; do
    [ "$program" = kry_plain ] && continue
    printf '%-10s' "$program"
    for s in alone one busy two row; do
        printf ' %9.1fx' "$(echo "${med[kry_plain.$s]} / ${med[$program.$s]}" | bc -l)"
    done
    echo
done
echo "(each round's times, ms:)"
for key in $(printf '%s\n' "${!times[@]}" | sort); do echo "  $key:${times[$key]}"; done

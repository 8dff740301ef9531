# Helpers for end-to-end tests that run the real programs in scratch folders.
# Each case: `begin NAME`, set up files in $dir, `run_in_dir STDIN PROGRAM ARGS...`,
# then checks; `finish` prints the totals and sets the exit status.

set -u
export NO_WAITS=1
unset CP437_OUTPUT
export TERM=dumb

scratch=$(mktemp -d "${TMPDIR:-/tmp}/e2e.XXXXXX") || exit 1
# The test's own shell alone removes the scratch folder: a subshell inherits this trap,
# and one that a case signals before it has exec'd its program would run it too.
trap '[ "$BASHPID" = "$$" ] && rm -rf "$scratch"' EXIT
passed=0
failed=0
case_name=""
case_ok=1
dir=""
out=""
code=0

begin() {
    end_case
    case_name=$1
    case_ok=1
    # A case never runs anywhere but in a folder of its own.
    dir=$(mktemp -d "$scratch/case.XXXXXX") || {
        echo "e2e: no folder for the case \"$case_name\" below $scratch" >&2
        exit 1
    }
}

end_case() {
    [ -n "$case_name" ] || return 0
    if [ "$case_ok" = 1 ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $case_name"
        echo "---- output was:"
        printf '%s\n' "$out" | head -n 40
        echo "----"
    fi
    case_name=""
}

finish() {
    end_case
    echo "$passed passed, $failed failed"
    [ "$failed" = 0 ]
}

fail() {
    case_ok=0
    echo "  $case_name: $*"
}

# run_in_dir STDIN_TEXT PROGRAM ARGS... : runs in $dir with the text on standard input.
run_in_dir() {
    local input=$1
    shift
    (cd "$dir" && printf '%s' "$input" | "$@") >"$scratch/out.bin" 2>&1
    code=$?
    out=$(cat "$scratch/out.bin")
}

expect_code() {
    [ "$code" = "$1" ] || fail "exit code $code, expected $1"
}

# expect_out TEXT: the output holds TEXT (fixed string, may span lines).
expect_out() {
    case "$out" in
        *"$1"*) ;;
        *) fail "output lacks: $(printf '%q' "$1")" ;;
    esac
}

expect_no_out() {
    case "$out" in
        *"$1"*) fail "output should not hold: $(printf '%q' "$1")" ;;
    esac
}

# expect_trailer FORM [SOURCE]: the output ends in the fatal-error trailer, tab or
# tab_blank, naming SOURCE (kry-stat unless given).
expect_trailer() {
    local re=$'\n\tfile = '"${2:-kry-stat}"$'\n\tline = [0-9]+\n\tdate = [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}\n\ttime = [0-9]{2}:[0-9]{2}:[0-9]{2}$'
    [[ "$out" =~ $re ]] || fail "output does not end in the trailer"
    local end
    end=$(tail -c 3 "$scratch/out.bin" | od -An -c | tr -d ' ')
    case "$1" in
        tab) [[ "$end" =~ [0-9]\\n$ ]] || fail "trailer should end in one line end" ;;
        tab_blank) [ "$end" = '\n\n' ] || [[ "$end" =~ \\n\\n$ ]] || fail "trailer should end in a blank line" ;;
    esac
}

expect_file() {
    [ -f "$dir/$1" ] || fail "missing file $1"
}

expect_no_file() {
    [ ! -e "$dir/$1" ] || fail "file $1 should not exist"
}

# expect_same FILE1 FILE2: byte for byte.
expect_same() {
    cmp -s "$1" "$2" || fail "$1 and $2 differ"
}

# The bytes process $1 has written so far into its files that have no name yet (the trace
# set aside, the output): the largest of them.
unnamed_bytes() {
    local f n max=0
    for f in /proc/"$1"/fd/*; do
        case $(readlink "$f" 2>/dev/null) in
            *' (deleted)')
                n=$(stat -Lc %s "$f" 2>/dev/null || echo 0)
                [ "$n" -gt "$max" ] && max=$n
                ;;
        esac
    done
    echo "$max"
}

# expect_files N: the case folder holds exactly N entries (no temporaries left).
expect_files() {
    local n
    n=$(find "$dir" -mindepth 1 -maxdepth 1 | wc -l)
    [ "$n" = "$1" ] || fail "folder holds $n entries, expected $1: $(ls -A "$dir" | tr '\n' ' ')"
}

# expect_row N TEXT: row N of the terminal of tmux_lib.sh reads TEXT (trailing blanks
# left out). The terminal may still be taking in the last output when the program has
# ended, so it waits a moment for what it expects.
expect_row() {
    tmux_wait_row "$1" "$2" 3 2>/dev/null || fail "row $1 reads [$(tmux_row "$1")], expected [$2]"
}

# Runs a program inside a detached tmux terminal of a fixed size, types at it and reads
# its screen. Source it from a bash script:
#
#   tmux_start COLS ROWS CMD [ARG...]  run CMD (no shell) in a fresh COLSxROWS terminal
#   tmux_wait_for TEXT [SECONDS]       wait until TEXT is somewhere on the screen (it may
#                                      end in blanks, as after a prompt)
#   tmux_wait_row ROW TEXT [SECONDS]   wait until row ROW (from 0) reads exactly TEXT
#   tmux_wait_screen TEXT [SECONDS]    wait until the screen reads exactly TEXT (rows
#                                      joined by newlines, trailing blank rows left out)
#   tmux_wait_exit [SECONDS]           wait until CMD has ended; prints its exit status
#   tmux_type TEXT                     type TEXT literally
#   tmux_send KEY...                   press keys by tmux name: Enter, BSpace, Up, C-c, F1
#   tmux_capture [-e]                  print the screen, one line a row (-e: with colours)
#   tmux_screen                        print the screen as tmux_wait_screen compares it
#   tmux_row ROW                       print row ROW (from 0), trailing blanks removed
#   tmux_query FORMAT                  print a tmux format for the pane: '#{cursor_y}'
#   tmux_resize COLS ROWS              change the terminal's size
#   tmux_tty_restored                  true when CMD left the terminal modes as it found them
#   tmux_stop                          end the terminal and remove its directory (done
#                                      by tmux_start, and on exit)
#
# SECONDS defaults to 10. The waits print the screen to standard error when they time
# out. The terminal keeps its last screen after CMD ends, so it can still be read; a
# Ctrl-C sent to CMD does not end it. Every run has its own tmux server in a private
# directory, so a tmux that the user runs is never touched, and nothing of it outlives
# the script: tmux_stop runs on exit before the script's own EXIT trap, and a script
# killed outright (a test timeout) is noticed by the terminal, which then ends itself.

TMUX_LIB_DIR=
TMUX_LIB_TIMEOUT=10

_tmux() {
    env -u TMUX TMUX_TMPDIR="$TMUX_LIB_DIR" tmux -u -f /dev/null -L tmux_lib "$@" </dev/null
}

# Polls "$@" every 50 ms for up to $1 seconds; gives up at once when tmux has gone.
_tmux_poll() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        if ((SECONDS >= deadline)) || ! _tmux has-session -t main 2>/dev/null; then
            return 1
        fi
        sleep 0.05
    done
}

_tmux_timed_out() {
    {
        echo "tmux_lib: timed out waiting for $1; the screen is:"
        tmux_capture | sed 's/^/  |/'
    } >&2
    return 1
}

tmux_start() {
    local cols=$1 rows=$2
    shift 2
    if ! command -v tmux >/dev/null; then
        echo "tmux_lib: tmux is not installed" >&2
        return 1
    fi
    tmux_stop
    _tmux_stop_on_exit
    TMUX_LIB_DIR=$(mktemp -d "${TMPDIR:-/tmp}/tmux_lib.XXXXXX") || return 1

    # The wrapper records the terminal modes around the command and its exit status,
    # then holds the terminal open. Its INT trap lets it outlive a Ctrl-C, while the
    # command still gets the default action. Its watcher removes the directory and
    # ends the server (its parent) once the script that started it is gone, however it
    # went; a tmux_stop before then ends the watcher with the terminal.
    cat >"$TMUX_LIB_DIR/run.sh" <<'SCRIPT'
dir=$1 owner=$2
shift 2
(
    while kill -0 "$owner" 2>/dev/null; do sleep 1; done
    rm -rf "$dir"
    kill "$PPID"
) </dev/null >/dev/null 2>&1 &
trap : INT
stty -g >"$dir/stty.before"
"$@"
status=$?
stty -g >"$dir/stty.after"
echo "$status" >"$dir/exit.tmp" && mv "$dir/exit.tmp" "$dir/exit"
exec sleep 86400
SCRIPT
    # A first session holds the server while the status line is turned off, so the
    # command starts in a terminal of exactly COLSxROWS. (Setting window-size or
    # default-size globally before a client has attached crashes tmux 3.3.)
    _tmux new-session -d -s hold -x "$cols" -y "$rows" sleep 86400 \; \
        set-option -g status off \; \
        new-session -d -s main -x "$cols" -y "$rows" \
        /bin/sh "$TMUX_LIB_DIR/run.sh" "$TMUX_LIB_DIR" "$$" "$@" \; \
        set-option -t main default-size "${cols}x${rows}" \; \
        set-option -w -t main window-size manual \; \
        kill-session -t hold
}

tmux_capture() {
    _tmux capture-pane -p "$@" -t main 2>/dev/null
}

tmux_row() {
    _tmux capture-pane -p -t main -S "$1" -E "$1" 2>/dev/null
}

tmux_query() {
    _tmux display-message -p -t main "$1" 2>/dev/null
}

tmux_type() {
    _tmux send-keys -t main -l "$1"
}

tmux_send() {
    _tmux send-keys -t main "$@"
}

tmux_resize() {
    _tmux resize-window -t main -x "$1" -y "$2"
}

# Command substitution drops the trailing newlines, and so the trailing blank rows.
tmux_screen() {
    printf '%s\n' "$(tmux_capture)"
}

# -N keeps the blanks at the ends of the rows, so TEXT may end in a blank.
_tmux_screen_has() { [[ $(tmux_capture -N) == *"$1"* ]]; }
_tmux_row_is() { [[ $(tmux_row "$1") == "$2" ]]; }
_tmux_screen_is() { [[ $(tmux_capture) == "$1" ]]; }

tmux_wait_for() {
    _tmux_poll "${2:-$TMUX_LIB_TIMEOUT}" _tmux_screen_has "$1" ||
        _tmux_timed_out "\"$1\""
}

tmux_wait_row() {
    _tmux_poll "${3:-$TMUX_LIB_TIMEOUT}" _tmux_row_is "$1" "$2" ||
        _tmux_timed_out "row $1 to read \"$2\""
}

tmux_wait_screen() {
    _tmux_poll "${2:-$TMUX_LIB_TIMEOUT}" _tmux_screen_is "$1" || {
        diff <(echo "$1") <(tmux_screen) | sed 's/^/  /' >&2
        _tmux_timed_out "the screen above (< wanted, > shown)"
    }
}

tmux_wait_exit() {
    _tmux_poll "${1:-$TMUX_LIB_TIMEOUT}" test -e "$TMUX_LIB_DIR/exit" ||
        _tmux_timed_out "the command to end" || return 1
    cat "$TMUX_LIB_DIR/exit"
}

tmux_tty_restored() {
    [[ -e $TMUX_LIB_DIR/stty.after ]] &&
        cmp -s "$TMUX_LIB_DIR/stty.before" "$TMUX_LIB_DIR/stty.after"
}

# Puts tmux_stop in front of the script's EXIT trap, once: lib.sh has its own there.
_tmux_stop_on_exit() {
    local current words
    current=$(trap -p EXIT)
    [[ $current == *tmux_stop* ]] && return 0
    eval "words=($current)"
    trap "tmux_stop; ${words[2]:-}" EXIT
}

tmux_stop() {
    if [[ -n $TMUX_LIB_DIR ]]; then
        _tmux kill-server 2>/dev/null
        rm -rf "$TMUX_LIB_DIR"
        TMUX_LIB_DIR=
    fi
    return 0
}

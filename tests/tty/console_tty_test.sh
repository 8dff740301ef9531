#!/usr/bin/env bash
# The console inside a real terminal: where the text lands, the glyphs, line and key
# input, clipping to a small terminal and resizing, and the terminal as the program
# leaves it after a normal end, exit() and Ctrl-C.
# Usage: console_tty_test.sh PATH_TO_console_probe
set -u
probe=${1:?usage: console_tty_test.sh console_probe}
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh"

failures=0
check() {
    local what=$1
    shift
    if "$@"; then
        echo "ok   $what"
    else
        echo "FAIL $what"
        failures=$((failures + 1))
    fi
}

equals() {
    [[ $1 == "$2" ]] || {
        echo "  got [$1], want [$2]"
        return 1
    }
}

black_on_grey() { [[ $(tmux_capture -e) == *$'\e[30m\e[47m'* ]]; }

# The rows given, as tmux_wait_screen compares them.
rows() { printf '%s\n' "$@"; }

digits=$(printf '0123456789%.0s' 1 2 3 4 5 6 7 8)
blank_70=$(printf '%70s' '')
glyphs="Glyphs ►◄■═╔╗╚╝ end"

# The probe's screen while it waits for the name, in terminals of three sizes.
screen_80x25=$(rows "" "" "     Row 2 col 5" "" "$glyphs" "" "$digits" "after wrap" "" "Name:" \
    "" "" "${blank_70}ABCDEFGHIJ" "KLMN" "" "" "" "" "" "" "" "" "" "" "Bottom row")
screen_60x20=$(rows "" "" "     Row 2 col 5" "" "$glyphs" "" "${digits:0:60}" "after wrap" "" \
    "Name:" "" "" "" "KLMN")
screen_40x10=$(rows "" "" "     Row 2 col 5" "" "$glyphs" "" "${digits:0:40}" "after wrap" "" \
    "Name:")

echo "# text, glyphs and input in an 80x25 terminal"
tmux_start 80 25 "$probe" screen
check "text and glyphs stand where the model puts them" tmux_wait_screen "$screen_80x25"
check "cursor waits behind the prompt" equals "$(tmux_query '#{cursor_y} #{cursor_x}')" "9 6"

tmux_type "abc"
tmux_wait_row 9 "Name: abc"
tmux_send BSpace BSpace BSpace BSpace BSpace
check "backspace erases, never past the start of the line" tmux_wait_row 9 "Name:"
check "cursor back at the start of the line" \
    equals "$(tmux_query '#{cursor_y} #{cursor_x}')" "9 6"
tmux_type "abcdefghijkl"
tmux_wait_row 9 "Name: abcdefghijkl"
tmux_send BSpace
check "backspace erases the last character typed" tmux_wait_row 9 "Name: abcdefghijk"
tmux_send Enter
check "line keeps its first 10 characters" tmux_wait_row 10 "Got [abcdefghij] too long"

tmux_wait_for "Mode ->(_)"
check "key prompt leaves the cursor on the underscore" \
    equals "$(tmux_query '#{cursor_y} #{cursor_x}')" "15 8"
tmux_send Up
check "a cursor key reads as Escape" tmux_wait_row 16 "Key 1B"
check "echo replaces the underscore" tmux_wait_row 15 "Mode ->(←)"
tmux_wait_for "Press a key"
tmux_send F5
tmux_wait_for "Last key"
tmux_type "z"
# The program ends right after the key, so the row may already have moved up.
check "the rest of a function key's sequence is dropped" tmux_wait_for "Last key 7A"

check "program ends with status 0" equals "$(tmux_wait_exit)" 0
# The screen filled all 25 rows: it moves up by one, so that the shell's prompt gets a
# line of its own below it.
check "screen stays as the program left it, one row up" tmux_wait_row 23 "Bottom row"
check "last key shown" tmux_wait_row 21 "Last key 7A"
check "cursor is left on a line of its own below the screen" \
    equals "$(tmux_query '#{cursor_y} #{cursor_x}')" "24 0"
check "cursor shown and autowrap on after the end" \
    equals "$(tmux_query '#{cursor_flag} #{wrap_flag}')" "1 1"
check "terminal modes restored after the end" tmux_tty_restored

echo "# smaller terminals and resizing"
tmux_start 60 20 "$probe" screen
check "a 60x20 terminal shows the top-left part, ungarbled" tmux_wait_screen "$screen_60x20"
tmux_resize 80 25
check "growing to 80x25 shows the whole screen" tmux_wait_screen "$screen_80x25"
tmux_resize 40 10
check "shrinking to 40x10 clips again" tmux_wait_screen "$screen_40x10"
tmux_type "xy"
check "typing in the small terminal" tmux_wait_row 9 "Name: xy"

echo "# Ctrl-C"
tmux_send C-c
check "Ctrl-C ends the program" equals "$(tmux_wait_exit)" 130
check "terminal modes restored after Ctrl-C" tmux_tty_restored
check "cursor shown and autowrap on after Ctrl-C" \
    equals "$(tmux_query '#{cursor_flag} #{wrap_flag}')" "1 1"

echo "# inverse clear and exit() from inside the program"
tmux_start 80 25 "$probe" inverse exit
tmux_wait_for "Inverse"
check "an inverse clear shows black on grey" black_on_grey
tmux_type " "
check "exit() ends with its status" equals "$(tmux_wait_exit)" 3
check "terminal modes restored after exit()" tmux_tty_restored
# Grey to the last row: the screen moves up by one to make room for the shell.
check "the last screen stays after exit()" tmux_wait_row 0 " Inverse"

tmux_stop
if ((failures > 0)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"

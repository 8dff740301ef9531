#!/usr/bin/env bash
# zema-s inside a real 80x25 terminal: the dialogue with the answer typed between the
# angle brackets, a full first page that scrolls by one row, the second page written
# over its header, both statistics pages and the closing prompt, against the screens
# in zema_s/tty.*.txt.
: "${ZEMA:?path of the zema-s binary}"
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/../tty/tmux_lib.sh"
data="$(cd "$(dirname "$0")" && pwd)/zema_s"

cursor_at() {
    local at
    at=$(tmux_query '#{cursor_y} #{cursor_x}')
    [ "$at" = "$1" ] || fail "cursor at ($at), expected ($1)"
}

screen_is() {
    tmux_wait_screen "$(cat "$data/$1")" || fail "screen differs from $1"
}

# fraction N D: types the numerator and the denominator at their prompts, up to the
# keystroke question.
fraction() {
    tmux_wait_for "Please enter the numerator: " >/dev/null || fail "no numerator prompt"
    tmux_type "$1"
    tmux_send Enter
    tmux_wait_for "PRIME denominator: " >/dev/null || fail "no denominator prompt"
    tmux_type "$2"
    tmux_send Enter
    tmux_wait_for "(Y/N) " >/dev/null || fail "no keystroke question"
}

# run_out DIGIT KEYS: types the watch digit, answers the pattern question with KEYS
# (tmux key names) and presses keys through the pages to a run that ends well.
run_out() {
    tmux_type "$1"
    tmux_send Enter
    tmux_wait_for "Show pattern only ? (Y/N) " >/dev/null || fail "no pattern question"
    # shellcheck disable=SC2086
    tmux_send $2
    tmux_wait_for "Press any key to start" >/dev/null || fail "no start prompt"
    for _ in 1 2 3 4 5 6; do
        sleep 0.3
        tmux_type x
    done
    status=$(tmux_wait_exit)
    [ "$status" = 0 ] || fail "exit status $status"
}

begin "1/7 with a zero feed of 2200 bytes, keystroke paging, watch digit 7"
head -c 2200 /dev/zero | tr '\0' '0' >"$dir/DIGITS.RF"
tmux_start 80 25 env -C "$dir" NO_WAITS=1 TERM=xterm "$ZEMA"
fraction 1 7
tmux_type y
tmux_wait_for "Replace digit" >/dev/null || fail "no watch-digit question"
cursor_at "6 22"
tmux_type 7
tmux_send Enter
tmux_wait_for "Show pattern only ? (Y/N) " >/dev/null || fail "no pattern question"
tmux_type n
screen_is tty.dialogue.txt
cursor_at "24 25"
tmux_type x
screen_is tty.page1.txt
cursor_at "24 0"
tmux_type x
screen_is tty.page2.txt
cursor_at "23 49"
tmux_type x
screen_is tty.stats1.txt
cursor_at "23 49"
tmux_type x
screen_is tty.stats2.txt
cursor_at "24 43"
tmux_type x
status=$(tmux_wait_exit)
[ "$status" = 0 ] || fail "exit status $status"
[ -z "$(tmux_screen | tr -d '\n ')" ] || fail "screen not cleared at the end"
tmux_tty_restored || fail "terminal modes not restored"
[ "$(wc -c <"$dir/DIGITS.RFR")" = 2199 ] || fail "DIGITS.RFR does not hold 2199 digits"

begin "y then Enter: the Enter goes with the answer, not to the watch-digit question"
head -c 30 /dev/zero | tr '\0' '0' >"$dir/DIGITS.RF"
tmux_start 80 25 env -C "$dir" NO_WAITS=1 TERM=xterm "$ZEMA"
fraction 1 7
tmux_send y Enter
tmux_wait_for "Replace digit" >/dev/null || fail "no watch-digit question"
sleep 0.3
cursor_at "6 22"   # still waiting for the watch digit
run_out 3 "n Enter"
grep -q "watch digit <3>" "$dir/ADDRESS.DGT" || fail "the watch digit is not 3"

begin "at the keyboard a number that does not fit 32 bits is asked for again"
head -c 30 /dev/zero | tr '\0' '0' >"$dir/DIGITS.RF"
tmux_start 80 25 env -C "$dir" NO_WAITS=1 TERM=xterm "$ZEMA"
tmux_wait_for "Please enter the numerator: " >/dev/null || fail "no numerator prompt"
tmux_type 4294967296
tmux_send Enter
expect_row 4 "■ < 4294967296 > does not fit: give a number from -2147483648 to 4294967295."
expect_row 5 "Please enter the numerator:"
fraction 2 7
tmux_type y
tmux_wait_for "Replace digit" >/dev/null || fail "no watch-digit question"
run_out 3 n
grep -q "Imaginary Fraction: 2 / 7" "$dir/FRACTION.RFR" || fail "the fraction is not 2/7"

tmux_stop
finish

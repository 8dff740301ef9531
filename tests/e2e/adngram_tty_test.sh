#!/usr/bin/env bash
# adngram inside a real 80x25 terminal: the ten prompts one below the other with the
# typed values echoed, then the table scrolling up under a cleared screen, every box
# of digits 0 to 9 alike; the terminal left as it was found.
: "${ADNGRAM:?path of the adngram binary}"
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/../tty/tmux_lib.sh"

begin "prompts with echo, then the table"
printf '1010' >"$dir/DIGITS.RF"
tmux_start 80 25 env -C "$dir" TERM=xterm "$ADNGRAM"
tmux_wait_for "Digit   0 ......... M.A.D. = " >/dev/null || fail "no first prompt"
expect_row 0 "           Select Digit Address Differential N-Gram Compiler"
expect_row 7 "Please enter the Maximum Address Difference for each digit 0 -> 9"
expect_row 10 "Digit   0 ......... M.A.D. ="
[ "$(tmux_query '#{cursor_y} #{cursor_x}')" = "10 29" ] || fail "cursor not behind the prompt"
for value in 2 2 0 0 0 0 0 0 0; do
    tmux_type "$value"
    tmux_send Enter
done
tmux_wait_row 19 "Digit   9 ......... M.A.D. =" >/dev/null || fail "no tenth prompt"
expect_row 11 "Digit   1 ......... M.A.D. = 2"
expect_row 18 "Digit   8 ......... M.A.D. = 0"
tmux_type " -3"  # a leading blank is skipped
tmux_send Enter
status=$(tmux_wait_exit)
[ "$status" = 0 ] || fail "exit status $status"
# 2 title rows and 42 table rows: the screen has scrolled by 20 rows, the cursor
# stands on the last row below the last box.
expect_row 20 "Digit  9  ... Adr. Gap   1  ... Freq. .... 0"
expect_row 21 "$(printf '%61s' '')--------------"
expect_row 22 "$(printf '%61s' '')- 0 -"
expect_row 23 ""
expect_row 17 "$(printf '%61s' '')--------------"
[ "$(tmux_query '#{cursor_y} #{cursor_x}')" = "24 0" ] || fail "cursor not on the last row"
tmux_tty_restored || fail "terminal modes not restored"

tmux_stop
finish

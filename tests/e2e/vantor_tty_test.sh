#!/usr/bin/env bash
# vantor inside a real 80x25 terminal: the banner and the prompt where they belong, the
# prompt asked again below after a bell, the cleared screen after a choice (and no
# number of the key on it), and the terminal left as it was found.
: "${VANTOR:?path of the vantor binary}"
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/../tty/tmux_lib.sh"

in_terminal() {
    tmux_start 80 25 env -C "$dir" SUITE_TIME="1996-03-15 14:02:34" TERM=xterm "$VANTOR" "$@"
}

# A key file of two keys whose first record's numbers stand out on a screen.
two_keys() {
    { printf '\x01\x00\x00\x00'; printf '\x15\xcd\x5b\x07%.0s' 1 2 3 4; printf '\x07\x05\x00\x00'
      head -c $((480 - 24)) /dev/zero; } >"$dir/KEYS.BIN"
    chmod 600 "$dir/KEYS.BIN"
}

rule=$(printf '▀%.0s' {1..69})

begin "a key chosen after a reply out of range"
two_keys
in_terminal KEYS.BIN
tmux_wait_for "Please select a key to extract from 1 to 2: " >/dev/null || fail "no prompt"
expect_row 0 "Veltrane, Vantor v.2.00"
expect_row 1 "$rule"
expect_row 2 ""
expect_row 3 "KRY v.2.00 Keys on file: [ 2 ]"
expect_row 5 "<Enter> to exit"
[ "$(tmux_query '#{cursor_y} #{cursor_x}')" = "6 44" ] || fail "cursor not behind the prompt"
tmux_type "3"
tmux_send Enter
tmux_wait_row 10 "Please select a key to extract from 1 to 2:" >/dev/null || fail "not asked again"
expect_row 6 "Please select a key to extract from 1 to 2: 3"
expect_row 7 "KRY v.2.00 Keys on file: [ 2 ]"
tmux_type "1"
tmux_send Enter
status=$(tmux_wait_exit)
[ "$status" = 0 ] || fail "exit status $status"
expect_row 0 "[■] Key data placed into file <KRY_KEY.ASC> on current directory"
expect_row 1 "    $(cd "$dir" && pwd -P)"
expect_row 2 "[+] Vantor normal shutdown"
[[ $(tmux_capture) != *123456789* ]] || fail "a number of the key is on the screen"
grep -q '123456789 / 123456789' "$dir/KRY_KEY.ASC" || fail "the key is not in KRY_KEY.ASC"
tmux_tty_restored || fail "terminal modes not restored"

begin "no key chosen: the screen is cleared first"
two_keys
in_terminal KEYS.BIN
tmux_wait_for "Please select a key" >/dev/null || fail "no prompt"
tmux_send Enter
status=$(tmux_wait_exit)
[ "$status" = 0 ] || fail "exit status $status"
expect_row 0 ""
expect_row 1 "[-] Select no key to view."
expect_row 2 "[+] Vantor normal shutdown"

begin "a key file too short for a key: the banner stays above the shutdown lines"
head -c 100 /dev/zero >"$dir/KEYS.BIN"
chmod 600 "$dir/KEYS.BIN"
in_terminal KEYS.BIN
status=$(tmux_wait_exit)
[ "$status" = 0 ] || fail "exit status $status"
expect_row 0 "Veltrane, Vantor v.2.00"
expect_row 1 "$rule"
expect_row 3 ""
expect_row 4 "[-] Select no key to view."
expect_row 5 "[+] Vantor normal shutdown"

begin "usage error on a cleared screen"
in_terminal NO.KEY
status=$(tmux_wait_exit)
[ "$status" = 1 ] || fail "exit status $status"
expect_row 0 " Usage: VANTOR path_to_the_key_file"
expect_row 2 "■ Error: Cannot open file < NO.KEY > for READING"
expect_row 6 "        file = vantor"
tmux_tty_restored || fail "terminal modes not restored"

tmux_stop
finish

#!/usr/bin/env bash
# kry inside a real 80x25 terminal: the usage screen, the progress lines of the
# command-line runs and the figures and prompts of the interactive run stand where
# they belong, and the terminal is left as it was found.
: "${KRY:?path of the kry binary}" "${WRITE_KEY:?path of write_key}"
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/../tty/tmux_lib.sh"

# row N TEXT: row N of the screen reads TEXT (trailing blanks left out).
row() {
    local got
    got=$(tmux_row "$1")
    [ "$got" = "$2" ] || fail "row $1 reads [$got], expected [$2]"
}

in_terminal() {
    tmux_start 80 25 env -C "$dir" NO_WAITS=1 TERM=xterm "$@"
}

begin "usage screen in the terminal"
"$WRITE_KEY" "$dir/KRY.KEY" 3 1
in_terminal "$KRY"
status=$(tmux_wait_exit)
[ "$status" = 0 ] || fail "exit status $status"
row 0 "Veltrane, KRY Release v.2.02-STAT."
row 1 "$(printf '▀%.0s' {1..69})"
row 2 " Syntax: KRY {/I} [[/E] [/D]] /K[n] /OTP[n] in_file_name  [out_file_name]  [<R]"
row 3 ""
row 13 "Example: KRY /E /K5 /OTP7500 C:\\BUSINESS\\BIZ-PLAN.DOC  C:\\FAX_MAIL\\OSKAVENT.KRY"
row 16 " $(printf '─%.0s' {1..78})"
row 18 " $(printf '─%.0s' {1..78})"
row 19 ""
[ "$(tmux_query '#{cursor_y} #{cursor_x}')" = "20 0" ] || fail "cursor not left at (20, 0)"
tmux_tty_restored || fail "terminal modes not restored"

begin "command-line runs: progress on row 7, the deleting line on row 9"
"$WRITE_KEY" "$dir/KRY.KEY" 3 1
printf '0123456789' >"$dir/A.TXT"
in_terminal "$KRY" /E /K1 /OTP1300 A.TXT
status=$(tmux_wait_exit)
[ "$status" = 0 ] || fail "exit status $status"
row 2 "■ >> Cipher Mode     ( E - )"
row 5 "■ >> Original File [ A.TXT ] ════► ═▌A.KRY▐═"
[[ $(tmux_row 7) == "       10 bytes  ▒▒▒▒▒▒▒▒▒▒ 100%            IBC ->"* ]] ||
    fail "row 7 reads [$(tmux_row 7)]"
row 9 "■ >> Automatically Deleting File: <A.TXT>"
in_terminal "$KRY" /D /K1 /OTP1300 A.KRY
status=$(tmux_wait_exit)
[ "$status" = 0 ] || fail "exit status $status"
row 2 "■ >> Cipher Mode     ( D + )"
row 5 "■ >> Original File [ A.TXT ] ◄════ ═▌A.KRY▐═"
row 7 "       10 bytes  ▒▒▒▒▒▒▒▒▒▒ 100%"
row 9 "■ >> Removing File: <A.KRY>"

begin "interactive run: prompts with echo, figures in rows 18 to 23"
"$WRITE_KEY" "$dir/KRY.KEY" 3 2
printf 'The quick brown fox jumps over the lazy dog.\n' >"$dir/A.TXT"
in_terminal "$KRY" /I
sleep 0.3
tmux_type "x"
tmux_wait_for "Select Cipher Mode" >/dev/null || fail "no mode prompt"
[ "$(tmux_query '#{cursor_y} #{cursor_x}')" = "0 53" ] || fail "cursor not on the underscore"
tmux_type "e"
tmux_wait_for "Enter the input file name" >/dev/null || fail "no input prompt"
row 0 "Enter the input file name to process"
tmux_type "A.TXT"
tmux_send Enter
tmux_wait_for "Enter the KRY output file name" >/dev/null || fail "no output prompt"
tmux_type "B.KRY"
tmux_send Enter
tmux_wait_for "One-Time-Pad size" >/dev/null || fail "no pad size prompt"
tmux_type "1300"
tmux_send Enter
tmux_wait_for "Please select a key from 1 to 2:" >/dev/null || fail "no key prompt"
row 0 "There are 2 KRY keys on file."
tmux_type "2"
tmux_send Enter
status=$(tmux_wait_exit)
[ "$status" = 0 ] || fail "exit status $status"
row 18 "     Bytes to process: 45"
row 19 "       Processing File: A.TXT"
row 20 "       Processing Byte        45     100%"
row 23 "       One-Time-Pad Size: 1300 digits"
[ -f "$dir/B.KRY" ] && [ ! -e "$dir/A.TXT" ] || fail "B.KRY not written or A.TXT not removed"
tmux_tty_restored || fail "terminal modes not restored"

begin "Ctrl-Z and fg: the screen is drawn again and keys come one by one"
"$WRITE_KEY" "$dir/KRY.KEY" 3 1
# A shell with job control, so that Ctrl-Z stops kry and fg continues it.
tmux_start 80 25 env -C "$dir" NO_WAITS=1 TERM=xterm PS1='$ ' bash --norc --noprofile -i
tmux_wait_for '$' >/dev/null || fail "no shell prompt"
tmux_type "$KRY /I"
tmux_send Enter
sleep 0.3
tmux_send C-z
tmux_wait_for "Stopped" >/dev/null || fail "kry was not stopped"
tmux_type "fg"
tmux_send Enter
# The whole screen is kry's again: its blank waiting screen, not the shell's lines.
for _ in $(seq 1 100); do
    [ -z "$(tmux_capture | tr -d ' \n')" ] && break
    sleep 0.05
done
[ -z "$(tmux_capture | tr -d ' \n')" ] || fail "screen not drawn again after fg: $(tmux_capture | head -3)"
tmux_type "x"
tmux_wait_for "Select Cipher Mode" >/dev/null || fail "keys do not come one by one after fg"
tmux_type "q"
tmux_wait_for "Unknown Cipher Mode: (Q)" >/dev/null || fail "no cipher-mode error"

tmux_stop
finish

#!/usr/bin/env bash
# kry inside a real 80x25 terminal: the usage screen, the command-line runs with their
# report, the title, prompts, working and closing screens of the interactive run, file
# names in UTF-8, a resize; the expected screens are the fixtures in kry_fixtures/, and
# the terminal is left as it was found.
: "${KRY:?path of the kry binary}" "${WRITE_KEY:?path of write_key}"
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/../tty/tmux_lib.sh"

_cursor_at() { [ "$(tmux_query '#{cursor_y} #{cursor_x}')" = "$1 $2" ]; }
# cursor_at ROW COL: the terminal's cursor stands there.
cursor_at() {
    _tmux_poll 3 _cursor_at "$1" "$2" ||
        fail "cursor at ($(tmux_query '#{cursor_y}, #{cursor_x}')), expected ($1, $2)"
}

in_terminal() {
    tmux_start 80 25 env -C "$dir" NO_WAITS=1 TERM=xterm "$@"
}

begin "usage screen in the terminal"
"$WRITE_KEY" "$dir/KRY.KEY" 3 1
in_terminal "$KRY"
status=$(tmux_wait_exit)
[ "$status" = 0 ] || fail "exit status $status"
expect_row 0 "Veltrane, KRY Release v.2.02-STAT."
expect_row 1 "$(printf '▀%.0s' {1..69})"
expect_row 2 " Syntax: KRY {/I} [[/E] [/D]] /K[n] /OTP[n] in_file_name  [out_file_name]  [<R]"
expect_row 3 ""
expect_row 13 "Example: KRY /E /K5 /OTP7500 C:\\BUSINESS\\BIZ-PLAN.DOC  C:\\FAX_MAIL\\OSKAVENT.KRY"
expect_row 16 " $(printf '─%.0s' {1..78})"
expect_row 18 " $(printf '─%.0s' {1..78})"
expect_row 19 ""
cursor_at 20 0
tmux_tty_restored || fail "terminal modes not restored"

# screen_is FIXTURE: the screen reads as the fixture in kry_fixtures/ (trailing blank
# rows and blanks left out; @DIR@ stands for the case folder, and the trailer's line,
# date and time for "#").
screen_is() {
    local want
    want=$(sed "s|@DIR@|$dir|" "$screens/$1")
    tmux_wait_screen "$want" 5 2>"$scratch/diff" || {
        fail "screen differs from $1"
        cat "$scratch/diff"
    }
}
screens=$(dirname "$0")/kry_fixtures

_closing_screen_shown() { [ "$(trailer_normalised)" = "$(cat "$screens/closing.txt")" ]; }

trailer_normalised() {
    tmux_screen | sed -E 's/^line = [0-9]+$/line = #/; s/^date = .*/date = #/; s/^time = .*/time = #/'
}

# pad_key_and_close PAD KEY: answers the last two prompts of an interactive run of a
# two-key file, which then ends on the closing screen.
pad_key_and_close() {
    tmux_wait_for "One-Time-Pad size" >/dev/null || fail "no pad size prompt"
    tmux_type "$1"
    tmux_send Enter
    tmux_wait_for "Please select a key from 1 to 2:" >/dev/null || fail "no key prompt"
    expect_row 0 "There are 2 KRY keys on file."
    tmux_type "$2"
    tmux_send Enter
    status=$(tmux_wait_exit)
    [ "$status" = 0 ] || fail "exit status $status"
    _tmux_poll 3 _closing_screen_shown ||
        fail "closing screen differs: $(diff <(trailer_normalised) "$screens/closing.txt")"
}

begin "command-line runs: progress on row 7, deleting on row 9, the report on rows 10 to 12"
"$WRITE_KEY" "$dir/KRY.KEY" 7 3
printf 'The quick brown fox jumps over the lazy dog.\n' >"$dir/A.TXT"
in_terminal env SUITE_TIME="2026-12-12 12:30:00" "$KRY" /E /K2 /OTP1300 A.TXT
status=$(tmux_wait_exit)
[ "$status" = 0 ] || fail "exit status $status"
screen_is cmdline_encipher.txt
# The date continues the shutdown line; the shell's prompt comes on a line of its own.
cursor_at 14 0
in_terminal env SUITE_TIME="2026-12-12 00:30:00" "$KRY" /D /K2 /OTP1300 A.KRY
status=$(tmux_wait_exit)
[ "$status" = 0 ] || fail "exit status $status"
screen_is cmdline_decipher.txt
tmux_tty_restored || fail "terminal modes not restored"

begin "an existing output: the terminal asks, N keeps it, Y replaces it"
"$WRITE_KEY" "$dir/KRY.KEY" 7 3
printf 'The quick brown fox jumps over the lazy dog.\n' >"$dir/A.TXT"
{ printf 'OLD.TXT'; head -c 74 /dev/zero; printf 'xx'; } >"$dir/B.KRY"   # an older cipher text
cp "$dir/B.KRY" "$dir/older"
for answer in n y; do
    in_terminal "$KRY" /E /K1 /OTP1300 A.TXT B.KRY
    expect_row 3 "■ File < B.KRY > exists.  Replace it? (Y/N) ->(_)"
    cursor_at 3 47
    tmux_type "$answer"
    status=$(tmux_wait_exit)
    if [ "$answer" = n ]; then
        [ "$status" = 34 ] || fail "exit status $status after N"
        expect_row 0 "■ Error: File < B.KRY > exists and was not replaced."
        expect_same "$dir/B.KRY" "$dir/older"
    else
        [ "$status" = 0 ] || fail "exit status $status after Y"
        [ "$(stat -c %s "$dir/B.KRY")" = 171 ] || fail "B.KRY not replaced"
    fi
done
tmux_tty_restored || fail "terminal modes not restored"

begin "the byte counter moves between block starts"
"$WRITE_KEY" "$dir/KRY.KEY" 7 3
# A tenth of the file, one block, takes seconds even on a quiet machine, so a counter
# drawn between block starts is not a matter of the machine's speed; the run is stopped
# once the counters are read.
head -c 2000000 /dev/urandom >"$dir/A.TXT"
in_terminal env KRY_STAT=off KRY_CLEAR=allow "$KRY" /E /K1 /OTP20000 A.TXT
counters=()
for _ in 1 2 3; do
    sleep 0.6
    row=$(tmux_row 7)
    counters+=("$(awk '{print $1}' <<<"$row")")
done
tmux_send C-c
tmux_wait_exit 60 >/dev/null
# Block starts show 1, 200001, 400001, ...: a counter between them was drawn in between.
between=0
for c in "${counters[@]}"; do
    [[ $c =~ ^[0-9]+$ ]] && [ "$c" -lt 2000000 ] && [ $(((c - 1) % 200000)) != 0 ] &&
        between=$((between + 1))
done
[ "$between" -ge 2 ] || fail "counters ${counters[*]}: the counter moves only at block starts"

begin "interactive runs: title screen, prompts, closing screen, both ways"
"$WRITE_KEY" "$dir/KRY.KEY" 3 2
printf 'The quick brown fox jumps over the lazy dog.\n' >"$dir/A.TXT"
cp "$dir/A.TXT" "$dir/orig"
in_terminal "$KRY" /I
screen_is title.txt
cursor_at 20 31
tmux_type "x"
tmux_wait_for "Select Cipher Mode" >/dev/null || fail "no mode prompt"
cursor_at 0 53
tmux_type "e"
tmux_wait_for "Enter the input file name" >/dev/null || fail "no input prompt"
expect_row 0 "Enter the input file name to process"
tmux_type "A.TXT"
tmux_send Enter
tmux_wait_for "Enter the KRY output file name" >/dev/null || fail "no output prompt"
tmux_send Enter
# An empty output name is asked for again at once.
tmux_wait_row 4 "Enter the KRY output file name" >/dev/null || fail "empty output name not asked again"
tmux_type "B.KRY"
tmux_send Enter
pad_key_and_close 1300 2
cursor_at 14 0
[ -f "$dir/B.KRY" ] && [ ! -e "$dir/A.TXT" ] || fail "B.KRY not written or A.TXT not removed"
tmux_tty_restored || fail "terminal modes not restored"

in_terminal "$KRY" /I
tmux_wait_for "For Personal Computers" >/dev/null || fail "no title screen"
tmux_type "d"
tmux_wait_for "Select Cipher Mode" >/dev/null || fail "no mode prompt"
tmux_type "d"
tmux_wait_for "Enter the input file name" >/dev/null || fail "no input prompt"
tmux_type "B.KRY"
tmux_send Enter
# Deciphering asks for no output name.
pad_key_and_close 1300 2
expect_same "$dir/A.TXT" "$dir/orig"
expect_no_file B.KRY

begin "habits at the keyboard: Enter after a one-key answer, answers out of range, a missing name"
"$WRITE_KEY" "$dir/KRY.KEY" 3 2
printf 'The quick brown fox jumps over the lazy dog.\n' >"$dir/A.TXT"
in_terminal "$KRY" /I
tmux_wait_for "For Personal Computers" >/dev/null || fail "no title screen"
tmux_send x Enter
tmux_wait_for "Select Cipher Mode" >/dev/null || fail "no mode prompt"
tmux_send e Enter
tmux_wait_for "Enter the input file name" >/dev/null || fail "no input prompt"
sleep 0.3
expect_row 0 "Enter the input file name to process"
expect_row 2 ""   # no listing: the Enter went with the E
tmux_type "NOPE.TXT"
tmux_send Enter
expect_row 2 "■ No file < NOPE.TXT > here.  Enter alone lists a folder."
expect_row 3 "Enter the input file name to process"
tmux_type "A.TXT"
tmux_send Enter
tmux_wait_for "Enter the KRY output file name" >/dev/null || fail "no output prompt"
tmux_type "A.KRY"
tmux_send Enter
tmux_wait_for "One-Time-Pad size" >/dev/null || fail "no pad size prompt"
tmux_type "99"
tmux_send Enter
expect_row 1 "■ Valid range: 1300 - 20000."
expect_row 2 "Please enter the One-Time-Pad size:"
tmux_type "1300"
tmux_send Enter
tmux_wait_for "Please select a key from 1 to 2" >/dev/null || fail "no key prompt"
tmux_type "7"
tmux_send Enter
expect_row 3 "■ Key ID #7 invalid: 1 to 2, or 0 for none."
tmux_type "2"
tmux_send Enter
tmux_wait_for "Thanks for using Veltrane!" >/dev/null || fail "no closing screen"
status=$(tmux_wait_exit)
[ "$status" = 0 ] || fail "exit status $status"
[ -s "$dir/A.KRY" ] && [ ! -e "$dir/A.TXT" ] || fail "A.KRY not written or A.TXT not removed"

begin "working screen: frame, title and the figures of rows 18 to 23"
"$WRITE_KEY" "$dir/KRY.KEY" 3 2
# Long enough at N=20000 that the first block keeps its figures on the screen.
head -c 200000 /dev/zero >"$dir/BIG.TXT"
in_terminal "$KRY" /I
tmux_wait_for "For Personal Computers" >/dev/null || fail "no title screen"
printf '%s\n' x e BIG.TXT B.KRY 20000 2 | while read -r answer; do
    tmux_type "$answer"
    [ ${#answer} = 1 ] && [ "$answer" != 2 ] || tmux_send Enter
    sleep 0.2
done
screen_is working.txt
tmux_send C-c
status=$(tmux_wait_exit)
[ "$status" = 130 ] || fail "exit status $status after Ctrl-C"
# The cursor is left on a line of its own below the frame, for the shell's prompt.
cursor_at 24 0
[[ $(tmux_row 23) == ╚* ]] || fail "the frame's last row is not above the cursor: $(tmux_row 23)"
[ "$(stat -c %s "$dir/BIG.TXT")" = 200000 ] || fail "BIG.TXT changed"
expect_no_file B.KRY

begin "a small terminal, then a resize: the title screen is drawn whole"
"$WRITE_KEY" "$dir/KRY.KEY" 3 1
tmux_start 60 20 env -C "$dir" NO_WAITS=1 TERM=xterm "$KRY" /I
tmux_wait_row 0 "╔$(printf '═%.0s' {1..59})" >/dev/null || fail "no title screen in 60x20"
tmux_resize 80 25
screen_is title.txt
tmux_type "q"
tmux_type "q"
[ "$(tmux_wait_exit)" = 4 ] || fail "exit status after the mode key q"

begin "UTF-8 names show as their characters, one cell each; the files keep the bytes"
"$WRITE_KEY" "$dir/KRY.KEY" 3 2
name=$'R\u00e9\u00e7u-\u03a9\u03bc\u03ad\u03b3\u03b1.txt'   # Réçu-Ωμέγα.txt
printf 'abc' >"$dir/$name"
in_terminal "$KRY" /E /K1 /OTP1300 "$name"
[ "$(tmux_wait_exit)" = 0 ] || fail "exit status"
expect_row 5 "■ >> Original File [ $name ] ════► ═▌${name%.txt}.KRY▐═"
expect_row 9 "■ >> Automatically Deleting File: <$name>"
[ "$(head -c 81 "$dir/${name%.txt}.KRY" | tr -d '\0')" = "$name" ] || fail "name field"
grep -q "Plain Input File:          $name " "$dir/KRY.LOG" || fail "KRY.LOG lacks the name's bytes"
# A character of two cells, or bytes that are no UTF-8, show as code page 437 glyphs.
printf 'abc' >"$dir/"$'\xe6\x97\xa5'
in_terminal "$KRY" /E /K1 /OTP1300 $'\xe6\x97\xa5' X.KRY
[ "$(tmux_wait_exit)" = 0 ] || fail "exit status"
expect_row 9 "■ >> Automatically Deleting File: <µùÑ>"
# Typed at a prompt: echoed as characters, and a backspace takes a whole one back.
in_terminal "$KRY" /I
tmux_wait_for "For Personal Computers" >/dev/null || fail "no title screen"
tmux_type "d"
tmux_type "d"
tmux_wait_for "Enter the input file name" >/dev/null || fail "no input prompt"
tmux_type "${name%.txt}.KRYx"
tmux_send BSpace
tmux_wait_row 1 "  -> ${name%.txt}.KRY" >/dev/null || fail "typed name not echoed as characters"
tmux_send BSpace BSpace BSpace BSpace BSpace
tmux_type $'\u03b1.KRY'
tmux_send Enter
pad_key_and_close 1300 1
[ "$(cat "$dir/$name")" = abc ] || fail "the UTF-8 name was not typed whole"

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
# The whole screen is kry's again: its title screen, not the shell's lines.
screen_is title.txt
tmux_type "x"
tmux_wait_for "Select Cipher Mode" >/dev/null || fail "keys do not come one by one after fg"
tmux_type "q"
tmux_wait_for "Unknown Cipher Mode: (Q)" >/dev/null || fail "no cipher-mode error"

tmux_stop
finish

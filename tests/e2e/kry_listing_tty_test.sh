#!/usr/bin/env bash
# The directory listing of kry's interactive run inside a real 80x25 terminal: an empty
# input name opens it, a full page waits for a key with the page in view, the totals
# end it, and the input-name prompt follows below.
: "${KRY:?path of the kry binary}" "${WRITE_KEY:?path of write_key}"
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/../tty/tmux_lib.sh"
screens="$(dirname "$0")/screens"

# A folder of 28 entries, dated from 1994 to 2001, that *.TXT names: 25 numbered ones, a hidden one, a name
# longer than 8.3 and one in UTF-8 (and one that *.TXT does not name); dated in UTC, so the screen is the same everywhere.
make_list_folder() {
    mkdir "$dir/LIST"
    local i name
    for i in $(seq 1 25); do
        name=$(printf 'F%02d.TXT' "$i")
        head -c $((i * 100)) /dev/zero >"$dir/LIST/$name"
        touch -d "1994-03-09 14:05:00 UTC" "$dir/LIST/$name"
    done
    printf 'h' >"$dir/LIST/.HIDDEN.TXT"
    touch -d "2001-01-15 09:00:00 UTC" "$dir/LIST/.HIDDEN.TXT"
    printf 'long' >"$dir/LIST/LONGER-NAME.TXT"
    touch -d "1999-12-31 12:30:00 UTC" "$dir/LIST/LONGER-NAME.TXT"
    printf 'summer' >"$dir/LIST/ÉTÉ.TXT"
    touch -d "2000-01-01 00:10:00 UTC" "$dir/LIST/ÉTÉ.TXT"
    printf 'other' >"$dir/LIST/NOTES.DOC"
}

begin "an empty input name lists a folder, pausing after 22 entries"
"$WRITE_KEY" "$dir/KRY.KEY" 3 1
printf 'plain text\n' >"$dir/A.TXT"
make_list_folder
tmux_start 80 25 env -C "$dir" NO_WAITS=1 TERM=xterm TZ=UTC "$KRY" /I
sleep 0.3
tmux_type "x"
tmux_wait_for "Select Cipher Mode" >/dev/null || fail "no mode prompt"
tmux_type "e"
tmux_wait_for "Enter the input file name" >/dev/null || fail "no input prompt"
sleep 0.6   # an Enter at once after the mode key would be taken as part of it
tmux_send Enter
tmux_wait_for "Enter a DOS Drive and wildcard spec." >/dev/null || fail "no listing prompt"
expect_row 0 'Enter a DOS Drive and wildcard spec. (examples: C:\*.*  or  C:\WRDPFT\*.*)'
[ "$(tmux_query '#{cursor_y} #{cursor_x}')" = "1 5" ] || fail "cursor not after the arrow"
tmux_type 'LIST\*.TXT'
tmux_send Enter
# The first page: heading, rule and 22 entries, scrolled up by the two prompt lines.
tmux_wait_screen "$(cat "$screens/kry_listing_page1.txt")" || fail "first page differs"
[ "$(tmux_query '#{cursor_y} #{cursor_x}')" = "24 0" ] || fail "cursor not below the page"
tmux_send Space
# The last 6 entries, the totals and, below them, the input-name prompt again: the
# screen scrolls on, nothing is cleared.
tmux_wait_row 23 "Enter the input file name to process" >/dev/null || fail "no prompt after the listing"
expect_row 14 "F22.TXT            2200    02:05 PM   03/09/94   File ▄▄▄▄    -   -   -   A"
expect_row 17 "F25.TXT            2500    02:05 PM   03/09/94   File ▄▄▄▄    -   -   -   A"
expect_row 18 "LONGER-NAME.TXT          4    00:30 PM   12/31/99   File ▄▄▄▄    -   -   -   A"
expect_row 19 "ÉTÉ.TXT               6    00:10 AM   01/01/00   File ▄▄▄▄    -   -   -   A"
expect_row 20 "$(printf '═%.0s' {1..77})"
expect_row 21 "Total 28 files      32511 Bytes"
expect_row 22 ""
expect_row 24 "  ->"
[ "$(tmux_query '#{cursor_y} #{cursor_x}')" = "24 5" ] || fail "cursor not after the arrow"

# A second listing that names nothing shows only its prompt and the typed line.
tmux_send Enter
tmux_wait_for "Enter a DOS Drive" >/dev/null || fail "no second listing prompt"
tmux_type "LIST/*.XYZ"
tmux_send Enter
tmux_wait_row 2 "Enter the input file name to process" >/dev/null || fail "no prompt after an empty listing"
expect_row 1 "  -> LIST/*.XYZ"
expect_row 3 "  ->"

# The name typed now is taken as usual (the pipe cases follow a run to its end).
tmux_type "A.TXT"
tmux_send Enter
tmux_wait_for "Enter the KRY output file name" >/dev/null || fail "no output prompt"

tmux_stop
finish

#!/usr/bin/env bash
# The directory listing of kry's interactive run through a pipe: what a typed spec
# lists, what it never lists, the totals, and a folder of 100,000 entries.
: "${KRY:?path of the kry binary}" "${WRITE_KEY:?path of write_key}"
. "$(dirname "$0")/lib.sh"
export TZ=UTC

# The answers before the listing: a key for the title, E for the mode, an empty input name.
to_listing=$'x\ne\n\n'
listing_prompt='Enter a DOS Drive and wildcard spec. (examples: C:\*.*  or  C:\WRDPFT\*.*)
  -> '
input_prompt=$'Enter the input file name to process\n  -> '
heading='FILE           SIZE        TIME       DATE       KIND        RDO HID SYS ARC'
rule=$(printf '═%.0s' {1..77})

# expect_line REGEX: a whole line of the output matches the extended regular expression.
expect_line() {
    grep -qE "^$1\$" "$scratch/out.bin" || fail "$spec: no line matches [$1]"
}

setup() {
    "$WRITE_KEY" "$dir/KRY.KEY" 3 1
    printf 'plain text\n' >"$dir/A.TXT"
    mkdir "$dir/LIST" "$dir/LIST/sub"
    printf 'hello' >"$dir/LIST/ONE.TXT"
    touch -d "1994-03-09 14:05:00 UTC" "$dir/LIST/ONE.TXT"
}

begin "a spec that names nothing lists nothing, and the run goes on"
setup
run_in_dir "${to_listing}LIST/*.XYZ"$'\nA.TXT\nA.KRY\n1300\n1\n' "$KRY" /I
expect_code 0
expect_out "$input_prompt$listing_prompt$input_prompt"
expect_no_out "FILE "
expect_file A.KRY

begin "specs that name no readable folder list nothing"
setup
for spec in 'NOWHERE/*' 'A.TXT/*' 'LIST/ONE.TXT/' 'C:\*.*' '*.XYZ'; do
    run_in_dir "${to_listing}${spec}"$'\n' "$KRY" /I
    expect_code 17  # the input ends at the next input-name prompt
    expect_out "$listing_prompt$input_prompt"
    expect_no_out "Total"
done

begin "one entry: heading, rule, its line, rule and the totals"
setup
run_in_dir "${to_listing}LIST/ONE.TXT"$'\n' "$KRY" /I
expect_code 17
expect_out "$listing_prompt$heading
$rule
ONE.TXT               5    02:05 PM   03/09/94   File ▄▄▄▄    -   -   -   A
$rule
Total 1 files          5 Bytes

$input_prompt"

begin "a bare folder lists everything in it; backslashes separate too"
setup
printf 'x' >"$dir/LIST/.profile"
ln -s nowhere "$dir/LIST/dangling"
printf '12' >"$dir/LIST/été.txt"
printf '123' >"$dir/LIST/"$'new\nline'
for spec in 'LIST' 'LIST\' "$dir/LIST" "$dir\\LIST\\*.*"; do
    run_in_dir "${to_listing}${spec}"$'\n' "$KRY" /I
    expect_code 17
    expect_out "Total 8 files         11 Bytes"
    expect_line '\. +0 .* DIRECTORY    -   H   -   -'
    expect_line '\.\. +0 .* DIRECTORY    -   H   -   -'
    expect_line '\.profile +1 .* File ▄▄▄▄    -   H   -   A'
    expect_line 'dangling +0 .* File ▄▄▄▄    -   -   -   -'
    expect_line 'new\?line +3 .* File ▄▄▄▄    -   -   -   A'
    expect_line 'sub +0 .* DIRECTORY    -   -   -   -'
    expect_line 'été\.txt +2 .* File ▄▄▄▄    -   -   -   A'
    [ "$(grep -m1 -A1 "^$rule" "$scratch/out.bin" | tail -1 | cut -c1-2)" = ". " ] ||
        fail "$spec: . is not listed first"
done

begin "a spec longer than 260 characters is refused, not cut"
setup
run_in_dir "${to_listing}LIST/$(printf 'x%.0s' {1..300})"$'\n' "$KRY" /I
expect_code 17
expect_out "■ Wildcard spec. longer than 260 characters: nothing is listed."
expect_no_out "Total"

begin "a folder of 100,000 entries lists them all"
setup
mkdir "$dir/BIG"
(cd "$dir/BIG" && seq -f 'F%06g.DAT' 1 100000 | xargs touch)
# The input ends with the spec, so every page pause is passed at once.
(cd "$dir" && printf '%s' "${to_listing}BIG"$'\n' | "$KRY" /I) >"$scratch/big.out" 2>&1
code=$?
expect_code 17
grep -q '^Total 100002 files          0 Bytes$' "$scratch/big.out" || fail "totals: $(grep Total "$scratch/big.out")"
lines=$(grep -c '^F[0-9]\{6\}\.DAT  ' "$scratch/big.out")
[ "$lines" = 100000 ] || fail "$lines entry lines"
[ "$(grep -m1 '^F' "$scratch/big.out" | cut -c1-11)" = "F000001.DAT" ] || fail "not sorted"

finish

#!/usr/bin/env bash
# Sets up and builds the suite, then runs kry in a scratch folder: the usage screen,
# then a file enciphered and deciphered again with a key written for the occasion.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" >/dev/null
kry=$root/build/bin/kry

work=$(mktemp -d "${TMPDIR:-/tmp}/kry-demo.XXXXXX")
cd "$work"
"$root/build/tests/e2e/write_key" KRY.KEY "$RANDOM" 5
printf 'Quarterly figures: 1,204 units sold.\n' >REPORT.TXT
cp REPORT.TXT original.txt
pause() { [ -t 0 ] && read -r -p "(press Enter) " _ || true; }

"$kry" </dev/null
pause
"$kry" /E /K5 /OTP7500 REPORT.TXT </dev/null
pause
"$kry" /D /K5 /OTP7500 REPORT.KRY </dev/null
echo
if cmp -s REPORT.TXT original.txt; then
    echo "REPORT.TXT came back byte for byte. Scratch folder: $work"
else
    echo "REPORT.TXT differs from the original. Scratch folder: $work" >&2
    exit 1
fi

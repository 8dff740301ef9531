#!/usr/bin/env bash
# Cross-builds the suite for 64-bit Windows with mingw-w64 and packs it:
#   scripts/build-windows.sh [BUILD_DIR [extra cmake options...]]
# BUILD_DIR is build-windows/ by default; the programs land in its bin/ and the package
# is BUILD_DIR/kry-suite-VERSION-win64.zip. Installs what is missing when run as root;
# otherwise prints the apt-get line that would do it and stops.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-windows}
shift || true

# groff-base renders the man pages into the zip's text files.
"$root/scripts/setup.sh" g++-mingw-w64-x86-64-posix cmake ninja-build zip groff-base

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DSUITE_BENCH=OFF "$@" >/dev/null
cmake --build "$build"

# Each program must run alone: 64-bit, and importing nothing but Windows' own DLLs
# (no libstdc++, libgcc or winpthread beside it).
system_dlls='^(kernel32|ntdll|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+|bcrypt|bcryptprimitives|shell32|advapi32|user32)\.dll$'
for program in kry forgel zema-s vantor adngram zema; do
    exe=$build/bin/$program.exe
    [ -f "$exe" ] || { echo "$exe was not built" >&2; exit 1; }
    x86_64-w64-mingw32-objdump -f "$exe" | grep -q 'file format pei-x86-64' ||
        { echo "$exe is no 64-bit Windows program" >&2; exit 1; }
    foreign=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: //p' |
        grep -viE "$system_dlls" || true)
    [ -z "$foreign" ] || { echo "$exe needs DLLs beside it: $foreign" >&2; exit 1; }
done

# The zip: one folder of the package's name, programs and documents side by side
# (packaging/windows.cmake).
zip=$(cd "$build" && cpack -G ZIP | sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p')
[ -f "$zip" ] || { echo "cpack made no zip" >&2; exit 1; }
echo "$zip"

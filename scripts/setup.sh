#!/usr/bin/env bash
# Installs what the build needs from Debian's packages, when run as root; otherwise
# prints the apt-get line that would do it and stops. With package names as arguments,
# installs those instead.
set -euo pipefail

# dpkg-dev and file: cpack's dpkg-shlibdeps for the Debian package; lintian checks it.
# The Windows pass: mingw-w64 cross-builds, wine runs what it built, zip and groff-base
# (the man pages as text) go into its package.
packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev tmux man-db
    clang libclang-rt-14-dev dpkg-dev file lintian
    g++-mingw-w64-x86-64-posix wine wine64 zip groff-base)
[ $# -gt 0 ] && packages=("$@")
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages. Run as root:" >&2
    echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"

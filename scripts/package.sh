#!/usr/bin/env bash
# Builds the packages: the two .debs from a hardened release build (preset
# "package", build/package) and, with --windows, the zip of the 32-bit
# Windows programs from the mingw-w64 build (build/mingw).
#   scripts/package.sh              build/package/pelmora-cli_<version>_<arch>.deb and pelmora_<version>_<arch>.deb
#   scripts/package.sh --windows    also build/mingw/pelmora-<version>-win32.zip
# Installs the Debian packages it needs when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

windows=0
for arg in "$@"; do
  case "$arg" in
    --windows) windows=1 ;;
    *) echo "package.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done

if [ "$windows" = 1 ]; then
  scripts/install-deps.sh --windows
else
  scripts/install-deps.sh
fi

cmake --preset package >/dev/null
cmake --build --preset package -j "$(nproc)"
(cd build/package && cpack -G DEB)

if [ "$windows" = 1 ]; then
  cmake --preset mingw >/dev/null
  cmake --build --preset mingw --target Pelmora pelmora-cli
  (cd build/mingw && cpack -G ZIP)
fi

echo
echo "Packages:"
ls -1 build/package/pelmora-cli_*.deb build/package/pelmora_*.deb
if [ "$windows" = 1 ]; then
  ls -1 build/mingw/pelmora-*-win32.zip
fi

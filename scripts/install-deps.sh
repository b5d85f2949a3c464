#!/usr/bin/env bash
# Installs the Debian packages Pelmora needs, only those missing.
#   scripts/install-deps.sh            build, tests, desktop program, packages, fuzzing (clang),
#                                      the micro:bit firmware and its emulated board (QEMU),
#                                      the records databases (SQLite, PostgreSQL)
#   scripts/install-deps.sh --windows  also the mingw-w64 cross compiler and Wine
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev
          qt6-base-dev nlohmann-json3-dev fonts-wqy-microhei xvfb xauth xdotool x11-utils imagemagick
          help2man dpkg-dev file lintian desktop-file-utils man-db clang libclang-rt-14-dev
          gcc-arm-none-eabi libnewlib-arm-none-eabi qemu-system-arm python3)
# Production records: SQLite and PostgreSQL (the tests start a throwaway server).
packages+=(libsqlite3-dev libpq-dev postgresql)
windows=0
for arg in "$@"; do
  case "$arg" in
    --windows) windows=1 ;;
    *) echo "install-deps.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done
if [ "$windows" = 1 ]; then
  packages+=(g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine64 wine32:i386 socat)
fi

sudo=()
if [ "$(id -u)" != 0 ]; then
  sudo=(sudo)
fi

if [ "$windows" = 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo[@]}" dpkg --add-architecture i386
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

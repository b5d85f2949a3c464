#!/usr/bin/env bash
# Installs what is missing, builds, starts a virtual device as COM1 and opens
# Pelmora. The device writes what it receives to received.bin here.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target pelmora pelmora-cli pelmora-loader

bin=build/default
"$bin/tools/loader/pelmora-loader" --com 1 --out received.bin >/dev/null &
loader=$!
trap 'kill "$loader" 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM
sleep 0.3

if [ -x "$bin/ui/pelmora" ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$bin/ui/pelmora"
else
  echo "Virtual device published as COM1; it writes what it receives to received.bin."
  echo "Send an image:  $bin/cli/pelmora-cli --port COM1 IMAGE"
  echo "Press Enter to stop the virtual device."
  read -r _ || true
fi

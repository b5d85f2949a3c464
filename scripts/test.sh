#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, runs every test.
#   scripts/test.sh            the suite (ctest), then again under ASan+UBSan and TSan, then
#                              a short fixed run of every fuzzing harness (fuzz preset)
#   scripts/test.sh --quick    the suite once, no sanitizer builds
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
[ "${1:-}" = "--quick" ] && quick=1

scripts/install-deps.sh --windows

run_preset() {
  local preset=$1; shift
  echo "== $preset"
  cmake --preset "$preset" "$@" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
  ctest --preset "$preset" -j 2
}

run_preset ci
if [ "$quick" = 0 ]; then
  run_preset asan
  # Debian's Qt is not built for TSan; the threaded engine code runs without it.
  run_preset tsan -DPELMORA_BUILD_GUI=OFF
  run_preset fuzz
fi

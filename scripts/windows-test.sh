#!/usr/bin/env bash
# The Windows stage: cross-builds the 32-bit Windows programs with mingw-w64
# (preset "mingw", build/mingw), then runs them under Wine:
#   1. the tests that need no port;
#   2. the Win32 link tests and the engine tests of tests/engine, with COM5
#      and COM6 joined by a pseudo-terminal pair (the test plays the device on
#      COM6);
#   3. pelmora-cli.exe --port COM5 against the virtual device pelmora-loader,
#      and compares the image the device received with the one sent;
#   4. pelmora-cli.exe on a COM port that does not exist.
#
#   scripts/windows-test.sh [--loader PATH] [--fresh-prefix]
#     --loader PATH    a Linux build of pelmora-loader; without it the script
#                      builds one in build/mingw-host
#     --fresh-prefix   make a new Wine prefix even if a usable one exists
#
# Exit status: 0 when every stage passed, 1 when one failed, 77 when the tool
# chain is missing (nothing was run).
#
# Wine's exit status says little (with only 64-bit Wine a 32-bit program
# prints nothing and exits 0), so every stage is judged by the lines its
# program prints.
set -euo pipefail

loader=""
fresh=0
while [ $# -gt 0 ]; do
  case "$1" in
    --loader) loader=$(realpath "$2"); shift 2 ;;
    --fresh-prefix) fresh=1; shift ;;
    *) echo "windows-test.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
cd "$(dirname "$0")/.."
root=$PWD

missing=()
for tool in i686-w64-mingw32-g++-posix wine wineboot wineserver socat cmake ninja; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if command -v dpkg-query >/dev/null &&
   ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed'; then
  missing+=("wine32:i386")
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "windows-test: SKIPPED, tool chain incomplete: ${missing[*]}" \
       "(Debian: dpkg --add-architecture i386; apt-get install g++-mingw-w64-i686 wine wine64 wine32:i386 socat)"
  exit 77
fi

build=$root/build/mingw
work=$build/wine
mkdir -p "$work"
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  wineserver -k 2>/dev/null || true
}
trap cleanup EXIT

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f s", b - a }'; }

# --- build -------------------------------------------------------------------
t=$(now)
cmake --preset mingw >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
cmake --build --preset mingw
if [ -z "$loader" ]; then
  cmake -S "$root" -B "$root/build/mingw-host" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DPELMORA_BUILD_TESTS=OFF -DPELMORA_BUILD_GUI=OFF >"$work/host-configure.log" 2>&1 ||
    { cat "$work/host-configure.log"; exit 1; }
  cmake --build "$root/build/mingw-host" --target pelmora-loader -j 2
  loader=$root/build/mingw-host/tools/loader/pelmora-loader
fi
echo "windows-test: built in $(since "$t")"

# --- Wine prefix ---------------------------------------------------------------
# A prefix made before 32-bit Wine was installed cannot run 32-bit programs,
# so one is reused only when it was made by this very Wine.
stamp="$WINEPREFIX/.pelmora-wine-version"
if [ "$fresh" = 1 ] || [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$(wine --version)" ]; then
  t=$(now)
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  wineboot --init >"$work/wineboot.log" 2>&1
  wineserver -w
  wine --version >"$stamp"
  echo "windows-test: new Wine prefix $WINEPREFIX in $(since "$t")"
fi

# One wine server for the whole stage: a server that is ending because its
# last program has ended refuses the next program ("recvmsg: Connection reset").
wineserver -p >/dev/null 2>&1
failures=0

# Runs a Windows program from the work folder; its standard output, with the
# CRLF line ends made LF, lands in $work/$name.out, standard error in .err.
run_windows() {
  local name=$1; shift
  local status=0
  (cd "$work" && timeout 300 wine "$@") >"$work/$name.raw" 2>"$work/$name.err" || status=$?
  tr -d '\r' <"$work/$name.raw" >"$work/$name.out"
  echo "$status" >"$work/$name.status"
}

report_failure() {
  local name=$1 why=$2
  echo "windows-test: FAIL $name: $why (exit status $(cat "$work/$name.status"))"
  echo "--- $name: standard output"; cat "$work/$name.out"
  echo "--- $name: standard error";  grep -v 'nodrv_CreateWindow\|^$' "$work/$name.err" || true
  if [ ! -s "$work/$name.out" ]; then
    echo "(no output at all: is 32-bit Wine, wine32:i386, installed? Try --fresh-prefix.)"
  fi
  failures=$((failures + 1))
}

# A GoogleTest program passed when it printed its summary and no failure.
run_gtest() {
  local name=$1 exe=$2
  local t; t=$(now)
  run_windows "$name" "$exe"
  if grep -q '^\[  FAILED  \]' "$work/$name.out" || ! grep -q '^\[  PASSED  \] [1-9][0-9]* tests\?\.$' "$work/$name.out"; then
    report_failure "$name" "GoogleTest did not report every test passed"
  else
    echo "windows-test: ok   $name: $(sed -n 's/^\[==========\] \(.*\) ran\. .*/\1/p' "$work/$name.out"), all passed, $(since "$t") under Wine"
  fi
}

# Waits for a file to exist, up to five seconds.
await() {
  for _ in $(seq 50); do
    [ -e "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

# --- tests that need no port ---------------------------------------------------------
run_gtest unit-tests "$build/tests/windows/pelmora_windows_unit_tests.exe"

# --- tests on the COM pair: COM5 is the program's end, COM6 the device's ------------------
rm -f "$work/com5-host" "$work/com6-device"
socat pty,raw,echo=0,link="$work/com5-host" pty,raw,echo=0,link="$work/com6-device" 2>"$work/socat.err" &
socat_pid=$!
pids+=("$socat_pid")
if await "$work/com5-host" && await "$work/com6-device"; then
  ln -sfn "$work/com5-host" "$WINEPREFIX/dosdevices/com5"
  ln -sfn "$work/com6-device" "$WINEPREFIX/dosdevices/com6"
  run_gtest com-tests "$build/tests/windows/pelmora_windows_com_tests.exe"
else
  echo "windows-test: FAIL com-tests: socat made no pseudo-terminal pair"; cat "$work/socat.err"
  failures=$((failures + 1))
fi
kill "$socat_pid" 2>/dev/null || true
wait "$socat_pid" 2>/dev/null || true
rm -f "$WINEPREFIX/dosdevices/com6"

# --- pelmora-cli.exe against the virtual device, linked as COM5 --------------------------
t=$(now)
head -c 20000 /dev/urandom >"$work/image.bin"
rm -f "$work/received.bin" "$WINEPREFIX/dosdevices/com5"
"$loader" --once --out "$work/received.bin" --link "$WINEPREFIX/dosdevices/com5" \
  >"$work/loader.out" 2>"$work/loader.err" &
loader_pid=$!
pids+=("$loader_pid")
if await "$WINEPREFIX/dosdevices/com5"; then
  run_windows cli "$build/cli/pelmora-cli.exe" --port COM5 --baud 115200 image.bin
  loader_status=0
  # The loader ends by itself after one complete download.
  for _ in $(seq 50); do kill -0 "$loader_pid" 2>/dev/null || break; sleep 0.1; done
  kill "$loader_pid" 2>/dev/null || true
  wait "$loader_pid" 2>/dev/null || loader_status=$?
  if ! grep -qx 'APP DownLoad Success !' "$work/cli.out"; then
    report_failure cli "no \"APP DownLoad Success !\" line"
    echo "--- loader (exit status $loader_status)"; cat "$work/loader.out" "$work/loader.err"
  elif ! cmp -s "$work/image.bin" "$work/received.bin"; then
    report_failure cli "the device received an image that differs from the one sent"
  else
    echo "windows-test: ok   cli: pelmora-cli.exe --port COM5 --baud 115200 sent $(stat -c %s "$work/image.bin") bytes;" \
         "the device's copy is identical; status lines: $(paste -sd '|' "$work/cli.out") in $(since "$t") under Wine"
  fi
else
  echo "windows-test: FAIL cli: the virtual device did not come up"; cat "$work/loader.out" "$work/loader.err"
  failures=$((failures + 1))
fi

# --- pelmora-cli.exe on a COM port with nothing behind it ---------------------------------
run_windows cli-absent "$build/cli/pelmora-cli.exe" --port COM17 image.bin
if grep -qx 'Open serial port fail!' "$work/cli-absent.out"; then
  echo "windows-test: ok   cli-absent: pelmora-cli.exe --port COM17 reports \"Open serial port fail!\"" \
       "(exit status $(cat "$work/cli-absent.status"))"
else
  report_failure cli-absent "no \"Open serial port fail!\" line"
fi

if [ "$failures" -gt 0 ]; then
  echo "windows-test: $failures stage(s) FAILED"
  exit 1
fi
echo "windows-test: PASSED (unit tests, COM tests, CLI download and absent port under Wine)"

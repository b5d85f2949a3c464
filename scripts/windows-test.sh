#!/usr/bin/env bash
# The Windows stage: cross-builds the 32-bit Windows programs with mingw-w64
# (preset "mingw", build/mingw), then runs them under Wine:
#   1. the tests that need no port;
#   2. the Win32 link tests and the engine tests of tests/engine, with COM5
#      and COM6 joined by a pseudo-terminal pair (the test plays the device on
#      COM6);
#   3. pelmora-cli.exe --port COM5 against the virtual device pelmora-loader,
#      with an image whose name is Chinese, and compares the image the device
#      received with the one sent;
#   4. pelmora-cli.exe on a COM port that does not exist (with the cause on
#      standard error), on an image that does not exist, --version, a bad
#      option, --list-ports with the device on COM5, a --json download whose
#      JSON Lines are parsed and checked, and an Intel HEX image converted,
#      sent and its temporary copy removed; --db, which this build refuses
#      with status 2 naming --log and pelmora-records import;
#   5. pelmora-cli.exe on COM3, COM4 and an absent COM18 at once (two boards
#      of one virtual device, one failing a chunk), then as a station over
#      boards replugged on COM3 and COM4 until Ctrl-C, with its --log record;
#   6. Pelmora.exe on a virtual screen (Xvfb), driven from outside by
#      gui_driver.exe as UI automation drives a program: COM5, the path,
#      "Application", Run, until "APP DownLoad Success !" (the image's name is
#      Chinese again); the device's image is compared; then the About box
#      through the system command, and closing the window;
#   7. Pelmora.exe closed during a download, while a slow device is taking
#      its time over the first chunk: the program must stop the download and
#      end within seconds, and a CLI download on the same COM5 afterwards shows
#      that the port was let go;
#   8. with --firmware: pelmora-cli.exe --port COM8 loads the demo application
#      into the emulated micro:bit (scripts/board.sh, QEMU), whose flash then
#      holds it byte for byte and whose line shows its banner; then Pelmora.exe
#      loads an image into the board running the demo, which is reset once
#      Run is clicked, and the flash is compared again.
#
#   scripts/windows-test.sh [--loader PATH] [--firmware DIR] [--fresh-prefix]
#     --loader PATH    a Linux build of pelmora-loader; without it the script
#                      builds one in build/mingw-host
#     --firmware DIR   the folder of pelmora-boot-microbit.elf and
#                      pelmora-demo-microbit.bin (the device preset's build)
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
firmware=""
fresh=0
while [ $# -gt 0 ]; do
  case "$1" in
    --loader) loader=$(realpath "$2"); shift 2 ;;
    --firmware) firmware=$(realpath "$2"); shift 2 ;;
    --fresh-prefix) fresh=1; shift ;;
    *) echo "windows-test.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
cd "$(dirname "$0")/.."
root=$PWD

missing=()
for tool in i686-w64-mingw32-g++-posix wine wineboot wineserver socat cmake ninja Xvfb; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if command -v dpkg-query >/dev/null &&
   ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed'; then
  missing+=("wine32:i386")
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "windows-test: SKIPPED, tool chain incomplete: ${missing[*]}" \
       "(Debian: dpkg --add-architecture i386; apt-get install g++-mingw-w64-i686 wine wine64 wine32:i386 socat xvfb xauth)"
  exit 77
fi

build=$root/build/mingw
work=$build/wine
mkdir -p "$work"
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine reads the command line in the locale's encoding: UTF-8 carries the
# Chinese file names whole. Its Windows ANSI code page stays 1252, so a
# program that opened files by their narrow names would fail on them.
export LC_ALL=C.UTF-8

pids=()
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
  fi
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

# The dialogs ask for the font 宋体 (SimSun), which Wine lacks; the CJK font
# that the desktop program uses stands in for it, as on a Linux desktop.
fonts_stamp="$WINEPREFIX/.pelmora-font-substitutes"
if [ ! -f "$fonts_stamp" ]; then
  {
    printf 'Windows Registry Editor Version 5.00\r\n\r\n'
    printf '[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes]\r\n'
    printf '"宋体"="WenQuanYi Micro Hei"\r\n"SimSun"="WenQuanYi Micro Hei"\r\n'
  } | iconv -f UTF-8 -t UTF-16 >"$work/font-substitutes.reg"
  # winepath ends its line with CRLF, as every Windows program does.
  wine regedit /S "$(winepath -w "$work/font-substitutes.reg" 2>/dev/null | tr -d '\r')" >/dev/null 2>&1
  wineserver -w
  touch "$fonts_stamp"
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
# A name outside the ANSI code page, as this program's users name their images.
cli_image=固件-镜像.bin
t=$(now)
head -c 20000 /dev/urandom >"$work/$cli_image"
rm -f "$work/received.bin" "$WINEPREFIX/dosdevices/com5"
"$loader" --once --out "$work/received.bin" --link "$WINEPREFIX/dosdevices/com5" \
  >"$work/loader.out" 2>"$work/loader.err" &
loader_pid=$!
pids+=("$loader_pid")
if await "$WINEPREFIX/dosdevices/com5"; then
  run_windows cli "$build/cli/pelmora-cli.exe" --port COM5 --baud 115200 "$cli_image"
  loader_status=0
  # The loader ends by itself after one complete download.
  for _ in $(seq 50); do kill -0 "$loader_pid" 2>/dev/null || break; sleep 0.1; done
  kill "$loader_pid" 2>/dev/null || true
  wait "$loader_pid" 2>/dev/null || loader_status=$?
  if ! grep -qx 'APP DownLoad Success !' "$work/cli.out"; then
    report_failure cli "no \"APP DownLoad Success !\" line"
    echo "--- loader (exit status $loader_status)"; cat "$work/loader.out" "$work/loader.err"
  elif ! cmp -s "$work/$cli_image" "$work/received.bin"; then
    report_failure cli "the device received an image that differs from the one sent"
  else
    echo "windows-test: ok   cli: pelmora-cli.exe --port COM5 --baud 115200 $cli_image sent $(stat -c %s "$work/$cli_image") bytes;" \
         "the device's copy is identical; status lines: $(paste -sd '|' "$work/cli.out") in $(since "$t") under Wine"
  fi
else
  echo "windows-test: FAIL cli: the virtual device did not come up"; cat "$work/loader.out" "$work/loader.err"
  failures=$((failures + 1))
fi

# --- pelmora-cli.exe on a COM port with nothing behind it ---------------------------------
run_windows cli-absent "$build/cli/pelmora-cli.exe" --port COM17 "$cli_image"
if ! grep -qx 'Open serial port fail!' "$work/cli-absent.out"; then
  report_failure cli-absent "no \"Open serial port fail!\" line"
elif ! grep -qF 'pelmora-cli: \\.\COM17: no such device' "$work/cli-absent.err"; then
  report_failure cli-absent "no cause \"pelmora-cli: \\\\.\\COM17: no such device\" on standard error"
else
  echo "windows-test: ok   cli-absent: pelmora-cli.exe --port COM17 reports \"Open serial port fail!\"" \
       "and \"$(grep -F 'pelmora-cli:' "$work/cli-absent.err" | tr -d '\r')\" (exit status $(cat "$work/cli-absent.status"))"
fi

# --- pelmora-cli.exe on an image that is not there: the system's reason, not "a folder" -------
run_windows cli-missing-image "$build/cli/pelmora-cli.exe" --port COM17 no-such-image.bin
if [ "$(cat "$work/cli-missing-image.status")" != 6 ]; then
  report_failure cli-missing-image "exit status not 6"
elif ! grep -qF 'pelmora-cli: no-such-image.bin: No such file or directory' "$work/cli-missing-image.err" ||
     grep -qF 'a folder' "$work/cli-missing-image.err"; then
  report_failure cli-missing-image "no \"pelmora-cli: no-such-image.bin: No such file or directory\" on standard error"
else
  echo "windows-test: ok   cli-missing-image: pelmora-cli.exe says" \
       "\"$(grep -F 'pelmora-cli:' "$work/cli-missing-image.err" | tr -d '\r')\" (exit status 6)"
fi

# --- pelmora-cli.exe: version, a bad option -------------------------------------------------
run_windows cli-version "$build/cli/pelmora-cli.exe" --version
if grep -qx 'pelmora-cli [0-9.]*' "$work/cli-version.out"; then
  echo "windows-test: ok   cli-version: $(cat "$work/cli-version.out")"
else
  report_failure cli-version "no \"pelmora-cli VERSION\" line"
fi
run_windows cli-bad-option "$build/cli/pelmora-cli.exe" --bogus "$cli_image"
if grep -qF "pelmora-cli: unknown option '--bogus'" "$work/cli-bad-option.err" &&
   grep -qF "Try 'pelmora-cli --help'." "$work/cli-bad-option.err" && [ ! -s "$work/cli-bad-option.out" ]; then
  echo "windows-test: ok   cli-bad-option: --bogus gets one line and the hint on standard error" \
       "(exit status $(cat "$work/cli-bad-option.status"))"
else
  report_failure cli-bad-option "no \"unknown option '--bogus'\" with the hint on standard error alone"
fi
# --- pelmora-cli.exe --db: this build keeps JSON Lines; pelmora-records import loads them -----
run_windows cli-db "$build/cli/pelmora-cli.exe" --db sqlite:records.sqlite --port COM17 "$cli_image"
if [ "$(cat "$work/cli-db.status")" = 2 ] &&
   grep -qF "pelmora-cli: --db: this build writes production records as JSON Lines only (--log FILE)" "$work/cli-db.err" &&
   grep -qF "pelmora-records import --db URL FILE" "$work/cli-db.err" && [ ! -s "$work/cli-db.out" ] &&
   [ ! -e "$work/records.sqlite" ]; then
  echo "windows-test: ok   cli-db: --db names --log and pelmora-records import, before any port (exit status 2)"
else
  report_failure cli-db "--db did not end with status 2 naming --log and pelmora-records import before any port"
fi

# --- pelmora-cli.exe: the port list and a JSON Lines download on COM5 ----------------------
t=$(now)
rm -f "$work/received.bin" "$WINEPREFIX/dosdevices/com5"
"$loader" --once --out "$work/received.bin" --link "$WINEPREFIX/dosdevices/com5" \
  >"$work/loader-json.out" 2>"$work/loader-json.err" &
loader_pid=$!
pids+=("$loader_pid")
if await "$WINEPREFIX/dosdevices/com5"; then
  run_windows cli-list "$build/cli/pelmora-cli.exe" --list-ports
  if grep -q '^COM5 \\\\\.\\COM5' "$work/cli-list.out"; then
    echo "windows-test: ok   cli-list: --list-ports shows $(grep '^COM5 ' "$work/cli-list.out")"
  else
    report_failure cli-list "COM5 is not in the list"
  fi
  run_windows cli-json "$build/cli/pelmora-cli.exe" --json --port=COM5 "$cli_image"
  for _ in $(seq 50); do kill -0 "$loader_pid" 2>/dev/null || break; sleep 0.1; done
  kill "$loader_pid" 2>/dev/null || true
  wait "$loader_pid" 2>/dev/null || true
  if ! json_check=$(python3 - "$work/cli-json.out" "$(stat -c %s "$work/$cli_image")" <<'PY'
import json, sys
events = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8") if line.strip()]
start, end = events[0], events[-1]
assert start["event"] == "start" and start["port"] == "COM5" and start["size"] == int(sys.argv[2]), start
assert end == {**end, "event": "end", "outcome": "success", "exit": 0, "bytes": int(sys.argv[2])}, end
statuses = [e["text"] for e in events if e["event"] == "status"]
assert statuses[-1] == "APP DownLoad Success !", statuses
print(f"{len(events)} events, end {json.dumps(end)}")
PY
  ); then
    report_failure cli-json "the JSON Lines are not those of a success"
  elif ! cmp -s "$work/$cli_image" "$work/received.bin"; then
    report_failure cli-json "the device received an image that differs from the one sent"
  else
    echo "windows-test: ok   cli-json: --json --port=COM5: $json_check; the device's copy is identical; $(since "$t") under Wine"
  fi
else
  echo "windows-test: FAIL cli-json: the virtual device did not come up"; cat "$work/loader-json.out" "$work/loader-json.err"
  failures=$((failures + 1))
fi

# --- pelmora-cli.exe with an Intel HEX image: converted, sent, its copy removed ---------------
t=$(now)
objcopy -I binary -O ihex --change-addresses 0x08000000 "$work/$cli_image" "$work/firmware.hex"
rm -f "$work/received.bin" "$WINEPREFIX/dosdevices/com5"
"$loader" --once --out "$work/received.bin" --link "$WINEPREFIX/dosdevices/com5" \
  >"$work/loader-hex.out" 2>"$work/loader-hex.err" &
loader_pid=$!
pids+=("$loader_pid")
if await "$WINEPREFIX/dosdevices/com5"; then
  run_windows cli-hex "$build/cli/pelmora-cli.exe" --port COM5 firmware.hex
  for _ in $(seq 50); do kill -0 "$loader_pid" 2>/dev/null || break; sleep 0.1; done
  kill "$loader_pid" 2>/dev/null || true
  wait "$loader_pid" 2>/dev/null || true
  size=$(stat -c %s "$work/$cli_image")
  if ! grep -qx 'APP DownLoad Success !' "$work/cli-hex.out"; then
    report_failure cli-hex "no \"APP DownLoad Success !\" line"
  elif ! cmp -s "$work/$cli_image" "$work/received.bin"; then
    report_failure cli-hex "the device received other bytes than those the HEX file describes"
  elif ! grep -qF "firmware.hex: Intel HEX, 0x08000000" "$work/cli-hex.err" ||
       ! grep -qF "pelmora-cli: COM5: $size bytes in " "$work/cli-hex.err"; then
    report_failure cli-hex "no conversion line or no success line on standard error"
  elif [ -n "$(find "$WINEPREFIX/drive_c" -name 'pel*.tmp' 2>/dev/null)" ]; then
    report_failure cli-hex "the converted copy was left behind: $(find "$WINEPREFIX/drive_c" -name 'pel*.tmp')"
  else
    echo "windows-test: ok   cli-hex: pelmora-cli.exe --port COM5 firmware.hex sent the $size bytes it describes;" \
         "$(grep -F 'bytes in' "$work/cli-hex.err" | tr -d '\r'); its copy removed; $(since "$t") under Wine"
  fi
else
  echo "windows-test: FAIL cli-hex: the virtual device did not come up"; cat "$work/loader-hex.out" "$work/loader-hex.err"
  failures=$((failures + 1))
fi

# --- pelmora-cli.exe on several ports at once, then as a station -----------------------------
# The virtual device serves two boards, published as COM3 and COM4 in a port
# folder of the stage's own; COM3 and COM4 of the Wine prefix are links to them.
several_stage() {
  local t ports=$work/ports loader_pid
  t=$(now)
  rm -rf "$ports" && mkdir -p "$ports"
  rm -f "$work"/several-received*.bin "$WINEPREFIX/dosdevices/com3" "$WINEPREFIX/dosdevices/com4"
  ln -sfn "$ports/COM3" "$WINEPREFIX/dosdevices/com3"
  ln -sfn "$ports/COM4" "$WINEPREFIX/dosdevices/com4"
  PELMORA_PORTS=$ports "$loader" --com 3 --devices 2 --out "$work/several-received.bin" --for COM4 --ack-ex 4 \
    >"$work/several-loader.out" 2>"$work/several-loader.err" &
  loader_pid=$!
  pids+=("$loader_pid")
  if ! await "$ports/COM3" || ! await "$ports/COM4"; then
    echo "windows-test: FAIL cli-several: the virtual devices did not come up"; cat "$work/several-loader.err"
    failures=$((failures + 1))
    return 1
  fi
  run_windows cli-several "$build/cli/pelmora-cli.exe" --json -p COM3 -p COM4 -p COM18 "$cli_image"
  kill "$loader_pid" 2>/dev/null || true
  wait "$loader_pid" 2>/dev/null || true
  if ! several_check=$(python3 - "$work/cli-several.out" <<'PY'
import json, sys
events = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8") if line.strip()]
ends = {e["port"]: e["outcome"] for e in events if e["event"] == "end"}
assert ends == {"COM3": "success", "COM4": "receive_failed", "COM18": "open_failed"}, ends
total = [e for e in events if e["event"] == "total"]
assert total == [{"event": "total", "devices": 3, "succeeded": 1, "failed": 2, "exit": 12}], total
assert all("port" in e for e in events if e["event"] != "total"), events
print(", ".join(f"{p} {o}" for p, o in ends.items()) + ", total exit 12")
PY
  ); then
    report_failure cli-several "the JSON Lines do not show COM3 success, COM4 receive_failed, COM18 open_failed"
  elif ! cmp -s "$work/$cli_image" "$work/several-received-COM3.bin"; then
    report_failure cli-several "COM3's device received an image that differs from the one sent"
  else
    echo "windows-test: ok   cli-several: --json -p COM3 -p COM4 -p COM18 at once: $several_check;" \
         "COM3's copy is identical; $(since "$t") under Wine"
  fi

  # The station: COM3's boards stay plugged in and fall silent after their
  # download, COM4's are unplugged; each is replugged as a fresh board 1.5 s later.
  t=$(now)
  # An empty record to start with: the program appends to it.
  : >"$work/station.jsonl"
  PELMORA_PORTS=$ports "$loader" --com 3 --devices 2 --replug 1.5 --out "$work/station-received.bin" \
    --for COM4 --replug-mode unplug >"$work/station-loader.out" 2>"$work/station-loader.err" &
  loader_pid=$!
  pids+=("$loader_pid")
  await "$ports/COM3" && await "$ports/COM4"
  (cd "$work" && exec wine "$build/cli/pelmora-cli.exe" --station --settle 1 -p COM3 -p COM4 --log station.jsonl \
     "$cli_image") >"$work/cli-station.raw" 2>"$work/cli-station.err" &
  local station_pid=$!
  pids+=("$station_pid")
  for _ in $(seq 600); do
    [ "$(grep -c '"port":"COM3"' "$work/station.jsonl")" -ge 3 ] &&
      [ "$(grep -c '"port":"COM4"' "$work/station.jsonl")" -ge 3 ] && break
    sleep 0.1
  done
  # Ctrl-C as a terminal sends it: Wine hands it to the program as a console event.
  kill -INT "$station_pid" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$station_pid" 2>/dev/null || break; sleep 0.1; done
  kill "$loader_pid" 2>/dev/null || true
  wait "$loader_pid" 2>/dev/null || true
  tr -d '\r' <"$work/cli-station.raw" >"$work/cli-station.out"
  echo "?" >"$work/cli-station.status"
  if kill -0 "$station_pid" 2>/dev/null; then
    report_failure cli-station "pelmora-cli.exe --station did not end on Ctrl-C"
  elif ! station_check=$(python3 - "$work/station.jsonl" "$work/station-loader.err" "$work/cli-station.out" <<'PY'
import json, re, sys
records = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
loader = open(sys.argv[2], encoding="utf-8").read()
summary = open(sys.argv[3], encoding="utf-8").read()
out = []
for port in ("COM3", "COM4"):
    mine = [r for r in records if r["port"] == port]
    confirmed = loader.count(f"{port}: all ")
    announced = loader.count(f"{port}: image of ")
    assert all(r["outcome"] == "success" and r["exit"] == 0 and len(r["sha256"]) == 64 for r in mine), mine
    assert len(mine) >= 3 and len(mine) == confirmed == announced, (port, len(mine), confirmed, announced)
    row = re.search(rf"^{port}\s+(\d+)\s+(\d+)$", summary, re.M)
    assert row and int(row.group(1)) == confirmed and row.group(2) == "0", summary
    out.append(f"{port} {confirmed} boards")
# One run: one id, the records numbered in the order they were written, each board loaded at its first try.
assert len({r["run_id"] for r in records}) == 1 and len(records[0]["run_id"]) == 32, records
assert [r["seq"] for r in records] == list(range(1, len(records) + 1)), records
assert all(r["attempt"] == 1 and r["bytes"] == r["size"] and r["reason"] == "" for r in records), records
print(", ".join(out) + ", one record and one download each, one run numbered in order")
PY
  ); then
    report_failure cli-station "boards, downloads, records and the summary do not agree"
    echo "--- station.jsonl"; cat "$work/station.jsonl" 2>/dev/null
    echo "--- loader"; cat "$work/station-loader.err"
  else
    echo "windows-test: ok   cli-station: --station --settle 1 -p COM3 -p COM4 --log (COM4's boards unplugged):" \
         "$station_check; stopped by Ctrl-C with its summary; $(since "$t") under Wine"
  fi
  rm -f "$WINEPREFIX/dosdevices/com3" "$WINEPREFIX/dosdevices/com4"
}
several_stage || true

# --- Pelmora.exe on a virtual screen, driven as UI automation does ------------------------
# The first free display number; the server listens on its Unix socket only.
free_display() {
  local n
  for n in $(seq 90 160); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      echo "$n"
      return 0
    fi
  done
  return 1
}

gui_stage() {
  local t display loader_status=0 pelmora_pid
  t=$(now)
  # Wine's programs so far ran without a display; the server keeps that.
  wineserver -k 2>/dev/null || true
  display=$(free_display) || { echo "windows-test: FAIL gui: no free X display number"; failures=$((failures + 1)); return 1; }
  Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X$display" ] && break
    sleep 0.1
  done
  export DISPLAY=":$display"
  wineserver -p >/dev/null 2>&1

  local gui_image=图形界面-镜像.bin
  head -c 30000 /dev/urandom >"$work/$gui_image"
  rm -f "$work/gui-received.bin" "$WINEPREFIX/dosdevices/com5"
  "$loader" --once --out "$work/gui-received.bin" --link "$WINEPREFIX/dosdevices/com5" \
    >"$work/gui-loader.out" 2>"$work/gui-loader.err" &
  loader_pid=$!
  pids+=("$loader_pid")
  if ! await "$WINEPREFIX/dosdevices/com5"; then
    echo "windows-test: FAIL gui: the virtual device did not come up"; cat "$work/gui-loader.out" "$work/gui-loader.err"
    failures=$((failures + 1))
    return 1
  fi

  (cd "$work" && exec timeout 300 wine "$build/ui/Pelmora.exe") >"$work/pelmora.out" 2>"$work/pelmora.err" &
  pelmora_pid=$!
  pids+=("$pelmora_pid")
  run_windows gui-download "$build/tests/windows/gui_driver.exe" download "$gui_image"
  for _ in $(seq 50); do kill -0 "$loader_pid" 2>/dev/null || break; sleep 0.1; done
  kill "$loader_pid" 2>/dev/null || true
  wait "$loader_pid" 2>/dev/null || loader_status=$?
  run_windows gui-about "$build/tests/windows/gui_driver.exe" about
  run_windows gui-close "$build/tests/windows/gui_driver.exe" close
  for _ in $(seq 100); do kill -0 "$pelmora_pid" 2>/dev/null || break; sleep 0.1; done

  local ok=1
  if ! grep -qx 'gui: final status: APP DownLoad Success ! after [0-9]* ms' "$work/gui-download.out"; then
    report_failure gui-download "no \"APP DownLoad Success !\" in the status control"
    echo "--- loader (exit status $loader_status)"; cat "$work/gui-loader.out" "$work/gui-loader.err"
    ok=0
  elif ! cmp -s "$work/$gui_image" "$work/gui-received.bin"; then
    report_failure gui-download "the device received an image that differs from the one sent"
    ok=0
  fi
  if ! grep -qx 'gui: about box open: 关于 Pelmora, button 确定' "$work/gui-about.out"; then
    report_failure gui-about "the system command 0x0013 opened no About box"
    ok=0
  fi
  if ! grep -qx 'gui: main window closed' "$work/gui-close.out"; then
    report_failure gui-close "the main window did not close"
    ok=0
  elif kill -0 "$pelmora_pid" 2>/dev/null; then
    echo "windows-test: FAIL gui-close: Pelmora.exe still runs after its window closed"
    failures=$((failures + 1))
    ok=0
  fi
  if [ "$ok" = 1 ]; then
    sed 's/^/windows-test:        /' "$work/gui-download.out" "$work/gui-about.out" "$work/gui-close.out"
    echo "windows-test: ok   gui: Pelmora.exe on Xvfb :$display sent $(stat -c %s "$work/$gui_image") bytes" \
         "($gui_image) to COM5; the device's copy is identical; About box and closing checked; $(since "$t") under Wine"
  fi
  close_during_download_stage || ok=0

  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
  wineserver -k 2>/dev/null || true
  unset DISPLAY
  [ "$ok" = 1 ]
}

# Pelmora.exe closed in the middle of a download: the device takes 5 s over
# each chunk, so the first chunk is still unanswered when the window closes.
# The window's end stops the download and waits, bounded, for it, then the
# program ends: exit code 0 (a worker that outlasted the wait would end the
# program with 1). The device stays up; a CLI download on COM5 afterwards
# shows that the port was closed and can be opened again.
#
# The device is slow to answer rather than slow on the line: bytes of a frame
# still crossing a slow line when the program ends would reach the device
# after it, and be read as the start of a frame that swallows the next
# host's handshake. (Under Wine on Xvfb, with no window manager, hiding the
# window takes 2 s: Wine waits that long for the window to be withdrawn.)
close_during_download_stage() {
  local t pelmora_pid loader_pid loader_status=0
  t=$(now)
  head -c 40000 /dev/urandom >"$work/slow-image.bin"
  head -c 2000 /dev/urandom >"$work/after-close.bin"
  rm -f "$work/after-close-received.bin" "$WINEPREFIX/dosdevices/com5"
  "$loader" --flash-delay 5000 --out "$work/after-close-received.bin" --link "$WINEPREFIX/dosdevices/com5" \
    >"$work/close-loader.out" 2>"$work/close-loader.err" &
  loader_pid=$!
  pids+=("$loader_pid")
  if ! await "$WINEPREFIX/dosdevices/com5"; then
    echo "windows-test: FAIL gui-close-during-download: the virtual device did not come up"
    cat "$work/close-loader.out" "$work/close-loader.err"
    failures=$((failures + 1))
    return 1
  fi

  (cd "$work" && exec timeout 300 wine "$build/ui/Pelmora.exe") >"$work/pelmora-close.out" 2>"$work/pelmora-close.err" &
  pelmora_pid=$!
  pids+=("$pelmora_pid")
  run_windows gui-close-during-download "$build/tests/windows/gui_driver.exe" close-during-download slow-image.bin
  # The Linux side of the Windows process ends with it.
  for _ in $(seq 50); do kill -0 "$pelmora_pid" 2>/dev/null || break; sleep 0.1; done
  run_windows cli-after-close "$build/cli/pelmora-cli.exe" --port COM5 after-close.bin
  kill "$loader_pid" 2>/dev/null || true
  wait "$loader_pid" 2>/dev/null || loader_status=$?

  local ok=1
  if ! grep -qx 'gui: Pelmora.exe ended [0-9]* ms after WM_CLOSE, exit code 0' "$work/gui-close-during-download.out"; then
    report_failure gui-close-during-download "Pelmora.exe did not end cleanly after WM_CLOSE during the download"
    echo "--- loader (exit status $loader_status)"; cat "$work/close-loader.out" "$work/close-loader.err"
    ok=0
  elif kill -0 "$pelmora_pid" 2>/dev/null; then
    echo "windows-test: FAIL gui-close-during-download: wine's Pelmora.exe process still runs"
    failures=$((failures + 1))
    ok=0
  elif ! grep -q '^pelmora-loader: download abandoned at [0-9]* of 40000 bytes: the host went away$' "$work/close-loader.err"; then
    echo "windows-test: FAIL gui-close-during-download: the device never saw the port closed mid-download"
    cat "$work/close-loader.err"
    failures=$((failures + 1))
    ok=0
  fi
  if ! grep -qx 'APP DownLoad Success !' "$work/cli-after-close.out"; then
    report_failure cli-after-close "no \"APP DownLoad Success !\" on COM5 after Pelmora.exe was closed"
    echo "--- loader (exit status $loader_status)"; cat "$work/close-loader.out" "$work/close-loader.err"
    ok=0
  elif ! cmp -s "$work/after-close.bin" "$work/after-close-received.bin"; then
    report_failure cli-after-close "the device received an image that differs from the one sent"
    ok=0
  fi
  [ "$ok" = 1 ] || return 1
  sed 's/^/windows-test:        /' "$work/gui-close-during-download.out"
  echo "windows-test:        device: $(grep -m1 'download abandoned' "$work/close-loader.err")"
  echo "windows-test: ok   gui-close-during-download: Pelmora.exe closed mid-download ended;" \
       "then pelmora-cli.exe sent $(stat -c %s "$work/after-close.bin") bytes on COM5, identical; $(since "$t") under Wine"
}

# Every failure is counted where it is found.
gui_stage || true

# --- the emulated micro:bit, linked as COM8 (and as COM5 for the desktop program) ----------
# pelmora-cli.exe loads the demo into the fresh board, whose loader waits for
# a host; the demo's banner then appears on the board's line. Then the
# desktop program loads an image of odd size: the board runs the demo and
# answers no host, so once Run is clicked the stage resets the board as a
# user presses its button (scripts/board.sh reset), and the loader takes the
# host's call.
board_stage() {
  local t board_pid pty size display pelmora_pid ok=1
  t=$(now)
  rm -f "$WINEPREFIX/dosdevices/com8" "$WINEPREFIX/dosdevices/com5"
  PELMORA_PORTS=$work/board-ports "$root/scripts/board.sh" --com 8 --link "$WINEPREFIX/dosdevices/com8" \
    --link "$WINEPREFIX/dosdevices/com5" --loader "$firmware/pelmora-boot-microbit.elf" \
    --monitor "$work/board.monitor" >"$work/board-qemu.out" 2>"$work/board-qemu.err" &
  board_pid=$!
  pids+=("$board_pid")
  if ! await "$WINEPREFIX/dosdevices/com8"; then
    echo "windows-test: FAIL board: the emulated micro:bit did not come up"; cat "$work/board-qemu.err"
    failures=$((failures + 1))
    return 1
  fi
  board_flash() {
    rm -f "$work/board-flash.bin"
    "$root/scripts/board.sh" monitor --monitor "$work/board.monitor" \
      "memsave 0x8000 $1 \"$work/board-flash.bin\"" >/dev/null 2>&1 || true
  }

  cp "$firmware/pelmora-demo-microbit.bin" "$work/demo.bin"
  size=$(stat -c %s "$work/demo.bin")
  run_windows cli-board "$build/cli/pelmora-cli.exe" --port COM8 demo.bin
  board_flash "$size"
  pty=$(head -n 1 "$work/board-qemu.out")
  local banner
  banner=$(timeout 5 python3 - "$pty" <<'PY' || true
import os, sys, time, tty
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
tty.setraw(fd)
got, end = b"", time.time() + 4.5
while b"\n" not in got.partition(b"Pelmora demo")[2] and time.time() < end:
    got += os.read(fd, 256)
print(got.decode(errors="replace").partition("Pelmora demo")[2].split("\r")[0])
PY
  )
  if ! grep -qx 'APP DownLoad Success !' "$work/cli-board.out"; then
    report_failure cli-board "no \"APP DownLoad Success !\" line from the emulated micro:bit"
    echo "--- board"; cat "$work/board-qemu.err"
    ok=0
  elif ! cmp -s "$work/demo.bin" "$work/board-flash.bin"; then
    report_failure cli-board "the board's flash differs from the demo application sent"
    ok=0
  elif [ -z "$banner" ]; then
    report_failure cli-board "the demo application's banner did not appear on the board's line"
    ok=0
  else
    echo "windows-test: ok   cli-board: pelmora-cli.exe --port COM8 loaded the demo ($size bytes) into the emulated" \
         "micro:bit; its flash is identical; the line shows \"Pelmora demo$banner\"; $(since "$t") under Wine"
  fi

  t=$(now)
  wineserver -k 2>/dev/null || true
  display=$(free_display) || { echo "windows-test: FAIL gui-board: no free X display number"; failures=$((failures + 1)); return 1; }
  Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb-board.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X$display" ] && break
    sleep 0.1
  done
  export DISPLAY=":$display"
  wineserver -p >/dev/null 2>&1
  head -c 7777 /dev/urandom >"$work/board-gui.bin"
  (cd "$work" && exec timeout 300 wine "$build/ui/Pelmora.exe") >"$work/pelmora-board.out" 2>"$work/pelmora-board.err" &
  pelmora_pid=$!
  pids+=("$pelmora_pid")
  (run_windows gui-board "$build/tests/windows/gui_driver.exe" download board-gui.bin) &
  local driver_pid=$!
  for _ in $(seq 600); do
    grep -q 'Run clicked' "$work/gui-board.raw" 2>/dev/null && break
    sleep 0.1
  done
  "$root/scripts/board.sh" reset --monitor "$work/board.monitor" >/dev/null 2>&1 || true
  wait "$driver_pid" || true
  run_windows gui-board-close "$build/tests/windows/gui_driver.exe" close
  for _ in $(seq 100); do kill -0 "$pelmora_pid" 2>/dev/null || break; sleep 0.1; done
  board_flash 7777
  kill "$board_pid" 2>/dev/null || true
  wait "$board_pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
  wineserver -k 2>/dev/null || true
  unset DISPLAY
  if ! grep -qx 'gui: final status: APP DownLoad Success ! after [0-9]* ms' "$work/gui-board.out"; then
    report_failure gui-board "no \"APP DownLoad Success !\" in the status control for the emulated micro:bit"
    echo "--- board"; cat "$work/board-qemu.err"
    ok=0
  elif ! cmp -s "$work/board-gui.bin" "$work/board-flash.bin"; then
    report_failure gui-board "the board's flash differs from the image the desktop program sent"
    ok=0
  else
    sed 's/^/windows-test:        /' "$work/gui-board.out"
    echo "windows-test: ok   gui-board: Pelmora.exe on COM5 loaded 7777 bytes into the emulated micro:bit after its" \
         "reset; its flash is identical; $(since "$t") under Wine"
  fi
  [ "$ok" = 1 ]
}
if [ -n "$firmware" ]; then
  board_stage || true
fi

if [ "$failures" -gt 0 ]; then
  echo "windows-test: $failures stage(s) FAILED"
  exit 1
fi
echo "windows-test: PASSED (unit tests, COM tests, CLI download, absent port, CLI version, bad option, port list and JSON download, several ports and the station, the GUI download and closing during a download${firmware:+, the emulated micro:bit} under Wine)"

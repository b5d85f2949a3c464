#!/usr/bin/env bash
# The emulated BBC micro:bit: QEMU's -M microbit runs Pelmora's loader, its
# UART on a pseudo-terminal that is linked as COMn in the port folder
# ($PELMORA_PORTS, otherwise ~/.pelmora/ports), so every front end loads it as
# it loads a board on a USB adapter:
#
#   scripts/board.sh &                                  # COM9, build/device/pelmora-boot-microbit.elf
#   build/default/cli/pelmora-cli -p COM9 build/device/pelmora-demo-microbit.bin
#   scripts/board.sh reset                              # the board's reset button
#
#   scripts/board.sh [--com N] [--link PATH] [--loader ELF] [--monitor SOCKET] [-- QEMU-OPTION...]
#       Starts the board, prints its pseudo-terminal as the first line of
#       standard output, and runs until Ctrl-C or SIGTERM; the COM link and
#       the monitor's socket go with it. --link also links the terminal at
#       PATH (a Wine prefix's dosdevices/com8, for example). Options after
#       -- go to qemu-system-arm (e.g. -icount shift=0 to count instructions).
#       The flash holds the loader alone at start (QEMU keeps no flash
#       between runs).
#   scripts/board.sh reset [--com N | --monitor SOCKET]
#       Resets the running board as its button does: the flash is kept, RAM
#       is lost, the loader listens for a host, then starts a valid
#       application. The board is held in reset for 1.5 s first: QEMU looks
#       for a program on the pseudo-terminal about once a second and passes
#       the board nothing before it has seen one, so a host started just
#       before the reset still reaches the loader's window.
#   scripts/board.sh monitor [--com N | --monitor SOCKET] COMMAND...
#       One command of QEMU's monitor, e.g. `memsave 0x8000 64 "flash.bin"`,
#       `info registers`; prints its answer.
#
# The monitor's socket is ${TMPDIR:-/tmp}/pelmora-board-COMn.monitor unless
# --monitor names one.
#
# Exit status: 0 after Ctrl-C or SIGTERM, 1 on a failure, 2 on a bad option,
# 77 when qemu-system-arm is missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
action=run
case "${1:-}" in
  reset|monitor) action=$1; shift ;;
esac

com=9
loader=$root/build/device/pelmora-boot-microbit.elf
monitor=""
extra_links=()
while [ $# -gt 0 ]; do
  case "$1" in
    --com) com=$2; shift 2 ;;
    --com=*) com=${1#--com=}; shift ;;
    --link) extra_links+=("$2"); shift 2 ;;
    --link=*) extra_links+=("${1#--link=}"); shift ;;
    --loader) loader=$2; shift 2 ;;
    --loader=*) loader=${1#--loader=}; shift ;;
    --monitor) monitor=$2; shift 2 ;;
    --monitor=*) monitor=${1#--monitor=}; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    --) shift; break ;;
    -*) echo "board.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if ! [[ "$com" =~ ^[1-9][0-9]*$ ]]; then
  echo "board.sh: --com takes a number from 1, not '$com'" >&2
  exit 2
fi
[ -n "$monitor" ] || monitor=${TMPDIR:-/tmp}/pelmora-board-COM$com.monitor

# Sends one command to the monitor and prints what it answers, without the prompts.
monitor_command() {
  python3 - "$monitor" "$*" <<'PY'
import socket, sys
path, command = sys.argv[1], sys.argv[2]
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
try:
    s.connect(path)
except OSError as e:
    sys.exit(f"board.sh: no board's monitor at {path}: {e.strerror}")
s.settimeout(30)
def until_prompt():
    data = b""
    while not data.endswith(b"(qemu) "):
        part = s.recv(4096)
        if not part:
            break
        data += part
    return data
until_prompt()
s.sendall(command.encode() + b"\n")
answer = until_prompt().decode(errors="replace").replace("\r", "")
lines = answer.split("\n")
# The monitor echoes the command line first and ends with its next prompt.
print("\n".join(line for line in lines[1:-1] if line), end="\n" if len(lines) > 2 else "")
PY
}

case "$action" in
  reset)
    monitor_command stop
    monitor_command system_reset
    sleep 1.5
    monitor_command cont
    exit ;;
  monitor)
    [ $# -gt 0 ] || { echo "board.sh: monitor needs a command" >&2; exit 2; }
    monitor_command "$*"; exit ;;
esac

if ! command -v qemu-system-arm >/dev/null; then
  echo "board.sh: qemu-system-arm is missing (Debian: apt-get install qemu-system-arm)" >&2
  exit 77
fi
if [ ! -f "$loader" ]; then
  echo "board.sh: no loader at $loader (build it: cmake --preset device && cmake --build --preset device)" >&2
  exit 1
fi

ports=${PELMORA_PORTS:-${HOME:-/tmp}/.pelmora/ports}
mkdir -p "$ports"
link=$ports/COM$com
if [ -e "$link" ] && [ ! -L "$link" ]; then
  echo "board.sh: $link exists and is not a symbolic link" >&2
  exit 1
fi

log=$(mktemp "${TMPDIR:-/tmp}/pelmora-board.XXXXXX")
rm -f "$monitor"
qemu_pid=""
pty=""
cleanup() {
  if [ -n "$qemu_pid" ]; then
    kill "$qemu_pid" 2>/dev/null || true
    wait "$qemu_pid" 2>/dev/null || true
  fi
  # A link goes only if it is still this board's.
  local l
  for l in "$link" "${extra_links[@]}"; do
    if [ -n "$pty" ] && [ "$(readlink "$l" 2>/dev/null)" = "$pty" ]; then
      rm -f "$l"
    fi
  done
  rm -f "$log" "$monitor"
}
trap cleanup EXIT
trap 'exit 0' INT TERM HUP

qemu-system-arm -M microbit -nographic -serial pty -monitor "unix:$monitor,server,nowait" \
  -kernel "$loader" "$@" </dev/null >"$log" 2>&1 &
qemu_pid=$!

for _ in $(seq 100); do
  pty=$(sed -n 's/^char device redirected to \(\/dev\/[^ ]*\) (label serial0).*/\1/p' "$log")
  [ -n "$pty" ] && break
  if ! kill -0 "$qemu_pid" 2>/dev/null; then
    echo "board.sh: qemu-system-arm ended at start:" >&2
    cat "$log" >&2
    qemu_pid=""
    exit 1
  fi
  sleep 0.05
done
if [ -z "$pty" ]; then
  echo "board.sh: qemu-system-arm named no pseudo-terminal:" >&2
  cat "$log" >&2
  exit 1
fi
for _ in $(seq 100); do
  [ -S "$monitor" ] && break
  sleep 0.05
done

# Made aside and renamed over an old link, so a host never finds the name missing.
for l in "$link" "${extra_links[@]}"; do
  ln -sfn "$pty" "$l.new$$"
  mv -T "$l.new$$" "$l"
done

echo "$pty"
echo "board.sh: micro:bit on $pty as COM$com (linked in $ports), monitor $monitor; Ctrl-C ends it" >&2
# QEMU's own messages (a guest error, its end) go on to standard error.
tail -n +2 -f "$log" --pid "$qemu_pid" >&2 &
wait "$qemu_pid" || true
qemu_pid=""
echo "board.sh: qemu-system-arm ended" >&2
exit 1

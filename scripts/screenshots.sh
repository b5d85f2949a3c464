#!/usr/bin/env bash
# Screenshots of the desktop program under Xvfb, with no window manager (so
# no title bars): both tabs, the system menu with the About entry, the About
# box and a running download against the virtual device on a slow line.
# Writes docs/pelmora-*.png. Closing the window mid-transfer at the end also
# checks that the program then ends.
#   scripts/screenshots.sh [BUILD_DIR]     (default build/default)
# Needs xvfb, xauth, xdotool, x11-utils, imagemagick and fonts-wqy-microhei.
set -euo pipefail
cd "$(dirname "$0")/.."

bin=${1:-build/default}
pelmora=$bin/ui/pelmora
loader=$bin/tools/loader/pelmora-loader
for program in "$pelmora" "$loader"; do
  [ -x "$program" ] || { echo "screenshots.sh: $program is missing; build first" >&2; exit 2; }
done
mkdir -p docs

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A free display of our own.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"

export PELMORA_PORTS=$work/ports
head -c 49152 /dev/urandom >"$work/firmware.bin"
# 19200 bit/s: the 48 KiB image takes about 25 seconds, long enough to watch.
"$loader" --com 1 --out "$work/received.bin" --baud 19200 >"$work/loader.out" 2>"$work/loader.err" &
pids+=($!)
for _ in $(seq 200); do [ -L "$PELMORA_PORTS/COM1" ] && break; sleep 0.05; done

"$pelmora" >"$work/pelmora.log" 2>&1 &
pelmora_pid=$!
pids+=("$pelmora_pid")
window=$(xdotool search --sync --onlyvisible --name '^Pelmora V1.1$' | head -n1)
xdotool windowfocus --sync "$window"
sleep 0.5

shot() {  # window, file
  import -window "$1" "docs/$2"
  echo "docs/$2"
}

# Application tab, ready to run: focus starts on the tick box.
xdotool key space Tab
xdotool type --delay 5 "$work/firmware.bin"
sleep 0.3
shot "$window" pelmora-application.png

# Comm Setting tab: the second tab sits right of "Application".
xdotool mousemove --window "$window" 135 10 click 1
sleep 0.5
shot "$window" pelmora-comm-setting.png

# The system menu: a right click on the tab row, right of the tabs.
xdotool mousemove --window "$window" 600 10 click 3
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$window")"
import -window root -crop "$((WIDTH + 60))x$((HEIGHT + 60))+$X+$Y" +repage docs/pelmora-system-menu.png
echo docs/pelmora-system-menu.png

# Its last entry opens the About box.
xdotool key Up Return
about=$(xdotool search --sync --onlyvisible --name '^关于 Pelmora$' | head -n1)
sleep 0.5
shot "$about" pelmora-about.png
xdotool key Return
sleep 0.5

# Back to the Application tab; Run is two Tab presses after the path box.
xdotool mousemove --window "$window" 40 10 click 1
sleep 0.3
xdotool windowfocus --sync "$window"
xdotool mousemove --window "$window" 170 270 click 1
sleep 4
shot "$window" pelmora-download.png

# Closing mid-transfer stops the worker, closes the port and ends the program.
xdotool windowfocus --sync "$window"
xdotool key Escape
for _ in $(seq 100); do kill -0 "$pelmora_pid" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$pelmora_pid" 2>/dev/null; then
  echo "screenshots.sh: pelmora did not end after its window closed" >&2
  exit 1
fi
wait "$pelmora_pid" || { echo "screenshots.sh: pelmora ended with status $?" >&2; exit 1; }
echo "pelmora ended after closing mid-transfer"

#!/usr/bin/env bash
# Screenshots of Pelmora.exe under Wine on a virtual screen (Xvfb), into docs/:
#   win32-application.png   the Application page after a download to the
#                           virtual device on COM5
#   win32-comm-setting.png  the Comm Setting page with COM5 chosen
#   win32-system-menu.png   the system menu with the About entry
#   win32-about.png         the About box
# Wine runs as a virtual desktop, so that it draws the title bars and the
# system menu itself (Xvfb has no window manager); every program of the
# prefix runs in it meanwhile, also gui_driver.exe, which must share the
# desktop to find the window. The setting is taken back at the end.
#
# Needs what scripts/windows-test.sh builds and prepares: build/mingw with
# Pelmora.exe and gui_driver.exe, its Wine prefix, and the Linux pelmora-loader
# in build/mingw-host. Run that script first.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/mingw
work=$build/wine
loader=$root/build/mingw-host/tools/loader/pelmora-loader
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

for needed in "$build/ui/Pelmora.exe" "$build/tests/windows/gui_driver.exe" "$loader" "$WINEPREFIX/.pelmora-font-substitutes"; do
  if [ ! -e "$needed" ]; then
    echo "windows-screenshots: $needed is missing; run scripts/windows-test.sh first" >&2
    exit 1
  fi
done
cmake --build --preset mingw --target Pelmora gui_driver >/dev/null

display=""
for n in $(seq 90 160); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=$n; break; fi
done
[ -n "$display" ] || { echo "windows-screenshots: no free X display number" >&2; exit 1; }

pids=()
cleanup() {
  wineserver -k 2>/dev/null || true
  wine reg delete 'HKCU\Software\Wine\Explorer' /v Desktop /f >/dev/null 2>&1 || true
  wineserver -w 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

wineserver -k 2>/dev/null || true
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$work/shots-xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display"
desktop=Pelmora
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v "$desktop" /d 1024x768 /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d "$desktop" /f >/dev/null 2>&1

driver() {
  (cd "$work" && wine "$build/tests/windows/gui_driver.exe" "$@") | tr -d '\r' | sed 's/^/windows-screenshots: /'
}

# The desktop window, at the size of the main window with its frame and a margin.
shot() {
  local out=$1 window
  sleep 0.7
  window=$(xdotool search --name "^$desktop - Wine desktop\$" | head -1)
  import -window "$window" -crop 720x590+0+0 +repage "$root/docs/$out"
  echo "windows-screenshots: docs/$out"
}

head -c 30000 /dev/urandom >"$work/shots-image.bin"
rm -f "$WINEPREFIX/dosdevices/com5"
"$loader" --once --out "$work/shots-received.bin" --link "$WINEPREFIX/dosdevices/com5" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "$WINEPREFIX/dosdevices/com5" ] && break; sleep 0.1; done

(cd "$work" && exec wine "$build/ui/Pelmora.exe") >/dev/null 2>&1 &
pids+=($!)

driver download shots-image.bin
shot win32-application.png
driver tab 1
shot win32-comm-setting.png
driver tab 0
driver menu
shot win32-system-menu.png
driver escape
driver about
shot win32-about.png
driver close

#!/usr/bin/env bash
# Sources the bash completion of pelmora-cli and pelmora-loader in a plain
# bash (no bash-completion package needed) and asks it what it would offer.
#   completion_test.sh SOURCE_DIR [PELMORA_CLI PELMORA_LOADER [PELMORA_RECORDS]]
# Given the programs, every long option their --help names must be offered.
set -uo pipefail
src=$1
cli=${2:+$(realpath "$2")}
loader=${3:+$(realpath "$3")}
records=${4:+$(realpath "$4")}
work=$(mktemp -d)
loaders=()
trap 'kill "${loaders[@]}" 2>/dev/null; wait; rm -rf "$work"' EXIT
failures=0

# Completes the words given, the last being the one under the cursor; prints
# the offers one a line, sorted.
complete_words() {
    local fn=$1; shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    "$fn"
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

# expect NAME EXPECTED-OFFERS(newline-separated) FN WORDS...
expect() {
    local name=$1 want=$2; shift 2
    local got
    got=$(complete_words "$@")
    if [ "$got" = "$(printf '%s\n' "$want" | sort)" ]; then
        echo "ok   $name"
    else
        echo "FAIL $name"; echo "  want: $(echo $want)"; echo "  got:  $(echo $got)"
        failures=$((failures + 1))
    fi
}

# contains NAME OFFER FN WORDS...: the offers include OFFER.
contains() {
    local name=$1 offer=$2; shift 2
    if complete_words "$@" | grep -qxF -- "$offer"; then
        echo "ok   $name"
    else
        echo "FAIL $name: '$offer' not among: $(complete_words "$@" | tr '\n' ' ')"
        failures=$((failures + 1))
    fi
}

source "$src/packaging/completion/pelmora-cli" || { echo "FAIL sourcing pelmora-cli"; exit 1; }
source "$src/packaging/completion/pelmora-loader" || { echo "FAIL sourcing pelmora-loader"; exit 1; }
source "$src/packaging/completion/pelmora-records" || { echo "FAIL sourcing pelmora-records"; exit 1; }
[[ $(complete -p pelmora-cli) == *"-F _pelmora_cli pelmora-cli" ]] || { echo "FAIL pelmora-cli not registered"; failures=$((failures + 1)); }
[[ $(complete -p pelmora-loader) == *"-F _pelmora_loader pelmora-loader" ]] || { echo "FAIL pelmora-loader not registered"; failures=$((failures + 1)); }

# A port folder with two virtual devices, COM3 and COM33, a file that is no
# link, a dangling COM link and a link of another name. The ports offered are
# the ones `pelmora-cli --list-ports` shows, found on the PATH like the
# program being completed.
export PELMORA_PORTS=$work/ports
mkdir -p "$PELMORA_PORTS"
touch "$PELMORA_PORTS/COM40"
ln -s "$work/gone" "$PELMORA_PORTS/COM4"
ln -s /dev/null "$PELMORA_PORTS/modem"
devices=()
if [ -n "$loader" ] && [ -n "$cli" ]; then
    PATH=$(dirname "$cli"):$PATH
    for com in 3 33; do
        "$loader" --com "$com" --out "$work/received-$com.bin" >"$work/loader-$com.out" 2>/dev/null &
        loaders+=($!)
    done
    for com in 3 33; do
        for _ in $(seq 500); do [ -s "$work/loader-$com.out" ] && break; sleep 0.01; done
        devices+=("$(head -n1 "$work/loader-$com.out")")
    done
    listed=$("$cli" --list-ports)
    listed_coms=$(awk '{print $1}' <<<"$listed")
    listed_devices=$(awk '{print $2}' <<<"$listed")

    expect "--port COM3 completes COM3 and COM33 only" "COM3
COM33" _pelmora_cli pelmora-cli --port COM3
    expect "--port COM offers only the COM names present" "$listed_coms" _pelmora_cli pelmora-cli --port COM
    expect "-p COM2 offers no absent COM2, COM20" "$(grep '^COM2' <<<"$listed_coms")" _pelmora_cli pelmora-cli -p COM2
    expect "--port=COM3 (split at =)" "COM3
COM33" _pelmora_cli pelmora-cli --port = COM3
    contains "--port= right after the =" COM33 _pelmora_cli pelmora-cli --port =
    expect "--port COM4 ignores a plain file COM40 and a dangling COM4" "$(grep '^COM4' <<<"$listed_coms")" \
        _pelmora_cli pelmora-cli --port COM4
    expect "--port /dev/pts/ offers the virtual devices, not every pty" "$(grep '^/dev/pts/' <<<"$listed_devices")" \
        _pelmora_cli pelmora-cli --port /dev/pts/
    contains "--port /dev/pts/ offers the virtual COM3" "${devices[0]}" _pelmora_cli pelmora-cli --port /dev/pts/
    expect "--port /dev/tty offers the serial devices present, not tty0-tty63" \
        "$(grep '^/dev/tty' <<<"$listed_devices")" _pelmora_cli pelmora-cli --port /dev/tty
    listed_usb=$(grep -o ' usb=[^ ]*' <<<"$listed" | cut -d= -f2)
    expect "--port usb= offers the adapters' VID:PID, not files" "$listed_usb" _pelmora_cli pelmora-cli --port usb =
    expect "--port=usb= offers the adapters' VID:PID, not files" "$listed_usb" _pelmora_cli pelmora-cli --port = usb =
    expect "-p serial=x offers no files" "$(grep -o ' serial=x[^ ]*' <<<"$listed" | cut -d= -f2)" \
        _pelmora_cli pelmora-cli -p serial = x
    for device in $listed_devices; do
        contains "--port offers $device, which --list-ports shows" "$device" _pelmora_cli pelmora-cli --port ""
    done
fi
expect "--port a completes all" "all" _pelmora_cli pelmora-cli --port a
expect "--port u offers the usb= selector" "usb=" _pelmora_cli pelmora-cli --port u
expect "-p s offers the serial= selector" "serial=" _pelmora_cli pelmora-cli -p s
expect "--port=by offers the by-id= selector" "by-id=" _pelmora_cli pelmora-cli --port = by
# Any other path, by file name completion.
mkdir -p "$work/dev"
touch "$work/dev/ttyFAKE0"
expect "--port completes a device path" "$work/dev/ttyFAKE0" _pelmora_cli pelmora-cli --port "$work/dev/tty"

# The speeds the Comm Setting page lists, read from its template.
bauds=$(grep -o 'IDC_COMBO_BAUD, "[0-9]*"' "$src/res/comm_page_template.cpp" | grep -o '[0-9][0-9]*')
[ -n "$bauds" ] || { echo "FAIL no speeds found in the Comm Setting template"; failures=$((failures + 1)); }
expect "--baud '' offers the window's speeds" "$bauds" _pelmora_cli pelmora-cli --baud ""
expect "-b 2 completes 28800, 230400" "28800
230400" _pelmora_cli pelmora-cli -b 2

expect "--po completes --port" "--port" _pelmora_cli pelmora-cli --po
expect "--ver completes --version" "--version" _pelmora_cli pelmora-cli --ver
expect "--l completes --list-ports, --log" "--list-ports
--log" _pelmora_cli pelmora-cli --l
cd "$work" && touch firmware.bin firmware.apk notes.txt
expect "the image completes from files" "firmware.apk
firmware.bin" _pelmora_cli pelmora-cli --port COM3 fir
expect "--log completes a file" "notes.txt" _pelmora_cli pelmora-cli --log no
# Options that take no value are followed by whatever comes next; those
# that take a number offer nothing.
expect "--station is followed by the image" "firmware.apk
firmware.bin" _pelmora_cli pelmora-cli --station fir
expect "--station --se offers --settle" "--settle" _pelmora_cli pelmora-cli --station --se
for option in -w --wait --settle --tries; do
    expect "$option offers nothing, not files" "" _pelmora_cli pelmora-cli "$option" ""
done
expect "--reset offers the lines" "dtr
rts" _pelmora_cli pelmora-cli --reset ""
expect "--reset=r (split at =)" "rts" _pelmora_cli pelmora-cli --reset = r
expect "--tr completes --trace, --tries" "--trace
--tries" _pelmora_cli pelmora-cli --tr

expect "loader --re completes --reply-command, --replug, --replug-mode" "--reply-command
--replug
--replug-mode" _pelmora_loader pelmora-loader --re
expect "loader --replug-mode offers the two modes" "answer
unplug" _pelmora_loader pelmora-loader --replug-mode ""
expect "loader --for COM1 completes COM names" "COM1
COM10
COM11
COM12
COM13
COM14
COM15
COM16
COM17
COM18
COM19" _pelmora_loader pelmora-loader --for COM1
expect "loader --out completes a file" "notes.txt" _pelmora_loader pelmora-loader --out no
expect "loader --out=FI (split at =)" "firmware.apk
firmware.bin" _pelmora_loader pelmora-loader --out = fir
expect "loader --com 2 completes numbers" "2
20" _pelmora_loader pelmora-loader --com 2
expect "loader --devices offers nothing" "" _pelmora_loader pelmora-loader --devices ""

# Every option a program's --help names is offered after "--".
offers_every_option() {
    local fn=$1 prog=$2 option offers options
    offers=$(complete_words "$fn" "${prog##*/}" --)
    options=$("$prog" --help 2>&1 | grep -o -- '--[a-z][a-z-]*' | sort -u)
    if ! grep -qx -- --help <<<"$options"; then
        echo "FAIL ${prog##*/} --help printed no options"
        failures=$((failures + 1))
        return
    fi
    local missing=0
    for option in $options; do
        if ! grep -qxF -- "$option" <<<"$offers"; then
            echo "FAIL ${prog##*/} --help names $option, the completion does not offer it"
            missing=$((missing + 1))
        fi
    done
    [ "$missing" = 0 ] && echo "ok   ${prog##*/}: offers every option of --help"
    failures=$((failures + missing))
}
[ -n "$cli" ] && offers_every_option _pelmora_cli "$cli"
[ -n "$loader" ] && offers_every_option _pelmora_loader "$loader"
[ -n "$records" ] && offers_every_option _pelmora_records "$records"

expect "records offers its commands" "export
import
report" _pelmora_records pelmora-records ""
expect "records --by offers the keys" "day
host
image
port
reason" _pelmora_records pelmora-records report --by ""
expect "cli --db offers the kinds of database" "postgresql://
sqlite:" _pelmora_cli pelmora-cli --db ""

if [ "$failures" -gt 0 ]; then
    echo "$failures completion check(s) failed"
    exit 1
fi
echo "all completion checks passed"

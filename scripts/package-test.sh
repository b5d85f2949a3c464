#!/usr/bin/env bash
# Checks the packages the way a user meets them.
#
#   scripts/package-test.sh [--build DIR]
#     The two .debs, pelmora-cli and pelmora, made by CPack from the Linux
#     build DIR (default build/package, which scripts/package.sh makes): their
#     control fields and contents; lintian without errors; both installed with
#     dpkg into a throw-away root
#     (dpkg --root, no container, no root rights needed); the programs run
#     from there, down to a download from the installed pelmora-cli to the
#     installed pelmora-loader; the manual pages render without warnings and
#     describe every option; the desktop entry validates; the completion loads;
#     apt could install the package on this machine (simulated).
#
#   scripts/package-test.sh --zip [--build DIR]
#     The Windows zip, made by CPack from the mingw build DIR (default
#     build/mingw): its contents, then pelmora-cli.exe and Pelmora.exe from
#     the unpacked zip under Wine (the window on a virtual screen, Xvfb).
#
# Exit status: 0 when every check passed, 1 when one failed, 77 when a tool
# is missing (nothing was checked).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

zip=0
build=""
while [ $# -gt 0 ]; do
  case "$1" in
    --zip) zip=1; shift ;;
    --build) build=$(realpath "$2"); shift 2 ;;
    *) echo "package-test.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

failures=0
ok() { echo "package-test: ok   $*"; }
fail() { echo "package-test: FAIL $*"; failures=$((failures + 1)); }
skip() { echo "package-test: SKIPPED, $*"; exit 77; }

need_tools() {
  local missing=() tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
  [ ${#missing[@]} -eq 0 ] || skip "missing: ${missing[*]} (scripts/install-deps.sh installs them)"
}

# The project's version, as the build was configured with it.
project_version() {
  sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"
}

# Checks that a program's --version prints "<name> <version>" when it has the
# option; a program without it yet must at least answer --help.
check_version() {
  local label=$1 name=$2 version=$3; shift 3
  local out
  out=$("$@" --version 2>&1 | tr -d '\r' || true)
  if grep -q "^$name " <<<"$out"; then
    if grep -qx "$name $version" <<<"$out"; then
      ok "$label --version: $name $version"
    else
      fail "$label --version printed '$(head -1 <<<"$out")', not '$name $version'"
    fi
  elif grep -q "^Usage: $name" <<<"$("$@" --help 2>&1 | tr -d '\r' || true)"; then
    echo "package-test: note $label has no --version yet; --help answers"
  else
    fail "$label answers neither --version nor --help: $(head -3 <<<"$out")"
  fi
}

# --- the Windows zip ----------------------------------------------------------------
if [ "$zip" = 1 ]; then
  need_tools cmake cpack wine wineboot wineserver Xvfb xdotool strings i686-w64-mingw32-g++-posix
  if ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed'; then
    skip "missing: wine32:i386 (scripts/install-deps.sh --windows)"
  fi
  if [ -z "$build" ]; then
    build=$root/build/mingw
    [ -f "$build/CMakeCache.txt" ] || cmake --preset mingw >/dev/null
  fi
  cmake --build "$build" --target Pelmora pelmora-cli
  version=$(project_version "$build")
  work=$build/package-test
  rm -rf "$work"
  mkdir -p "$work"
  cpack -G ZIP -B "$work" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack -G ZIP"; exit 1; }
  archive=$work/pelmora-$version-win32.zip
  [ -f "$archive" ] || { ls "$work"; fail "no $archive"; exit 1; }
  (cd "$work" && cmake -E tar xf "$archive")
  top=$work/pelmora-$version-win32
  listing=$(cd "$top" && find . -type f | sort | tr '\n' ' ')
  if [ "$listing" = "./LICENSE.txt ./Pelmora.exe ./README.txt ./pelmora-cli.exe " ]; then
    ok "zip holds $listing"
  else
    fail "zip holds $listing"
  fi
  if grep -q $'\r$' "$top/README.txt" && grep -q "Pelmora $version for Windows" "$top/README.txt"; then
    ok "README.txt: version $version, Windows line ends"
  else
    fail "README.txt lacks the version or its CRLF line ends"
  fi
  readme_missing=()
  for topic in --json "-p COM3 -p COM4" --station --tries --log PELMORA_PORT; do
    grep -qF -- "$topic" "$top/README.txt" || readme_missing+=("$topic")
  done
  [ ${#readme_missing[@]} -eq 0 ] && ok "README.txt covers --json, several ports, --station, --log and the environment" ||
    fail "README.txt lacks: ${readme_missing[*]}"

  # The version resource's texts ("1, 0, 0, 1"), in the UTF-16 they are stored in.
  entry=${version//./, }
  if strings -e l "$top/Pelmora.exe" | grep -qxF "$entry"; then
    ok "Pelmora.exe's version resource reads \"$entry\""
  else
    fail "Pelmora.exe's version resource lacks \"$entry\""
  fi

  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  # The prefix of the Windows stage when this Wine made it; otherwise a new
  # one (a prefix made before 32-bit Wine was installed runs no 32-bit program).
  export WINEPREFIX=$build/wine/prefix
  if [ ! -f "$WINEPREFIX/.pelmora-wine-version" ] ||
     [ "$(cat "$WINEPREFIX/.pelmora-wine-version")" != "$(wine --version)" ]; then
    export WINEPREFIX=$work/prefix
    wineboot --init >"$work/wineboot.log" 2>&1
    wineserver -w
  fi
  # A virtual screen of its own (Xvfb picks a free display), there before
  # the first Wine program: a wine server started without a display shows
  # no windows later.
  exec 9<> <(:)
  Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  trap 'wineserver -k 2>/dev/null || true; kill "$xvfb_pid" 2>/dev/null || true' EXIT
  display=""
  for _ in $(seq 50); do
    display=$(timeout 0.2 head -1 <&9 || true)
    [ -n "$display" ] && break
  done
  export DISPLAY=:${display:-none}

  # Wine's exit status says little: judge by the lines printed.
  (cd "$top" && timeout 120 wine pelmora-cli.exe --help) 2>"$work/help.err" | tr -d '\r' >"$work/help.out" || true
  if grep -q '^Usage: pelmora-cli' "$work/help.out" && grep -q -- '--port' "$work/help.out"; then
    ok "pelmora-cli.exe --help from the zip runs under Wine"
  else
    fail "pelmora-cli.exe --help under Wine printed: $(head -3 "$work/help.out") (is wine32:i386 installed?)"
  fi
  check_version "pelmora-cli.exe" pelmora-cli "$version" wine "$top/pelmora-cli.exe"

  # The window.
  if [ -z "$display" ]; then
    fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  else
    (cd "$top" && exec wine Pelmora.exe) >"$work/gui.out" 2>&1 &
    gui_pid=$!
    if window=$(timeout 90 xdotool search --sync --onlyvisible --name '^Pelmora V1.1$' 2>/dev/null | head -1) &&
       [ -n "$window" ]; then
      ok "Pelmora.exe from the zip shows its window \"Pelmora V1.1\" under Wine"
    else
      fail "Pelmora.exe from the zip showed no window \"Pelmora V1.1\" within 90 s"
    fi
    wineserver -k 2>/dev/null || true
    wait "$gui_pid" 2>/dev/null || true
  fi

  if [ "$failures" -gt 0 ]; then
    echo "package-test: $failures check(s) of the zip failed"
    exit 1
  fi
  echo "package-test: the zip passed every check"
  exit 0
fi

# --- the .deb -----------------------------------------------------------------------
need_tools cmake cpack dpkg dpkg-deb dpkg-shlibdeps lintian man desktop-file-validate file
if [ -z "$build" ]; then
  build=$root/build/package
  [ -f "$build/CMakeCache.txt" ] || skip "no build in $build (scripts/package.sh makes it)"
fi
version=$(project_version "$build")
arch=$(dpkg --print-architecture)
work=$build/package-test
rm -rf "$work"
mkdir -p "$work"

cpack -G DEB -B "$work" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack -G DEB"; exit 1; }
cli_deb=$work/pelmora-cli_${version}_$arch.deb
gui_deb=$work/pelmora_${version}_$arch.deb
for deb in "$cli_deb" "$gui_deb"; do
  [ -f "$deb" ] || { ls "$work"; fail "no ${deb##*/}"; exit 1; }
  ok "cpack made ${deb##*/}"
done

# Control fields.
field() { dpkg-deb -f "$1" "$2"; }
for deb in "$cli_deb" "$gui_deb"; do
  package=${deb##*/}
  package=${package%%_*}
  [ "$(field "$deb" Package)" = "$package" ] && [ "$(field "$deb" Version)" = "$version" ] &&
    [ "$(field "$deb" Section)" = electronics ] && [ "$(field "$deb" Priority)" = optional ] &&
    ok "control: $package $version, section electronics, priority optional" ||
    fail "control: $(field "$deb" Package) $(field "$deb" Version) $(field "$deb" Section) $(field "$deb" Priority)"
  grep -q dialout <<<"$(field "$deb" Description)" && ok "$package: the description tells of the dialout group" ||
    fail "$package: the description does not mention the dialout group"
done
# Computed from the programs: the C library for both, Qt for the desktop
# program only, which also needs the command line of its own version.
cli_depends=$(field "$cli_deb" Depends)
gui_depends=$(field "$gui_deb" Depends)
if grep -q 'libc6 (>=' <<<"$cli_depends" && ! grep -qi 'qt' <<<"$cli_depends"; then
  ok "pelmora-cli Depends, computed by dpkg-shlibdeps, without Qt: $cli_depends"
else
  fail "pelmora-cli Depends: $cli_depends"
fi
if grep -q 'libc6 (>=' <<<"$gui_depends" && grep -q 'libqt6widgets6' <<<"$gui_depends" &&
   grep -qF "pelmora-cli (= $version)" <<<"$gui_depends"; then
  ok "pelmora Depends: $gui_depends"
else
  fail "pelmora Depends: $gui_depends"
fi

# Contents.
contents_of() { dpkg-deb --fsys-tarfile "$1" | tar -t | grep -v '/$' | sort; }
expected="./usr/bin/pelmora-cli
./usr/bin/pelmora-loader
./usr/bin/pelmora-records
./usr/share/bash-completion/completions/pelmora-cli
./usr/share/bash-completion/completions/pelmora-loader
./usr/share/bash-completion/completions/pelmora-records
./usr/share/doc/pelmora-cli/README.md
./usr/share/doc/pelmora-cli/changelog.gz
./usr/share/doc/pelmora-cli/copyright
$(cd "$root" && find docs -maxdepth 1 \( -name '*.md' -o -name '*.png' \) -printf './usr/share/doc/pelmora-cli/%p\n')
./usr/share/man/man1/pelmora-cli.1.gz
./usr/share/man/man1/pelmora-loader.1.gz
./usr/share/man/man1/pelmora-records.1.gz"
if [ "$(contents_of "$cli_deb")" = "$(sort <<<"$expected")" ]; then
  ok "pelmora-cli contents: the $(wc -l <<<"$expected") files expected"
else
  fail "pelmora-cli contents differ from the expected:"; diff <(sort <<<"$expected") <(contents_of "$cli_deb") || true
fi
expected="./usr/bin/pelmora
./usr/share/applications/pelmora.desktop
./usr/share/doc/pelmora/changelog.gz
./usr/share/doc/pelmora/copyright
./usr/share/icons/hicolor/32x32/apps/pelmora.png
./usr/share/icons/hicolor/scalable/apps/pelmora.svg
./usr/share/man/man1/pelmora.1.gz"
if [ "$(contents_of "$gui_deb")" = "$(sort <<<"$expected")" ]; then
  ok "pelmora contents: the $(wc -l <<<"$expected") files expected"
else
  fail "pelmora contents differ from the expected:"; diff <(sort <<<"$expected") <(contents_of "$gui_deb") || true
fi

# lintian: no errors. Warnings are shown; informational tags are counted.
for deb in "$cli_deb" "$gui_deb"; do
  lintian_status=0
  lintian --fail-on error --allow-root --display-info "$deb" >"$work/lintian.txt" 2>&1 || lintian_status=$?
  errors=$(grep -c '^E: ' "$work/lintian.txt" || true)
  warnings=$(grep -c '^W: ' "$work/lintian.txt" || true)
  infos=$(grep -c '^I: ' "$work/lintian.txt" || true)
  grep '^[EW]: ' "$work/lintian.txt" || true
  if [ "$lintian_status" = 0 ] && [ "$errors" = 0 ]; then
    ok "lintian ${deb##*/}: $errors errors, $warnings warnings, $infos informational tags"
  else
    cat "$work/lintian.txt"; fail "lintian ${deb##*/}: $errors errors (exit status $lintian_status)"
  fi
done

# Installed with dpkg itself into a throw-away root: its own database, its
# own files; the libraries the programs need are this machine's. Both
# packages at once, so the desktop program's dependency on the command
# line's package is met by it.
inst=$work/root
mkdir -p "$inst/var/lib/dpkg/info" "$inst/var/lib/dpkg/updates" "$inst/var/lib/dpkg/triggers"
: >"$inst/var/lib/dpkg/status"
if dpkg --root="$inst" --force-not-root --force-depends --force-script-chrootless --log=/dev/null \
        -i "$cli_deb" "$gui_deb" >"$work/dpkg.log" 2>&1 &&
   [ "$(dpkg-query --admindir="$inst/var/lib/dpkg" -W -f='${Package} ${Status} ${Version}\n' pelmora pelmora-cli 2>/dev/null)" = \
     "pelmora install ok installed $version
pelmora-cli install ok installed $version" ]; then
  ok "dpkg -i into a throw-away root: pelmora-cli and pelmora $version installed"
else
  cat "$work/dpkg.log"; fail "dpkg -i into $inst"
fi
bin=$inst/usr/bin

# Every relative link of the installed README and docs/ pages leads to an
# installed file, and so does every installed path the README names.
docs=$inst/usr/share/doc/pelmora-cli
broken=()
while IFS= read -r page; do
  for target in $(grep -o '](\([^)#: ]*\)[)#]' "$page" | sed 's/^](//; s/.$//' | sort -u); do
    [ -e "$(dirname "$page")/$target" ] || broken+=("${page#"$docs"/} -> $target")
  done
done < <(find "$docs" -name '*.md')
for named in $(grep -o '/usr/share/[a-z0-9/._-]*' "$docs/README.md" | sed 's|/$||' | sort -u); do
  [ -e "$inst$named" ] || broken+=("README.md names $named")
done
if [ -f "$docs/README.md" ] && [ ${#broken[@]} -eq 0 ]; then
  ok "every relative link of the installed README and docs/ pages, and every installed path the README names, is installed"
else
  fail "references to files that are not installed: ${broken[*]:-no README}"
fi

check_version "pelmora-cli" pelmora-cli "$version" "$bin/pelmora-cli"
check_version "pelmora-loader" pelmora-loader "$version" "$bin/pelmora-loader"
check_version "pelmora-records" pelmora-records "$version" "$bin/pelmora-records"
if "$bin/pelmora-loader" --help 2>&1 | grep -q '^Usage: pelmora-loader'; then
  ok "pelmora-loader --help runs from the installed package"
else
  fail "pelmora-loader --help"
fi

# A download between the two installed programs.
head -c 10000 /dev/urandom >"$work/image.bin"
"$bin/pelmora-loader" --link "$work/port" --out "$work/received.bin" --once >"$work/loader.out" 2>"$work/loader.err" &
loader_pid=$!
for _ in $(seq 50); do
  [ -e "$work/port" ] && break
  sleep 0.1
done
cli_status=0
timeout 60 "$bin/pelmora-cli" --port "$work/port" "$work/image.bin" >"$work/cli.out" 2>&1 || cli_status=$?
kill "$loader_pid" 2>/dev/null || true
wait "$loader_pid" 2>/dev/null || true
if [ "$cli_status" = 0 ] && grep -qx 'APP DownLoad Success !' "$work/cli.out" &&
   cmp -s "$work/image.bin" "$work/received.bin"; then
  ok "installed pelmora-cli loaded an image into the installed pelmora-loader; the device got it whole"
else
  fail "download between the installed programs (exit status $cli_status): $(tr '\n' '|' <"$work/cli.out")"
fi

# The window starts (offscreen) and keeps running until it is stopped.
gui_status=0
QT_QPA_PLATFORM=offscreen timeout 3 "$bin/pelmora" >"$work/gui.out" 2>&1 || gui_status=$?
if [ "$gui_status" = 124 ]; then
  ok "installed pelmora starts and runs its window"
else
  fail "installed pelmora ended with status $gui_status: $(head -3 "$work/gui.out")"
fi

# Manual pages: no warnings from man (as lintian asks), and every option that
# a program's --help names is described.
for page in pelmora pelmora-cli pelmora-loader pelmora-records; do
  file=$inst/usr/share/man/man1/$page.1.gz
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$file" 2>&1 >/dev/null)
  text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$file" 2>/dev/null)
  missing=()
  if [ "$page" != pelmora ]; then
    for option in $("$bin/$page" --help 2>&1 | grep -o -- '--[a-z][a-z-]*' | sort -u); do
      grep -q -- "$option" <<<"$text" || missing+=("$option")
    done
  fi
  if [ -z "$warnings" ] && grep -q "^NAME" <<<"$text" && [ ${#missing[@]} -eq 0 ]; then
    ok "man $page: renders without warnings$([ "$page" != pelmora ] && echo ", describes every option of --help")"
  else
    fail "man $page: ${warnings:-no warnings}; options not described: ${missing[*]:-none}"
  fi
done
cli_page=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$inst/usr/share/man/man1/pelmora-cli.1.gz" 2>/dev/null)
section_missing=()
for section in "Exit status" "COM NAMES" "JSON OUTPUT" '"event"' ENVIRONMENT PELMORA_PORTS "SEE ALSO"; do
  grep -qi -- "$section" <<<"$cli_page" || section_missing+=("$section")
done
[ ${#section_missing[@]} -eq 0 ] && ok "man pelmora-cli: exit statuses, COM names, JSON Lines schema, environment" ||
  fail "man pelmora-cli lacks: ${section_missing[*]}"
# A section of a rendered page: from its heading to the next one.
man_section() { awk -v name="$1" '/^[A-Z]/ { on = ($0 == name) } on' <<<"$2"; }
synopsis=$(man_section SYNOPSIS "$cli_page")
description=$(man_section DESCRIPTION "$cli_page")
page_missing=()
for form in "pelmora-cli [OPTION]... IMAGE" "pelmora-cli -p PORT -p PORT... [OPTION]... IMAGE" \
            "pelmora-cli --station -p PORT... [OPTION]... IMAGE" "pelmora-cli --list-ports"; do
  grep -qF -- "$form" <<<"$synopsis" || page_missing+=("SYNOPSIS: $form")
  grep -qF -- "$form" <<<"$description" && page_missing+=("DESCRIPTION repeats the usage line $form")
done
grep -q "^EXAMPLES" <<<"$cli_page" && grep -q "pelmora-cli --station" <<<"$(man_section EXAMPLES "$cli_page")" ||
  page_missing+=("EXAMPLES")
for variable in PELMORA_PORT PELMORA_BAUD PELMORA_PORTS NO_COLOR PELMORA_DB; do
  grep -qw -- "$variable" <<<"$(man_section ENVIRONMENT "$cli_page")" || page_missing+=("ENVIRONMENT: $variable")
done
grep -q "^FILES" <<<"$cli_page" || page_missing+=("FILES")
for key in time host port device usb_serial image size sha256 outcome exit seconds run_id seq version baud \
           reason bytes attempt job_seconds transfer_seconds started; do
  grep -qE "^ +$key \((string|number)\)" <<<"$(man_section "PRODUCTION RECORD" "$cli_page")" ||
    page_missing+=("PRODUCTION RECORD: $key")
done
# The exit table, as --help makes it from the outcome table.
while read -r status name _; do
  grep -qE "^ +$status +$name " <<<"$cli_page" || page_missing+=("exit status $status $name")
done < <("$bin/pelmora-cli" --help | sed -n '/^Exit status/,$p' | grep -E '^ +[0-9]+ ')
[ ${#page_missing[@]} -eq 0 ] &&
  ok "man pelmora-cli: every usage form in SYNOPSIS only, EXAMPLES, ENVIRONMENT, FILES, the record's schema, the exit table" ||
  fail "man pelmora-cli: ${page_missing[*]}"
loader_page=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$inst/usr/share/man/man1/pelmora-loader.1.gz" 2>/dev/null)
said=$(man_section DESCRIPTION "$loader_page" | grep -o "without hardware" | wc -l)
[ "$said" = 1 ] && grep -q "^EXAMPLES" <<<"$loader_page" &&
  ok "man pelmora-loader: its description once, EXAMPLES" ||
  fail "man pelmora-loader: its DESCRIPTION says 'without hardware' $said times"

# Desktop entry.
entry=$inst/usr/share/applications/pelmora.desktop
if desktop-file-validate "$entry" >"$work/desktop.log" 2>&1 && grep -q "^Exec=pelmora$" "$entry" &&
   [ -x "$bin/pelmora" ] && grep -q "version $version" "$entry" &&
   [ -f "$inst/usr/share/icons/hicolor/32x32/apps/$(sed -n 's/^Icon=//p' "$entry").png" ]; then
  ok "desktop entry validates; its program and icon are installed; version $version"
else
  cat "$work/desktop.log"; fail "desktop entry"
fi

# Completion, as bash-completion loads it.
for program in pelmora-cli pelmora-loader pelmora-records; do
  if bash --norc -c "source '$inst/usr/share/bash-completion/completions/$program' && complete -p $program" >/dev/null 2>&1; then
    ok "bash completion for $program loads"
  else
    fail "bash completion for $program"
  fi
done

# Its dependencies are there to be had: apt would install it here.
if command -v apt-get >/dev/null; then
  if apt-get install -s "$cli_deb" "$gui_deb" >"$work/apt.log" 2>&1 &&
     grep -q "^Inst pelmora \|pelmora is already the newest version" "$work/apt.log" &&
     grep -q "^Inst pelmora-cli \|pelmora-cli is already the newest version" "$work/apt.log"; then
    ok "apt-get install -s ${cli_deb##*/} ${gui_deb##*/}: installable on this machine"
  else
    cat "$work/apt.log"; fail "apt-get install -s ${cli_deb##*/} ${gui_deb##*/}"
  fi
fi

if [ "$failures" -gt 0 ]; then
  echo "package-test: $failures check(s) of the .debs failed"
  exit 1
fi
echo "package-test: the .debs passed every check"

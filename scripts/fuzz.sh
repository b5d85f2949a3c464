#!/usr/bin/env bash
# Builds the libFuzzer harnesses (fuzz preset, clang) and runs them.
#   scripts/fuzz.sh [--seconds N | --runs N] [HARNESS...]
# Without a limit each harness runs 60 seconds; without names, every harness
# (the names are those of fuzz/corpus/*). Each starts from its corpus in
# fuzz/corpus/NAME, which it only reads; what it finds new goes to
# build/fuzz/fuzz/corpus/NAME, a crashing input to build/fuzz/findings/NAME-*.
# Prints the executions each harness reached; exits non-zero on a finding.
set -euo pipefail
cd "$(dirname "$0")/.."

limit=(-max_total_time=60)
names=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) limit=(-max_total_time="${2:?--seconds needs a number}"); shift 2 ;;
    --runs) limit=(-runs="${2:?--runs needs a number}"); shift 2 ;;
    --help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) names+=("$1"); shift ;;
  esac
done
if [ "${#names[@]}" = 0 ]; then
  for dir in fuzz/corpus/*/; do
    names+=("$(basename "$dir")")
  done
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

build=build/fuzz
mkdir -p "$build/findings"
status=0
for name in "${names[@]}"; do
  harness="$build/fuzz/fuzz_$name"
  if [ ! -x "$harness" ] || [ ! -d "fuzz/corpus/$name" ]; then
    echo "fuzz.sh: no harness named $name" >&2
    exit 2
  fi
  found="$build/fuzz/corpus/$name"
  log="$build/findings/$name.log"
  mkdir -p "$found"
  echo "== $name"
  if "$harness" "${limit[@]}" -print_final_stats=1 -artifact_prefix="$build/findings/$name-" \
       "$found" "fuzz/corpus/$name" >"$log" 2>&1; then
    result="no finding"
  else
    result="FINDING (see $log)"
    status=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  seconds=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  echo "$name: ${runs:-?} executions in ${seconds:-?} s, $result"
done
exit "$status"

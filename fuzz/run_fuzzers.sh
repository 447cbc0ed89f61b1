#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang and runs each one in turn.
#
#   fuzz/run_fuzzers.sh <seconds> [harness...]
#
# The harnesses are those of TEXMILL_FUZZ_HARNESSES in fuzz/CMakeLists.txt
# (all of them by default). Each runs as one process (-jobs=1 -workers=1)
# for <seconds>, seeded with its committed corpus and regression inputs. New
# inputs go to $BUILD_DIR/fuzz-work/<harness>, crash inputs and the log to
# $BUILD_DIR/fuzz-artifacts/<harness>/. A crash input found by this run is
# also copied to fuzz/regressions/<harness>/, where the corpus replay picks
# it up once it is committed, and the script exits with status 1. At the end
# a table shows, per harness, executions per second, total executions,
# coverage (edges, "cov") and features ("ft").
#
# Environment:
#   BUILD_DIR  clang build directory (default: <repository>/build-fuzz);
#              configured here with TEXMILL_BUILD_FUZZERS=ON if it is new
#   JOBS       parallel compile jobs (default 2)
#   CI         when set, new crash inputs are also printed in base64
#   MERGE=1    afterwards, add the inputs of the run that bring new coverage
#              to fuzz/corpus/<harness> (libFuzzer -merge=1)
set -euo pipefail

usage() {
  echo "usage: $0 <seconds> [harness...]" >&2
  exit 2
}
[[ $# -ge 1 && $1 =~ ^[0-9]+$ ]] || usage
seconds=$1
shift

fuzz_dir=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$fuzz_dir")
build=${BUILD_DIR:-$repo/build-fuzz}
jobs=${JOBS:-2}

# Largest input worth trying; 0 keeps libFuzzer's guess from the corpus.
max_len() {
  case $1 in
    read_header|read_raw) echo 20480 ;;  # 256 x 256 VQ textures
    probe) echo 256 ;;                   # GBIX, 64 scan bytes and a header
    args) echo 512 ;;
    archive) echo 8192 ;;                # a table and a few small textures
    prs) echo 20480 ;;                   # compressed textures
    encode) echo 16390 ;;                # a 64 x 64 RGBA image
    png) echo 24576 ;;                   # a 64 x 64 PNG, 16-bit RGBA at worst
    *) echo 0 ;;
  esac
}

# clang and its libFuzzer and sanitizer runtimes.
"$repo/scripts/deps.sh" clang libclang-rt-14-dev

# Configured every time, so that the harness list follows fuzz/CMakeLists.txt
# (CC and CXX only matter the first time).
CC=clang CXX=clang++ cmake -S "$repo" -B "$build" \
  -DTEXMILL_BUILD_FUZZERS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
mapfile -t all <"$build/fuzz/harnesses.txt"
harnesses=("$@")
[[ ${#harnesses[@]} -gt 0 ]] || harnesses=("${all[@]}")
for h in "${harnesses[@]}"; do
  [[ " ${all[*]} " == *" $h "* ]] || { echo "unknown harness $h; known: ${all[*]}" >&2; exit 2; }
done

cmake --build "$build" -j "$jobs" \
  --target $(printf 'fuzz_%s ' "${harnesses[@]}") >/dev/null

summary=()
new_regressions=()
status=0
for h in "${harnesses[@]}"; do
  work=$build/fuzz-work/$h
  artifacts=$build/fuzz-artifacts/$h
  mkdir -p "$work" "$artifacts"
  seeds=("$fuzz_dir/corpus/$h")
  [[ -d $fuzz_dir/regressions/$h ]] && seeds+=("$fuzz_dir/regressions/$h")
  binary=$build/fuzz/fuzz_$h
  command=("$binary" -max_total_time="$seconds" -max_len="$(max_len "$h")"
           -rss_limit_mb=2048 -timeout=10 -print_final_stats=1
           -jobs=1 -workers=1 -artifact_prefix="$artifacts/"
           "$work" "${seeds[@]}")
  echo "== $h: ${command[*]}"
  # With -jobs the fuzzing process writes fuzz-0.log in the current
  # directory; run from the artifacts directory so that it lands there.
  rm -f "$artifacts/fuzz-0.log"
  # Inputs left by earlier runs are not this run's findings.
  touch "$artifacts/.started"
  result=0
  (cd "$artifacts" && "${command[@]}") >"$artifacts/driver.log" 2>&1 || result=$?
  log=$artifacts/fuzz-0.log
  [[ -f $log ]] || log=$artifacts/driver.log

  stat() { sed -n "s/^stat::$1: *//p" "$log" | tail -n 1; }
  last=$(grep -E '^#[0-9]+.* cov: ' "$log" | tail -n 1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  mapfile -t found < <(find "$artifacts" -maxdepth 1 -type f -newer "$artifacts/.started" \
    \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \))
  crashes=${#found[@]}
  if [[ $result -ne 0 || $crashes -ne 0 ]]; then
    status=1
    echo "!! $h: fuzzer exit status $result, $crashes crash input(s) in $artifacts" >&2
    grep -m 5 -E 'ERROR|check failed|SUMMARY' "$log" >&2 || true
  fi
  if [[ $crashes -ne 0 ]]; then
    mkdir -p "$fuzz_dir/regressions/$h"
    for input in "${found[@]}"; do
      cp "$input" "$fuzz_dir/regressions/$h/"
      new_regressions+=("fuzz/regressions/$h/$(basename "$input")")
    done
  fi
  summary+=("$(printf '%-12s %10s %14s %8s %8s %6s' "$h" "$(stat average_exec_per_sec)" \
    "$(stat number_of_executed_units)" "${cov:-?}" "${ft:-?}" "$crashes")")

  if [[ ${MERGE:-0} == 1 ]]; then
    "$binary" -merge=1 -max_len="$(max_len "$h")" -rss_limit_mb=2048 -timeout=10 \
      "$fuzz_dir/corpus/$h" "$work" >"$artifacts/merge.log" 2>&1
    grep -E 'MERGE-OUTER: [0-9]+ new files' "$artifacts/merge.log" || true
  fi
done

echo
printf '%-12s %10s %14s %8s %8s %6s\n' harness exec/s execs cov ft crashes
printf '%s\n' "${summary[@]}"
if [[ ${#new_regressions[@]} -ne 0 ]]; then
  echo
  echo "!! New crash inputs, copied to the regression inputs of the work tree."
  echo "!! Commit them together with the fix, so that every run replays them:"
  printf '!!   %s\n' "${new_regressions[@]}"
  # A CI work tree is thrown away: its log keeps the inputs.
  if [[ -n ${CI:-} ]]; then
    for input in "${new_regressions[@]}"; do
      echo "!! $input, base64 (decode with base64 -d):"
      base64 "$repo/$input"
    done
  fi
fi
exit $status

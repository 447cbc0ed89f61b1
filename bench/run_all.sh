#!/usr/bin/env bash
# Builds the benchmarks (Release, TEXMILL_BUILD_BENCH=ON, tests off) and runs
# them all, printing every figure:
#   1. bench_decode  decoding speed as ratios to memcpy, with a summary of
#                    the medians against the targets;
#   2. bench_e2e     end-to-end ratios against a libpng-only baseline (four
#                    single textures; two batches through the texmill
#                    binary, 500 textures of 64x64 and 40 of 512x512, as it
#                    is, with -j1 and with -j2), the same 500 textures in an
#                    archive and a compressed archive against the loose
#                    files, and peak memory of texmill (also of -j2 against
#                    -j1). The machine's load average is printed beside the
#                    batches: other processes take processors away from -j,
#                    so run it on an idle machine or repeat it and take the
#                    best run.
#   3. bench_encode  VQ, small-VQ and YUV422 quality against baselines of
#                    the same run, and encode times.
#   4. bench_encode_e2e  texmill -e's path against libpng's own read plus the
#                    encoder, and texmill's peak memory encoding.
#
# Usage: bench/run_all.sh [build-dir]          (default build/bench)
# Environment:
#   JOBS=2                 parallel build jobs (the machine is shared)
#   DECODE_ARGS="..."      extra Google Benchmark flags for bench_decode
#                          (default: 9 repetitions, aggregates only)
#   E2E_ARGS="..."         extra flags for bench_e2e (--reps N, --batch-reps N)
#   ENCODE_ARGS="..."      flags for bench_encode (--quick: small images)
#   CALLGRIND=1            also count instructions of texmill against the
#                          baseline process on the batch with callgrind: a
#                          noise-free cross-check (takes several minutes)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(dirname "$here")"
build_dir="${1:-$source_dir/build/bench}"
jobs="${JOBS:-2}"

# Google Benchmark, and valgrind for the instruction counts.
extra=(libbenchmark-dev)
[[ "${CALLGRIND:-0}" == 1 ]] && extra+=(valgrind)
"$source_dir/scripts/deps.sh" "${extra[@]}"

echo "== configure and build (Release) in $build_dir"
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release \
  -DTEXMILL_BUILD_BENCH=ON -DTEXMILL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j "$jobs" --target bench_decode bench_e2e
cmake --build "$build_dir" -j "$jobs" --target bench_encode bench_encode_e2e

echo
echo "== machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "== bench_decode (ratios to memcpy of the output bytes, same run)"
# shellcheck disable=SC2086
"$build_dir/bench/bench_decode" ${DECODE_ARGS:-}

echo
echo "== bench_e2e"
# shellcheck disable=SC2086
"$build_dir/bench/bench_e2e" ${E2E_ARGS:-}

echo
echo "== bench_encode (VQ, small-VQ and YUV422 quality against baselines; encode time)"
# shellcheck disable=SC2086
"$build_dir/bench/bench_encode" ${ENCODE_ARGS:-}

echo
echo "== bench_encode_e2e (texmill -e against libpng's read and the encoder, same run; peak memory)"
"$build_dir/bench/bench_encode_e2e"

if [[ "${CALLGRIND:-0}" == 1 ]]; then
  echo
  echo "== instruction counts on the batch (callgrind)"
  work="$(mktemp -d /dev/shm/texmill-callgrind-XXXXXX)"
  trap 'rm -rf "$work"' EXIT
  # Builds the batch folder (and checks texmill on it); its timings are not
  # what this step reports.
  "$build_dir/bench/bench_e2e" --only-batch --batch-reps 1 --keep \
    >"$work/e2e.txt"
  folder="$(sed -n 's/^work folder: //p' "$work/e2e.txt")"
  count() {
    valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$@" \
      >/dev/null 2>"$work/cg.err"
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/cg.err"
  }
  texmill_ir="$(count "$build_dir/front_end/texmill" "$folder/small_pvr" \
    "$folder/small_out_0" -q)"
  baseline_ir="$(count "$build_dir/bench/bench_png_baseline" batch \
    "$folder/small_raw" "$folder/small_out_baseline")"
  rm -rf "$folder"
  awk -v t="$texmill_ir" -v b="$baseline_ir" 'BEGIN {
    printf "  texmill %.0f, baseline %.0f instructions: ratio %.4f (target <= 1.05)\n",
      t, b, t / b }'
fi

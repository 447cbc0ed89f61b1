#!/usr/bin/env bash
# Builds and runs the whole test suite twice: once in a normal Release build,
# once with AddressSanitizer (leak checks included) and
# UndefinedBehaviorSanitizer. Both runs also replay the committed fuzz corpus
# and regression inputs through every fuzz harness.
# usage: scripts/test.sh [--no-sanitizers]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j2
  ctest --test-dir "$dir" --output-on-failure -j2
}

run_suite build/test -DCMAKE_BUILD_TYPE=Release
if [ "${1:-}" != "--no-sanitizers" ]; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite build/sanitize -DCMAKE_BUILD_TYPE=Debug -DTEXMILL_SANITIZE=ON
fi

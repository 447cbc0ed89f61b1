#!/usr/bin/env bash
# Builds and tests Texmill in phases, naming each as it starts and ends, and
# finishes with one verdict line. A failed phase does not stop the later ones.
#
#   release suite        Release build: unit, end-to-end and install tests
#   sanitizer suite      the same tests under AddressSanitizer (leak checks
#                        included) and UndefinedBehaviorSanitizer
#   portable-path suite  the same tests with the SSE2 paths left out
#                        (TEXMILL_SSE2=OFF), so the portable detwiddling, VQ
#                        and pixel code is compiled and checked too
#   fuzz replay          the committed fuzz corpus and regression inputs
#                        through every fuzz harness, in the sanitizer and
#                        portable builds
#   fuzzing              only with --fuzz: each libFuzzer harness for the
#                        given number of seconds (fuzz/run_fuzzers.sh); new
#                        crash inputs land in fuzz/regressions/<harness>/
#
# usage: scripts/test.sh [--no-sanitizers] [--fuzz <seconds>]
# --no-sanitizers builds the portable-path suite as a Release build instead
# and replays the corpus in the release and portable builds.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: $0 [--no-sanitizers] [--fuzz <seconds>]" >&2
  exit 2
}
sanitize=1
fuzz_seconds=
while [ $# -gt 0 ]; do
  case $1 in
    --no-sanitizers) sanitize=0 ;;
    --fuzz) [[ ${2:-} =~ ^[0-9]+$ ]] || usage; fuzz_seconds=$2; shift ;;
    *) usage ;;
  esac
  shift
done

scripts/deps.sh

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
sanitized=(-DCMAKE_BUILD_TYPE=Debug -DTEXMILL_SANITIZE=ON)
release=(-DCMAKE_BUILD_TYPE=Release)
replay='^fuzz_replay_'

build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" "$@" >/dev/null && cmake --build "$dir" -j2
}

# The tests of a build directory, without the corpus replay.
suite() {
  local dir=$1
  shift
  build "$dir" "$@" && ctest --test-dir "$dir" --output-on-failure -j2 -E "$replay"
}

replay_in() {
  local dir
  for dir in "$@"; do
    echo "-- corpus replay in $dir"
    ctest --test-dir "$dir" --output-on-failure -j2 --no-tests=error -R "$replay" ||
      return 1
  done
}

passed=()
failed=()
started=$SECONDS
phase() {
  local name=$1
  shift
  local start=$SECONDS
  echo
  echo "==== $name: started"
  if "$@"; then
    passed+=("$name")
    echo "==== $name: passed ($((SECONDS - start)) s)"
  else
    failed+=("$name")
    echo "==== $name: FAILED ($((SECONDS - start)) s)"
  fi
}

phase "release suite" suite build/test "${release[@]}"
if [ $sanitize = 1 ]; then
  phase "sanitizer suite" suite build/sanitize "${sanitized[@]}"
  phase "portable-path suite" suite build/portable "${sanitized[@]}" -DTEXMILL_SSE2=OFF
  phase "fuzz replay" replay_in build/sanitize build/portable
else
  phase "portable-path suite" suite build/portable "${release[@]}" -DTEXMILL_SSE2=OFF
  phase "fuzz replay" replay_in build/test build/portable
fi
if [ -n "$fuzz_seconds" ]; then
  phase "fuzzing" env -u ASAN_OPTIONS -u UBSAN_OPTIONS BUILD_DIR="$PWD/build/fuzz" fuzz/run_fuzzers.sh "$fuzz_seconds"
fi

joined() {
  local out=$1
  shift
  for name in "$@"; do out+=", $name"; done
  echo "$out"
}
echo
elapsed=$((SECONDS - started))
if [ ${#failed[@]} -eq 0 ]; then
  echo "test.sh: PASSED: $(joined "${passed[@]}") ($elapsed s)"
else
  echo "test.sh: FAILED: $(joined "${failed[@]}"); passed: $(joined "${passed[@]:-none}") ($elapsed s)"
  exit 1
fi

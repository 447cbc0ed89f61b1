#!/usr/bin/env bash
# Builds Texmill with ThreadSanitizer (build/tsan, TEXMILL_TSAN=ON) and
# checks the code that runs on several threads at once:
#   1. the tests of parallel batches, of the PNG writer (pending PNGs and
#      their removal from every thread) and of the texture library's
#      thread safety;
#   2. texmill -j4 on a folder of every bundled example texture and archive,
#      24 times over, plus broken files, a name collision and a file whose
#      PNG cannot be written, compared with a -j1 run of the same folder.
# Any report of ThreadSanitizer fails the script. Takes a few minutes; not
# part of scripts/test.sh.
#
# usage: scripts/tsan.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
build=build/tsan
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEXMILL_TSAN=ON \
  -DTEXMILL_FUZZ_REPLAY=OFF >/dev/null
cmake --build "$build" -j2 --target texmill front_end_program_tests \
  png_writer_test texture_library_threads_test

export TSAN_OPTIONS="halt_on_error=1 exitcode=66"
echo "== tests under ThreadSanitizer"
ctest --test-dir "$build" --output-on-failure -j2 \
  -R 'FrontEndParallel|FrontEndSafety|PngWriterTest|Threads'

echo "== texmill -j4 on a mixed folder"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in" "$work/out1" "$work/out4"
for copy in $(seq -w 1 24); do
  for texture in examples/textures/*.pv[rm]; do
    cp "$texture" "$work/in/${copy}_$(basename "$texture")"
  done
done
head -c 40 /dev/zero >"$work/in/broken.pvr"
cp examples/textures/bump_twiddle.pvr "$work/in/Collide.pvr"
cp examples/textures/yuv422_rectangle.pvr "$work/in/Collide.PVR"
mkdir "$work/out1/01_yuv422_rectangle.png" "$work/out4/01_yuv422_rectangle.png"
run() {
  local files=$1 status=0
  "$build/front_end/texmill" "$work/in" "$work/out$files" "-j$files" \
    >"$work/stdout$files" 2>"$work/stderr$files" || status=$?
  if [ "$status" -ne 2 ] || grep -q ThreadSanitizer "$work/stderr$files"; then
    echo "texmill -j$files: status $status (expected 2)"
    cat "$work/stderr$files"
    exit 1
  fi
}
run 1
run 4
sed -i "s#$work/out4#$work/out1#g" "$work/stdout4" "$work/stderr4"
cmp "$work/stdout1" "$work/stdout4"
cmp "$work/stderr1" "$work/stderr4"
diff -r "$work/out1" "$work/out4"
echo "tsan.sh: no data race reported; -j4 printed and wrote what -j1 did ($(ls "$work/out4" | wc -l) entries)"

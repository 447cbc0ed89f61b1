#!/usr/bin/env bash
# Builds texmill and converts the bundled example textures into out/examples.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTEXMILL_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j2 --target texmill
mkdir -p out/examples
build/release/front_end/texmill examples/textures out/examples
echo "PNG files written to out/examples/"

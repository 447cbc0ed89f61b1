#!/usr/bin/env bash
# Builds Texmill (static or shared library), installs it into a temporary
# prefix and builds a small C program against the installed library twice:
# through find_package(Texmill) and through pkg-config. The installed texmill
# and the programs run without LD_LIBRARY_PATH. Also checks the man
# page renders without warnings and documents every option of the help text.
# usage: install_test.sh <source dir> <work dir> static|shared
set -euo pipefail
src=$1
work=$2
kind=$3
shared=OFF
[ "$kind" = shared ] && shared=ON

rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"
texture="$src/examples/textures/argb1555_rectangle.pvr"

cmake -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
  -DTEXMILL_BUILD_TESTS=OFF -DBUILD_SHARED_LIBS=$shared >/dev/null
cmake --build "$work/build" -j2 >/dev/null
cmake --install "$work/build" --prefix "$prefix" >/dev/null

libdir=$(ls -d "$prefix"/lib* | head -n 1)
test -x "$prefix/bin/texmill"
test -f "$prefix/include/texmill/pvr.h"
test -f "$prefix/share/man/man1/texmill.1"
if [ "$shared" = ON ]; then
  # A versioned shared library with its SONAME.
  soname=$(objdump -p "$libdir"/libtexmill_pvr.so | awk '/SONAME/ {print $2}')
  [ "$soname" = libtexmill_pvr.so.1 ] || { echo "unexpected SONAME '$soname'"; exit 1; }
  # Only the documented Pvr functions are exported.
  extra=$(nm -D --defined-only "$libdir"/libtexmill_pvr.so | awk '{print $3}' | grep -v '^Pvr' || true)
  [ -z "$extra" ] || { echo "unexpected exported symbols: $extra"; exit 1; }
  # texmill finds the library through a run path relative to itself.
  runpath=$(objdump -p "$prefix/bin/texmill" | awk '/RUNPATH|RPATH/ {print $2}')
  # shellcheck disable=SC2016
  [[ $runpath == '$ORIGIN/'* ]] || { echo "texmill's run path '$runpath' is not relative"; exit 1; }
fi

# The installed texmill converts a texture without help from the environment,
# also after the whole prefix has moved elsewhere.
unset LD_LIBRARY_PATH
convert_with() {
  rm -f "$work/converted.png"
  "$1/bin/texmill" "$texture" "$work/converted.png" -q
  test -s "$work/converted.png" || { echo "texmill in $1 wrote no PNG"; exit 1; }
}
convert_with "$prefix"
mv "$prefix" "$work/moved"
convert_with "$work/moved"
mv "$work/moved" "$prefix"

# find_package
cmake -S "$src/tests/install/consumer" -B "$work/consumer" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/consumer" >/dev/null
"$work/consumer/consumer" "$texture"

# pkg-config
export PKG_CONFIG_PATH="$libdir/pkgconfig"
if [ "$shared" = ON ]; then
  # Outside the system's library folders a program finds the shared library
  # through a run path of its own.
  flags="$(pkg-config --cflags --libs texmill-pvr) -Wl,-rpath,$(pkg-config --variable=libdir texmill-pvr)"
else
  flags=$(pkg-config --cflags --libs --static texmill-pvr)
fi
# shellcheck disable=SC2086
cc -std=c99 -Wall -Wextra -o "$work/consumer-pc" "$src/tests/install/consumer/consumer.c" $flags
"$work/consumer-pc" "$texture"

# The man page renders cleanly and covers every option of the help text.
warnings=$(groff -ww -man -z "$prefix/share/man/man1/texmill.1" 2>&1)
[ -z "$warnings" ] || { echo "man page warnings: $warnings"; exit 1; }
man_text=$(groff -man -Tascii "$prefix/share/man/man1/texmill.1" 2>/dev/null | col -b)
help_text=$("$prefix/bin/texmill" '-?' 2>&1 >/dev/null || true)
options=$(grep -o -P '(?<=^|[ [|])-([a-z?]|[0-9]+)(?=[] |<]|$)' <<<"$help_text" | sort -u)
# -i -q -j -? -w -h -r -t -v -16 -32 -64 -128 -565 -1555 -4444 -y -b -n -m
count=$(wc -w <<<"$options")
[ "$count" -eq 20 ] || { echo "help text: found $count options, expected 20"; exit 1; }
while read -r option; do
  grep -q -F -- "$option" <<<"$man_text" || { echo "man page lacks $option"; exit 1; }
done <<<"$options"
# The long options beside them.
for option in --help --version; do
  grep -q -F -- "$option" <<<"$man_text" || { echo "man page lacks $option"; exit 1; }
done
echo "install test ($kind) passed"

#!/usr/bin/env bash
# Builds Texmill (static or shared library), installs it into a temporary
# prefix and builds a small C program against the installed library twice:
# through find_package(Texmill) and through pkg-config. The installed texmill
# and the programs run without LD_LIBRARY_PATH; each prints the library's
# version, which must be the installed header's. The library defines no
# global symbol but the header's functions and the project's namespace pvr.
# Also checks the man page renders without warnings and documents every
# option of the help text.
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
version=$(sed -n 's/^#define TEXMILL_VERSION_STRING "\(.*\)"$/\1/p' "$prefix/include/texmill/version.h")
[ -n "$version" ] || { echo "no version in the installed texmill/version.h"; exit 1; }

# The functions the installed header declares, one a line.
header_functions=$(grep -o -P 'PVR_API [^(;]*?\K\bPvr\w+(?=\()' "$prefix/include/texmill/pvr.h" | sort -u)
[ -n "$header_functions" ] || { echo "no functions found in the installed header"; exit 1; }
if [ "$shared" = ON ]; then
  # A versioned shared library with its SONAME.
  soname=$(objdump -p "$libdir"/libtexmill_pvr.so | awk '/SONAME/ {print $2}')
  [ "$soname" = libtexmill_pvr.so.1 ] || { echo "unexpected SONAME '$soname'"; exit 1; }
  # It exports exactly the header's functions.
  exported=$(nm -D --defined-only "$libdir"/libtexmill_pvr.so | awk '{print $3}' | sort -u)
  [ "$exported" = "$header_functions" ] || {
    echo "exports differ from the header's functions:"
    diff <(echo "$header_functions") <(echo "$exported") || true
    exit 1
  }
  # texmill finds the library through a run path relative to itself.
  runpath=$(objdump -p "$prefix/bin/texmill" | awk '/RUNPATH|RPATH/ {print $2}')
  # shellcheck disable=SC2016
  [[ $runpath == '$ORIGIN/'* ]] || { echo "texmill's run path '$runpath' is not relative"; exit 1; }
else
  # Every global symbol the archive defines is a function of the header or
  # lives in namespace pvr (mangled _ZN3pvr..., _ZNK3pvr..., and the guard
  # variables and local statics of such names); every function of the
  # header is defined.
  defined=$(nm -g --defined-only "$libdir"/libtexmill_pvr.a | awk 'NF == 3 {print $3}' | sort -u)
  stray=$(grep -v -x -F "$header_functions" <<<"$defined" |
    grep -v -E '^_Z(GV|T[VIS])?Z?N[rVKRO]*3pvr' || true)
  [ -z "$stray" ] || { echo "archive symbols outside the header and namespace pvr:"; c++filt <<<"$stray"; exit 1; }
  missing=$(grep -v -x -F "$defined" <<<"$header_functions" || true)
  [ -z "$missing" ] || { echo "header functions the archive lacks: $missing"; exit 1; }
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
# The consumer prints the library's version and the text of a failed open.
run_consumer() {
  local output
  output=$("$1" "$texture") || { echo "$1 failed: $output"; exit 1; }
  echo "$output"
  grep -q -x "version $version" <<<"$output" || { echo "$1: not version $version"; exit 1; }
  grep -q -x "no such file.pvm: the file cannot be opened for reading" <<<"$output" ||
    { echo "$1: no text for a failed open"; exit 1; }
}
run_consumer "$work/consumer/consumer"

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
run_consumer "$work/consumer-pc"

# The man page renders cleanly and covers every option of the help text.
warnings=$(groff -ww -man -z "$prefix/share/man/man1/texmill.1" 2>&1)
[ -z "$warnings" ] || { echo "man page warnings: $warnings"; exit 1; }
man_text=$(groff -man -Tascii "$prefix/share/man/man1/texmill.1" 2>/dev/null | col -b)
help_text=$("$prefix/bin/texmill" '-?' 2>&1 >/dev/null || true)
options=$(grep -o -P '(?<=^|[ [|])-([a-z?]|[0-9]+)(?=[] |<]|$)' <<<"$help_text" | sort -u)
# -i -q -j -? -w -h -r -t -v -16 -32 -64 -128 -565 -1555 -4444 -y -b -n -m -e -g
count=$(wc -w <<<"$options")
[ "$count" -eq 22 ] || { echo "help text: found $count options, expected 22"; exit 1; }
while read -r option; do
  grep -q -F -- "$option" <<<"$man_text" || { echo "man page lacks $option"; exit 1; }
done <<<"$options"
# The long options beside them.
for option in --help --version; do
  grep -q -F -- "$option" <<<"$man_text" || { echo "man page lacks $option"; exit 1; }
done
echo "install test ($kind) passed"

#!/usr/bin/env bash
# Cross-builds Texmill for 64-bit Windows on Debian, from Debian's packages
# only: the mingw-w64 compilers (posix threads) and their zlib, Wine to run
# the tests, and libpng and GoogleTest compiled here from Debian's own
# sources into build/windows-deps (once; delete that folder to rebuild them).
# It installs what is missing (apt-get, with sudo when not root), builds
# everything into build/windows, and prints the path of the standalone
# texmill.exe as its last line. Then the tests run under Wine with
#   ctest --test-dir build/windows -j2 --output-on-failure
#
# usage: scripts/build-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
deps=$root/build/windows-deps
prefix=$deps/prefix
toolchain=$root/cmake/mingw-w64-x86_64.cmake
cross=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release)

scripts/deps.sh g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 \
  dpkg-dev googletest

# The deb-src lines for this host's own Debian archives and suites (those of
# its release, updates and security), from the deb entries of its package
# sources, in either of apt's two formats.
host_sources() {
  local codename
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk -v codename="$codename" '
      function flush(   i, j, n, u, options) {
        if (types ~ /(^| )deb( |$)/ && enabled != "no")
          for (i = 1; i <= nsuites; i++)
            if (suites[i] == codename || index(suites[i], codename "-") == 1) {
              options = signedBy != "" ? "[signed-by=" signedBy "] " : ""
              n = split(uris, u, " ")
              for (j = 1; j <= n; j++)
                print "deb-src " options u[j] " " suites[i] " " components
            }
        types = uris = components = signedBy = enabled = ""
        nsuites = 0
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      {
        key = tolower($1); sub(/:$/, "", key)
        $1 = ""; sub(/^[ \t]+/, "")
        if (key == "types") types = $0
        else if (key == "uris") uris = $0
        else if (key == "suites") nsuites = split($0, suites, " ")
        else if (key == "components") components = $0
        else if (key == "signed-by") signedBy = $0
        else if (key == "enabled") enabled = tolower($0)
      }
      END { flush() }' "$file"
  done
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    awk -v codename="$codename" '$1 == "deb" {
      line = $0; sub(/^deb[ \t]+/, "", line)
      options = ""
      if (line ~ /^\[/) {
        options = substr(line, 1, index(line, "]")) " "
        line = substr(line, index(line, "]") + 1)
      }
      split(line, words, " ")
      if (words[2] == codename || index(words[2], codename "-") == 1)
        print "deb-src " options line
    }'
}

# Unpacks Debian's libpng source package (with Debian's patches applied)
# into $deps/src and prints its folder. apt works on lists and a cache of its
# own here: the host's package sources and lists stay as they are.
fetch_libpng() {
  local work=$deps/apt
  rm -rf "$work" "$deps/src"
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/parts" \
    "$deps/src"
  host_sources >"$work/sources.list"
  if [ ! -s "$work/sources.list" ]; then
    echo "build-windows.sh: no Debian archive found in /etc/apt" >&2
    return 1
  fi
  local apt=(-q -o Dir::Etc::SourceList="$work/sources.list"
    -o Dir::Etc::SourceParts="$work/parts" -o Dir::State::Lists="$work/lists"
    -o Dir::Cache="$work/cache")
  # As root apt would hand the download to its unprivileged user, who cannot
  # write here.
  [ "$(id -u)" -ne 0 ] || apt+=(-o APT::Sandbox::User=root)
  local codename
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  apt-get "${apt[@]}" update >&2
  # The release's own version first; the newest any suite has otherwise.
  (cd "$deps/src" &&
    { apt-get "${apt[@]}" source "libpng1.6/$codename" >&2 ||
      apt-get "${apt[@]}" source libpng1.6 >&2; })
  rm -rf "$work"
  find "$deps/src" -mindepth 1 -maxdepth 1 -type d -name 'libpng1.6-*' | head -n 1
}

# Builds a CMake project with the cross toolchain and installs it into
# $prefix.
cross_install() {
  local name=$1 source=$2
  shift 2
  cmake -S "$source" -B "$deps/build-$name" "${cross[@]}" \
    -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >/dev/null
  cmake --build "$deps/build-$name" -j2 >/dev/null
  cmake --install "$deps/build-$name" >/dev/null
}

if [ ! -f "$prefix/.libpng-built" ]; then
  echo "Building libpng for Windows from Debian's source package"
  source=$(fetch_libpng)
  [ -n "$source" ] || { echo "build-windows.sh: no libpng source" >&2; exit 1; }
  # Static only; zlib is the mingw-w64 package's static libz.a.
  cross_install libpng "$source" -DPNG_SHARED=OFF -DPNG_STATIC=ON \
    -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON \
    -DSKIP_INSTALL_EXECUTABLES=ON -DSKIP_INSTALL_FILES=ON
  basename "$source" >"$prefix/.libpng-built"
fi
if [ ! -f "$prefix/.googletest-built" ]; then
  echo "Building GoogleTest for Windows from /usr/src/googletest"
  cross_install googletest /usr/src/googletest -DBUILD_GMOCK=OFF
  touch "$prefix/.googletest-built"
fi

cmake -S . -B build/windows "${cross[@]}" -DTEXMILL_WINDOWS_DEPS="$prefix" >/dev/null
cmake --build build/windows -j2
echo "$root/build/windows/front_end/texmill.exe"

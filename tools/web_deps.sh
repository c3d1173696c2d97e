#!/usr/bin/env bash
# Builds SDL2, libjpeg-turbo, zlib and libpng for the browser (static, with emscripten) from
# Debian's source packages, into DIR/prefix. What is built once is kept: a later run builds only
# what is missing. The sources come through a private apt configuration under DIR/apt, so the
# machine's own apt sources are left as they are.
# Usage: tools/web_deps.sh DIR [jobs]
set -euo pipefail
dir=$(mkdir -p "$1" && cd "$1" && pwd)
jobs=${2:-2}
prefix=$dir/prefix
# One mark per library built, so that a library added later is built alone.
built() { [ -f "$prefix/.built-$1" ]; }
mark() { touch "$prefix/.built-$1"; }
if built sdl2 && built jpeg && built zlib && built png; then
  exit 0
fi

# deb-src entries for the archives the machine's deb entries name, the security archive left out
# (its source pool is not on every mirror, and the release's sources build the same libraries).
apt_dir=$dir/apt
mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$prefix/include" "$prefix/lib"
: >"$apt_dir/sources.list"
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] && awk 'BEGIN { RS = ""; ORS = "\n\n" } !/debian-security/' "$f" |
    sed -e 's/^Types:.*\bdeb\b.*$/Types: deb-src/' >"$apt_dir/parts/$(basename "$f")"
done
if [ -f /etc/apt/sources.list ]; then
  sed -n -e '/debian-security/d' -e 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list >"$apt_dir/sources.list"
fi
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
  -o "Dir::State::Lists=$apt_dir/lists" -o "APT::Sandbox::User=root")
src=$dir/src
mkdir -p "$src"
packages=(libsdl2 libjpeg-turbo zlib libpng1.6)
directories=(libsdl2-*/ libjpeg-turbo-*/ zlib-*/ libpng1.6-*/)
for i in "${!packages[@]}"; do
  if ! (cd "$src" && ls -d ${directories[$i]} >/dev/null 2>&1); then
    echo "== fetching the source of ${packages[$i]} (Debian source package)"
    [ -f "$apt_dir/updated" ] || { rm -rf "$apt_dir/lists"/*; mkdir -p "$apt_dir/lists/partial"
      apt-get "${apt_options[@]}" update -qq && touch "$apt_dir/updated"; }
    (cd "$src" && apt-get "${apt_options[@]}" source -qq "${packages[$i]}" >/dev/null)
  fi
done
source_of() { (cd "$src" && ls -d $1 | head -1 | sed "s|^|$src/|; s|/$||"); }

# build_log NAME command...: the command's output goes to DIR/NAME.log, shown in part on failure.
build_log() {
  local name=$1
  shift
  "$@" >>"$dir/$name.log" 2>&1 || { tail -n 30 "$dir/$name.log"; exit 1; }
}

if ! built sdl2; then
  sdl_src=$(source_of 'libsdl2-*/')
  echo "== SDL2 for the browser: $(basename "$sdl_src")"
  rm -rf "$dir/sdl2-build" "$dir/sdl2.log"
  build_log sdl2 emcmake cmake -S "$sdl_src" -B "$dir/sdl2-build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF
  build_log sdl2 cmake --build "$dir/sdl2-build" -j"$jobs"
  build_log sdl2 cmake --install "$dir/sdl2-build"
  mark sdl2
fi

if ! built jpeg; then
  jpeg_src=$(source_of 'libjpeg-turbo-*/')
  echo "== libjpeg-turbo for the browser: $(basename "$jpeg_src")"
  rm -rf "$dir/jpeg-build" "$dir/jpeg.log"
  # The size test of size_t misreads under emcc; wasm32's is 4.
  build_log jpeg emcmake cmake -S "$jpeg_src" -B "$dir/jpeg-build" -DCMAKE_BUILD_TYPE=Release -DENABLE_SHARED=OFF \
    -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DHAVE_SIZE_T=TRUE -DSIZE_T=4
  build_log jpeg cmake --build "$dir/jpeg-build" -j"$jobs" --target jpeg-static
  cp "$dir/jpeg-build/libjpeg.a" "$prefix/lib/"
  cp "$dir/jpeg-build/jconfig.h" "$jpeg_src/jpeglib.h" "$jpeg_src/jmorecfg.h" "$jpeg_src/jerror.h" "$prefix/include/"
  mark jpeg
fi

if ! built zlib; then
  zlib_src=$(source_of 'zlib-*/')
  echo "== zlib for the browser: $(basename "$zlib_src")"
  # Its CMake build wants Windows resources the Debian source leaves out; the library is these
  # files and the plain configuration header.
  rm -rf "$dir/zlib-build" "$dir/zlib.log"
  mkdir -p "$dir/zlib-build"
  cp "$zlib_src/zconf.h.in" "$dir/zlib-build/zconf.h"
  for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees \
    uncompr zutil; do
    build_log zlib emcc -O2 -DZ_HAVE_UNISTD_H -I"$dir/zlib-build" -c "$zlib_src/$f.c" -o "$dir/zlib-build/$f.o"
  done
  build_log zlib emar rcs "$prefix/lib/libz.a" "$dir"/zlib-build/*.o
  cp "$zlib_src/zlib.h" "$dir/zlib-build/zconf.h" "$prefix/include/"
  mark zlib
fi

if ! built png; then
  png_src=$(source_of 'libpng1.6-*/')
  echo "== libpng for the browser: $(basename "$png_src")"
  rm -rf "$dir/png-build" "$dir/png.log"
  build_log png emcmake cmake -S "$png_src" -B "$dir/png-build" -DCMAKE_BUILD_TYPE=Release -DPNG_SHARED=OFF \
    -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_HARDWARE_OPTIMIZATIONS=OFF \
    -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a"
  build_log png cmake --build "$dir/png-build" -j"$jobs" --target png_static
  cp "$dir/png-build/libpng16.a" "$prefix/lib/libpng.a"
  cp "$png_src/png.h" "$png_src/pngconf.h" "$dir/png-build/pnglibconf.h" "$prefix/include/"
  mark png
fi

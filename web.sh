#!/usr/bin/env bash
# Builds the demonstration for the browser (WebGL2) in build-web/ and serves its site folder,
# build-web/site/ (the page, the program and its packed data, nothing else), on
# http://127.0.0.1:8080/ with a plain static server.
#   ./web.sh          build, then serve (Ctrl+C stops the server)
#   ./web.sh build    build only
# SDL2, libjpeg-turbo, zlib and libpng are built once for the browser from Debian's source
# packages and kept in build-web/deps/; later runs reuse them. The CMake tree is build-web/cmake/,
# the browser tests' device probes are in build-web/probes/; none of them is served.
#   KALVEX_WEB_PORT   the port to serve on (default 8080)
set -euo pipefail
cd "$(dirname "$0")"

mode=${1:-serve}
if [ "$mode" != serve ] && [ "$mode" != build ]; then
  echo "usage: ./web.sh [build]" >&2
  exit 2
fi

tools/setup.sh emscripten dpkg-dev python3
# Debian's emcc runs its JavaScript tools under node and needs Debian's node modules (acorn) even
# where node itself comes from elsewhere.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
jobs=$(nproc)
tools/web_deps.sh build-web/deps "$jobs"

site=build-web/site
# The site files an earlier layout wrote beside deps/ and cmake/ are not served any more.
rm -f build-web/index.html build-web/page.js build-web/model_files.js build-web/kalvex.js build-web/kalvex.wasm \
  build-web/kalvex.data
emcmake cmake -S . -B build-web/cmake -DCMAKE_BUILD_TYPE=Release -DKALVEX_TESTS=OFF -DKALVEX_BENCH=OFF \
  -DKALVEX_WEB_DEPS="$PWD/build-web/deps/prefix" -DKALVEX_WEB_OUTPUT="$PWD/$site" \
  -DKALVEX_WEB_PROBES="$PWD/build-web/probes" >/dev/null
cmake --build build-web/cmake -j"$jobs" --target kalvex index_probe
echo "built in $site/: $(cd "$site" && ls | tr '\n' ' ')"

if [ "$mode" = serve ]; then
  port=${KALVEX_WEB_PORT:-8080}
  echo "Serving $site/ on http://127.0.0.1:$port/ (Ctrl+C stops)"
  exec /usr/bin/python3 -m http.server "$port" --bind 127.0.0.1 --directory "$site"
fi

#!/usr/bin/env bash
# Builds the demonstration (release) and starts it from the repository root.
# Without a display it runs under xvfb-run for 600 frames, to show that it starts and runs.
set -euo pipefail
cd "$(dirname "$0")"

extra=()
[ -z "${DISPLAY:-}" ] && extra+=(xvfb xauth)
tools/setup.sh "${extra[@]}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKALVEX_TESTS=OFF -DKALVEX_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target kalvex

if [ -z "${DISPLAY:-}" ]; then
  echo "No display: running under xvfb-run with --frames 600."
  exec xvfb-run -a -s "-screen 0 1024x768x24" build/kalvex --frames 600 "$@"
fi
exec build/kalvex "$@"

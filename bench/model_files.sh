#!/usr/bin/env bash
# Figures of models read from OBJ and glTF files, as table rows "| measure | figure | conditions |
# goal |" on standard output (bench/run.sh puts them into its table; run alone it needs a display):
#   - load time and peak resident memory a model adds to the start of the program: `kalvex
#     --frames 1 --model M` against `kalvex --frames 1`, in turn, KALVEX_PAIR_RUNS times (default
#     5), for the largest model of the shared test data and a generated OBJ of 1,000,000 triangles;
#     min and median of the differences, with both sides' medians
#   - frame time of the frame benchmark (variant A) with the teapot in the box's place against the
#     stock box, both on the benchmark's same frames in turn: min and median of the ratios
# The machine's load average, core count and LP_NUM_THREADS stand beside every figure.
#   KALVEX_BINARY        the program (default build/kalvex)
#   KALVEX_TESTDATA_DIR  the shared real files (default ../shared/testdata/real)
set -euo pipefail
cd "$(dirname "$0")/.."
kalvex=${KALVEX_BINARY:-$PWD/build/kalvex}
real=${KALVEX_TESTDATA_DIR:-$(realpath -m ../shared/testdata/real)}
runs=${KALVEX_PAIR_RUNS:-5}
export KALVEX_NO_DIALOGS=1

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -r data Shaders "$scratch/"
# shellcheck source=bench/pairs.sh
source bench/pairs.sh
# "min x, median y" of the numbers in file $1, printed with format $2.
spread() {
  sort -g "$1" | awk -v f="$2" '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "min " f ", median " f, v[1], m }'
}
median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# A 1,000,000-triangle sheet with a bump, 708 x 708 positions, no normals or texture coordinates.
awk 'BEGIN { n = 708
  for (y = 0; y < n; ++y) for (x = 0; x < n; ++x) printf "v %d %.4f %d\n", x, 20 * exp(-((x - 354)^2 + (y - 354)^2) / 20000), y
  t = 0
  for (y = 0; y + 1 < n && t < 1000000; ++y) for (x = 0; x + 1 < n && t < 1000000; ++x) {
    a = y * n + x + 1; printf "f %d %d %d\n", a, a + n, a + 1; ++t
    if (t < 1000000) { printf "f %d %d %d\n", a + 1, a + n, a + n + 1; ++t } } }' >"$scratch/sheet_1m.obj"

# Seconds and peak kilobytes of one start with arguments "$@": "<seconds> <kB>", or nothing.
start_cost() {
  (cd "$scratch" && /usr/bin/time -f "%e %M" -o "$scratch/time.txt" "$kalvex" --frames 1 "$@" >/dev/null 2>"$scratch/err.txt") &&
    ! grep -q '^MessageBox:' "$scratch/err.txt" && cat "$scratch/time.txt"
}

largest=$(ls -S "$real"/models/*.obj "$real"/models/*.gltf "$real"/models/*.glb 2>/dev/null | head -1 || true)
for model in $largest "$scratch/sheet_1m.obj"; do
  name=$(basename "$model")
  : >"$scratch/dt.txt"; : >"$scratch/dm.txt"; : >"$scratch/mt.txt"; : >"$scratch/st.txt"
  ok=1
  for ((i = 0; i < runs; ++i)); do
    stock=$(start_cost) || { ok=0; break; }
    with=$(start_cost --model "$model") || { ok=0; break; }
    read -r st sm <<<"$stock"
    read -r mt mm <<<"$with"
    echo "$mt - $st" | bc -l >>"$scratch/dt.txt"
    echo "($mm - $sm) / 1024" | bc -l >>"$scratch/dm.txt"
    echo "$mt" >>"$scratch/mt.txt"
    echo "$st" >>"$scratch/st.txt"
  done
  if [ "$ok" = 1 ]; then
    row "load of $name ($(du -k "$model" | cut -f1) kB), added to the start" \
      "$(spread "$scratch/dt.txt" "%.2f s") (start $(median "$scratch/mt.txt") s against $(median "$scratch/st.txt") s); peak memory $(spread "$scratch/dm.txt" "+%.0f MiB")" \
      "$runs pairs, $(machine)" ""
  else
    row "load of $name" "not measured: a start failed ($(head -c 200 "$scratch/err.txt"))" "" ""
  fi
done

# Median frame time in ms of one benchmark run of variant A with the teapot or the stock box.
teapot="$real/models/c3tm_teapot.obj"
scene_ms() {
  local model=()
  [ "$1" = teapot ] && model=(--model "$teapot")
  (cd "$scratch" && "$kalvex" --benchmark A "${model[@]}" 2>/dev/null) | benchmark_median
}
if [ -f "$teapot" ]; then
  pair "frame time A, teapot (6,320 triangles, open) / stock box" "" scene_ms teapot stock
fi

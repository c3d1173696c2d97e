#!/usr/bin/env bash
# Measures the program on this machine in one run and prints one table, which it also writes with
# the date and the machine to bench/RESULTS.md:
#   - start-up, process start to the first presented frame, and where it goes (median of runs)
#   - peak resident memory of a 600-frame run
#   - frame time of the three lit variants with the menu hidden and shown (kalvex --benchmark)
#   - the apitrace replay of a 600-frame run against the program's own frame rate
#   - the full soak run of the end-to-end tests
#   - the content-pipeline and device benchmarks built in build/bench/
# Figures on shared machines are noisy: compare figures of one run with each other.
#   KALVEX_BENCH_RUNS   start-up runs whose median is shown (default 5)
#   KALVEX_SOAK_FRAMES  frames of the soak run (default 20000; 0 skips it)
#   KALVEX_BENCH_MIN_TIME  minimum seconds per Google Benchmark case (default 0.2)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

runs=${KALVEX_BENCH_RUNS:-5}
soak_frames=${KALVEX_SOAK_FRAMES:-20000}
min_time=${KALVEX_BENCH_MIN_TIME:-0.2}
export KALVEX_NO_DIALOGS=1

echo "== build" >&2
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKALVEX_TESTS=ON -DKALVEX_BENCH=ON >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
kalvex=$PWD/build/kalvex

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -r data Shaders "$scratch"/
rows=$scratch/rows.txt
: >"$rows"
row() { printf '| %s | %s | %s |\n' "$1" "$2" "$3" >>"$rows"; }
in_scratch() { (cd "$scratch" && "$@"); }

# Median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "n/a"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4g\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "== start-up, $runs runs" >&2
for i in $(seq "$runs"); do
  KALVEX_STARTUP_REPORT=1 in_scratch "$kalvex" --frames 1 2>"$scratch/startup$i.txt" >/dev/null
done
# "startup: <label> <seconds> s" lines; the first one is the total.
labels=$(sed -n 's/^startup: *\(.*\) [0-9.]* s$/\1/p' "$scratch/startup1.txt")
first=1
while IFS= read -r label; do
  [ -n "$label" ] || continue
  value=$(cat "$scratch"/startup*.txt | sed -n 's/^startup: *\(.*\) \([0-9.]*\) s$/\1|\2/p' |
    awk -F'|' -v l="$label" '$1 == l { print $2 }' | median)
  if [ "$first" = 1 ]; then
    row "start-up: $label" "$value s" "under 0.5 s on llvmpipe"
    first=0
  else
    row "start-up: $label" "$value s" ""
  fi
done <<<"$labels"

echo "== peak memory" >&2
in_scratch /usr/bin/time -v "$kalvex" --frames 600 2>"$scratch/time.txt" >/dev/null
peak=$(sed -n 's/.*Maximum resident set size (kbytes): *//p' "$scratch/time.txt")
row "peak resident memory, 600 frames" "$((peak / 1024)) MB" "under 150 MB"

echo "== frame benchmark" >&2
for variant in A A,menu B B,menu C C,menu; do
  environment=()
  # The DOT3 fallback runs where the device has no pixel shaders.
  [ "${variant%%,*}" = B ] && environment=(KALVEX_PIXEL_SHADER_VERSION=0)
  if line=$(in_scratch env "${environment[@]}" "$kalvex" --benchmark "$variant" 2>"$scratch/bench.txt" | grep '^benchmark'); then
    figures=$(sed 's/^benchmark [^:]*: //' <<<"$line")
    row "frame time $variant" "$figures" ""
  else
    row "frame time $variant" "not measured: $(head -1 "$scratch/bench.txt")" ""
  fi
done

echo "== apitrace replay" >&2
# The program's own rate from its trace lines (mean frame time of frames 101 to 600), then the
# same run recorded and replayed as fast as the driver allows.
program_us=$(KALVEX_TRACE=1 in_scratch "$kalvex" --frames 600 2>&1 >/dev/null |
  sed -n 's/^trace: frames \([0-9]*\) .* mean frame \([0-9]*\) us/\1 \2/p' | awk '$1 > 100 { s += $2; n++ } END { if (n) print s / n }')
if command -v apitrace >/dev/null && command -v glretrace >/dev/null && [ -n "$program_us" ]; then
  in_scratch apitrace trace --output="$scratch/run.trace" "$kalvex" --frames 600 >/dev/null 2>&1 || true
  replay=$(glretrace --benchmark "$scratch/run.trace" 2>/dev/null | sed -n 's/.*average of \([0-9.]*\) fps.*/\1/p')
  if [ -n "$replay" ]; then
    program_fps=$(awk -v us="$program_us" 'BEGIN { printf "%.1f", 1e6 / us }')
    ratio=$(awk -v a="$replay" -v b="$program_fps" 'BEGIN { printf "%.2f", a / b }')
    row "apitrace replay / program frame rate" "$ratio ($replay fps replayed, $program_fps fps drawn)" \
      "near 1: the program adds little to the driver's work"
  else
    row "apitrace replay / program frame rate" "not measured: the recording did not replay" ""
  fi
else
  row "apitrace replay / program frame rate" "not measured: apitrace or the program's trace missing" ""
fi

if [ "$soak_frames" != 0 ]; then
  echo "== soak, $soak_frames frames" >&2
  start=$(date +%s)
  if KALVEX_SOAK_FRAMES=$soak_frames build/tests/test_e2e --gtest_filter='Soak.*' >"$scratch/soak.txt" 2>&1; then
    result="passed"
  else
    result="FAILED: $(grep -m1 -A3 'Failure' "$scratch/soak.txt" | tr '\n' ' ')"
  fi
  row "soak, $soak_frames frames" "$result in $(($(date +%s) - start)) s" "memory flat within 1 MB, frame time flat, no GL error"
fi

echo "== content and device benchmarks" >&2
for program in build/bench/*_bench; do
  [ -x "$program" ] || continue
  name=$(basename "$program")
  "$program" --benchmark_min_time="$min_time" --benchmark_color=false >"$scratch/$name.txt" 2>&1 || true
  # "BM_case  <time> <unit>  <cpu> <unit>  <iterations> [counters]"; failed cases say ERROR OCCURRED.
  grep '^BM_' "$scratch/$name.txt" | while read -r case real unit _; do
    if [ "$real" = ERROR ]; then
      row "$name $case" "not measured: ${unit:-} $(sed -n "s/^$case.*ERROR OCCURRED: //p" "$scratch/$name.txt" | head -1)" ""
    else
      row "$name $case" "$real $unit" ""
    fi
  done
done

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
mesa=$(dpkg-query -W -f='${Version}' libgl1-mesa-dri 2>/dev/null || echo unknown)
{
  echo "# Measured figures"
  echo
  echo "Written by bench/run.sh on $(date -u '+%Y-%m-%d %H:%M UTC'): $(uname -srm), ${cpu:-unknown CPU}," \
    "$(nproc) cores, $(free -g | awk '/^Mem:/ { print $2 }') GB, Mesa $mesa (llvmpipe), Xvfb 1024 x 768."
  echo
  echo "| Measure | Figure | Goal |"
  echo "|---|---|---|"
  cat "$rows"
} >bench/RESULTS.md
cat bench/RESULTS.md

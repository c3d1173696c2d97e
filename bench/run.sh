#!/usr/bin/env bash
# Measures the program on this machine in one run and prints one table, which it also writes with
# the date and the machine to bench/RESULTS.md:
#   - start-up, process start to the first presented frame, and where it goes (median of runs)
#   - peak resident memory of a 600-frame run
#   - frame time of the three lit variants with the menu hidden and shown (kalvex --benchmark)
#   - this build against an earlier commit, built beside it (KALVEX_BENCH_BEFORE), paired
#   - each variant's frame time against the apitrace replay of that very run, paired
#   - GL calls per frame of each variant, counted in an apitrace dump
#   - frame time with a generated caster of 10k, 50k and 100k triangles against the stock box
#   - the shadow techniques, paired: two-sided / two-pass, GPU / CPU extrusion on the stock box
#     and a generated 100k caster with where the time goes, volume pixels over the camera path
#     (bench/shadow_techniques.sh)
#   - the learner's views, paired: stencil / normal and silhouettes / normal, and the GL calls the
#     stencil view adds (bench/learner_views.sh)
#   - model files, paired: what loading the largest shared model and a generated 1M-triangle OBJ
#     adds to the start (time, peak memory), frame time with the teapot / the stock box
#     (bench/model_files.sh)
#   - the full soak run of the end-to-end tests
#   - the content-pipeline and device benchmarks built in build/bench/
#   - the browser form (bench/web_bench.py): bytes to download, page load to the first frame in
#     headless Chromium, and variant A's frame time there against this build's, paired; its
#     WebGL calls per frame with the menu shown and hidden (bench/web_calls.py)
#
# Every ratio is measured side by side: both sides run in turn, repetition by repetition, on the
# same frames (the benchmark's fixed camera path and light, counted by frame, never by the
# clock), and the table gives the minimum and the median of the repetitions' ratios. Beside each
# figure stand the load average before and after it, the core count and LP_NUM_THREADS: on a
# shared machine only figures measured together compare.
#   KALVEX_BENCH_RUNS       repetitions of every measurement (default 5)
#   KALVEX_BENCH_BEFORE     a commit to build in build-before-<commit>/ and compare with (default: none)
#   KALVEX_BENCH_SECTIONS   sections to run (default all): startup memory frames before replay
#                           calls caster shadows views models soak micro web
#   KALVEX_BENCH_RESULTS    where the table goes (default bench/RESULTS.md)
#   KALVEX_SOAK_FRAMES      frames of the soak run (default 20000; 0 skips it)
#   KALVEX_BENCH_MIN_TIME   minimum seconds per Google Benchmark case (default 0.2)
#   KALVEX_CASTER_SIZES     triangles of the generated casters (default "10000 50000 100000")
#   KALVEX_BENCH_WEB_BEFORE an earlier build's site folder (its build-web/site/) whose page the
#                           browser section compares this build's with, paired (default: none)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

runs=${KALVEX_BENCH_RUNS:-5}
soak_frames=${KALVEX_SOAK_FRAMES:-20000}
min_time=${KALVEX_BENCH_MIN_TIME:-0.2}
sections=${KALVEX_BENCH_SECTIONS:-startup memory frames before replay calls caster shadows views models soak micro web}
results=${KALVEX_BENCH_RESULTS:-bench/RESULTS.md}
caster_sizes=${KALVEX_CASTER_SIZES:-10000 50000 100000}
before=${KALVEX_BENCH_BEFORE:-}
web_before=${KALVEX_BENCH_WEB_BEFORE:-}
export KALVEX_NO_DIALOGS=1
jobs=$(($(nproc) < 6 ? $(nproc) : 6))

wanted() { [[ " $sections " == *" $1 "* ]]; }

echo "== build" >&2
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKALVEX_TESTS=ON -DKALVEX_BENCH=ON >/dev/null
cmake --build build -j"$jobs" >/dev/null
kalvex=$PWD/build/kalvex

# The earlier commit, from git's own copy of it (no worktree or checkout changes), built apart.
kalvex_before=""
if [ -n "$before" ] && wanted before; then
  before_commit=$(git rev-parse --verify "$before^{commit}")
  before_short=$(git rev-parse --short "$before_commit")
  echo "== build $before_short in build-before-$before_short/" >&2
  if [ "$(cat build-before-$before_short/commit 2>/dev/null)" != "$before_commit" ]; then
    rm -rf build-before-$before_short
    mkdir -p build-before-$before_short/source
    git archive "$before_commit" | tar -x -C build-before-$before_short/source
    echo "$before_commit" >build-before-$before_short/commit
  fi
  cmake -S build-before-$before_short/source -B build-before-$before_short/build -DCMAKE_BUILD_TYPE=Release -DKALVEX_TESTS=OFF \
    -DKALVEX_BENCH=OFF >/dev/null
  cmake --build build-before-$before_short/build -j"$jobs" --target kalvex >/dev/null
  kalvex_before=$PWD/build-before-$before_short/build/kalvex
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/stock"
cp -r data Shaders "$scratch/stock"/
rows=$scratch/rows.txt
: >"$rows"
# row <measure> <figure> <conditions> <goal>
row() { printf '| %s | %s | %s | %s |\n' "$1" "$2" "$3" "$4" >>"$rows"; }
in_scratch() { (cd "$scratch/stock" && "$@"); }

# Median and minimum of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "n/a"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4g\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
minimum() { sort -g | head -1; }
# "min X, median Y" of the numbers in a file, with the given format.
spread() { printf "min $2, median $2" "$(minimum <"$1")" "$(median <"$1")"; }

load() { cut -d' ' -f1 /proc/loadavg; }
# What the machine was doing around a figure: call `conditions_start` before measuring.
conditions_start() { load_before=$(load); }
conditions() {
  printf 'load %s to %s, %s cores, LP_NUM_THREADS %s, %s reps' "$load_before" "$(load)" "$(nproc)" \
    "${LP_NUM_THREADS:-unset}" "$runs"
}

# run_benchmark <kalvex> <folder> <variant> [prefix...]: prints the run's median frame time in ms,
# or nothing when the run failed (its first line of errors goes to $scratch/failure).
run_benchmark() {
  local binary=$1 folder=$2 variant=$3 line
  shift 3
  if line=$(cd "$folder" && "$@" "$binary" --benchmark "$variant" 2>"$scratch/failure" | grep '^benchmark.*median'); then
    sed -n 's/.* median \([0-9.]*\) ms.*/\1/p' <<<"$line"
  else
    grep -m1 . "$scratch/failure" >&2 || true
  fi
}

if wanted startup; then
  echo "== start-up, $runs runs" >&2
  conditions_start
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
      row "start-up: $label" "median $value s" "$(conditions)" "under 0.5 s on llvmpipe"
      first=0
    else
      row "start-up: $label" "median $value s" "" ""
    fi
  done <<<"$labels"
fi

if wanted memory; then
  echo "== peak memory" >&2
  conditions_start
  in_scratch /usr/bin/time -v "$kalvex" --frames 600 2>"$scratch/time.txt" >/dev/null
  peak=$(sed -n 's/.*Maximum resident set size (kbytes): *//p' "$scratch/time.txt")
  row "peak resident memory, 600 frames" "$((peak / 1024)) MB" "$(runs=1 conditions)" "under 150 MB"
fi

if wanted frames; then
  echo "== frame benchmark, $runs rounds" >&2
  # Round robin over the variants, so that a change in the machine's load touches all of them.
  conditions_start
  variants="A A,menu B B,menu C C,menu"
  for i in $(seq "$runs"); do
    for variant in $variants; do
      run_benchmark "$kalvex" "$scratch/stock" "$variant" >>"$scratch/frames-$variant.txt"
    done
  done
  for variant in $variants; do
    if [ -s "$scratch/frames-$variant.txt" ]; then
      row "frame time $variant (median of a run's 600 frames)" "$(spread "$scratch/frames-$variant.txt" "%s ms")" \
        "$(conditions)" ""
    else
      row "frame time $variant" "not measured: $(head -1 "$scratch/failure")" "" ""
    fi
  done
fi

if wanted before; then
  if [ -n "$kalvex_before" ]; then
    echo "== this build against $before_short, paired" >&2
    for variant in A B C; do
      conditions_start
      : >"$scratch/ratio.txt"
      for i in $(seq "$runs"); do
        old=$(run_benchmark "$kalvex_before" "$scratch/stock" "$variant")
        new=$(run_benchmark "$kalvex" "$scratch/stock" "$variant")
        if [ -n "$old" ] && [ -n "$new" ]; then
          awk -v a="$new" -v b="$old" 'BEGIN { printf "%.3f\n", a / b }' >>"$scratch/ratio.txt"
          echo "$old" >>"$scratch/before-$variant.txt"
          echo "$new" >>"$scratch/after-$variant.txt"
        fi
      done
      if [ -s "$scratch/ratio.txt" ]; then
        row "frame time $variant, this build / $before_short" \
          "$(spread "$scratch/ratio.txt" "%s") ($(spread "$scratch/after-$variant.txt" "%s ms") against $(spread "$scratch/before-$variant.txt" "%s ms"))" \
          "$(conditions)" "at most 0.93 for A"
      else
        row "frame time $variant, this build / $before_short" "not measured: a run failed" "" ""
      fi
    done
  else
    row "frame time, this build / an earlier commit" "not measured: set KALVEX_BENCH_BEFORE to a commit" "" ""
  fi
fi

# The frames of an apitrace recording's measured part: the replay's time of each frame from
# `glretrace --pframe-times` ("rendering_finished <ns>" after every frame): frames 31 to 630,
# the ones the benchmark measures after its 30 warm-up frames.
replay_median() {
  glretrace --pframe-times "$1" 2>/dev/null | awk '
    /^rendering_finished/ { n++; if (n > 30 && n <= 630) printf "%.4f\n", ($2 - last) / 1e6; last = $2 }' | median
}

# GL calls of the 300th frame of a recording, between the 300th and 301st buffer swaps: "<draws>
# <others> <blits>", the swap counted among the others.
frame_calls() {
  apitrace dump --color=never "$1" 2>/dev/null | awk '
    / glXSwapBuffers\(| eglSwapBuffers\(/ { swaps++; if (swaps == 301) { others++; exit } }
    swaps == 300 && /^[0-9]+ gl/ {
      if ($2 ~ /^glDraw/) draws++; else others++
      if ($2 ~ /^glBlitFramebuffer/) blits++
    }
    END { printf "%d %d %d\n", draws, others, blits }'
}

have_apitrace=0
command -v apitrace >/dev/null && command -v glretrace >/dev/null && have_apitrace=1

if wanted replay; then
  if [ "$have_apitrace" = 1 ]; then
    echo "== frame time against the replay of the same run, paired" >&2
    for variant in A B C; do
      conditions_start
      : >"$scratch/ratio.txt"
      : >"$scratch/program.txt"
      : >"$scratch/replay.txt"
      for i in $(seq "$runs"); do
        trace=$scratch/$variant.trace
        rm -f "$trace"
        drawn=$(run_benchmark "$kalvex" "$scratch/stock" "$variant" apitrace trace --output="$trace")
        replayed=$(replay_median "$trace")
        if [ -n "$drawn" ] && [ "$replayed" != n/a ]; then
          echo "$drawn" >>"$scratch/program.txt"
          echo "$replayed" >>"$scratch/replay.txt"
          awk -v a="$drawn" -v b="$replayed" 'BEGIN { printf "%.3f\n", a / b }' >>"$scratch/ratio.txt"
        fi
        if [ "$i" = 1 ] && [ -f "$trace" ]; then
          cp "$trace" "$scratch/calls-$variant.trace"
        fi
        rm -f "$trace"
      done
      if [ -s "$scratch/ratio.txt" ]; then
        row "frame time $variant / apitrace replay of the same recorded run" \
          "$(spread "$scratch/ratio.txt" "%s") (drawn $(spread "$scratch/program.txt" "%s ms"), replayed $(spread "$scratch/replay.txt" "%s ms"))" \
          "$(conditions)" "at most 1.05"
      else
        row "frame time $variant / apitrace replay" "not measured: the recording did not replay" "" ""
      fi
    done
  else
    row "frame time / apitrace replay" "not measured: apitrace or glretrace missing (Debian package apitrace)" "" ""
  fi
fi

if wanted calls; then
  if [ "$have_apitrace" = 1 ]; then
    echo "== GL calls per frame" >&2
    builds="this"
    [ -n "$kalvex_before" ] && builds="this before"
    for build in $builds; do
      binary=$kalvex
      name="this build"
      if [ "$build" = before ]; then
        binary=$kalvex_before
        name=$before_short
      fi
      for variant in A A,menu B C; do
        trace=$scratch/calls-$variant.trace
        if [ "$build" = before ] || [ ! -f "$trace" ]; then
          trace=$scratch/calls.trace
          rm -f "$trace"
          run_benchmark "$binary" "$scratch/stock" "$variant" apitrace trace --output="$trace" >/dev/null
        fi
        read -r draws others blits < <(frame_calls "$trace")
        goal="besides the draws at most 100; 1 copy"
        # The menu's characters are one draw each as the program makes them; the device batches them.
        [ "$variant" = A,menu ] && goal="at most 200 in all"
        row "GL calls in frame 300 of $variant, $name" \
          "$((draws + others)) in all: $others besides $draws draws; $blits framebuffer copies" "one recorded run" \
          "$goal"
      done
    done
  else
    row "GL calls per frame" "not measured: apitrace missing (Debian package apitrace)" "" ""
  fi
fi

if wanted caster; then
  echo "== caster growth, paired" >&2
  generator=build/tools/kalvex_generate_caster
  cmake --build build -j"$jobs" --target kalvex_generate_caster >/dev/null
  folders=stock
  for size in $caster_sizes; do
    mkdir -p "$scratch/caster$size"
    cp -r data Shaders "$scratch/caster$size"/
    made=$("$generator" "$size" "$scratch/caster$size/data/020dxmodel/box.ase")
    echo "$made" >"$scratch/caster$size/made.txt"
    folders="$folders caster$size"
  done
  conditions_start
  for i in $(seq "$runs"); do
    for folder in $folders; do
      ms=$(run_benchmark "$kalvex" "$scratch/$folder" A)
      [ -z "$ms" ] || echo "$ms" >>"$scratch/growth-$folder.txt"
      echo "$ms" >"$scratch/last-$folder.txt"
    done
    stock=$(cat "$scratch/last-stock.txt")
    for size in $caster_sizes; do
      caster=$(cat "$scratch/last-caster$size.txt")
      if [ -n "$stock" ] && [ -n "$caster" ]; then
        awk -v a="$caster" -v b="$stock" -v n="$size" \
          'BEGIN { printf "%.3f %.4f\n", a / b, (a - b) / (n / 1000) }' >>"$scratch/growth-ratio-$size.txt"
      fi
    done
  done
  row "frame time A, stock box" "$(spread "$scratch/growth-stock.txt" "%s ms")" "$(conditions)" ""
  for size in $caster_sizes; do
    if [ -s "$scratch/growth-ratio-$size.txt" ]; then
      cut -d' ' -f1 "$scratch/growth-ratio-$size.txt" >"$scratch/r.txt"
      cut -d' ' -f2 "$scratch/growth-ratio-$size.txt" >"$scratch/k.txt"
      row "frame time A, caster of $(cut -d' ' -f1 "$scratch/caster$size/made.txt") triangles / stock box" \
        "$(spread "$scratch/r.txt" "%s") ($(spread "$scratch/growth-caster$size.txt" "%s ms"); $(spread "$scratch/k.txt" "%s") ms more per 1,000 triangles)" \
        "$(conditions)" ""
    else
      row "frame time A, caster of $size triangles" "not measured: a run failed" "" ""
    fi
  done
fi

if wanted shadows; then
  echo "== shadow techniques, paired" >&2
  cmake --build build -j"$jobs" --target kalvex_generate_caster >/dev/null
  KALVEX_BINARY=$kalvex KALVEX_PAIR_RUNS=$runs KALVEX_CASTER_GENERATOR=$PWD/build/tools/kalvex_generate_caster \
    bench/shadow_techniques.sh >>"$rows" || row "shadow techniques" "not measured: bench/shadow_techniques.sh failed" "" ""
fi

if wanted views; then
  echo "== learner views, paired" >&2
  KALVEX_BINARY=$kalvex KALVEX_PAIR_RUNS=$runs bench/learner_views.sh >>"$rows" ||
    row "learner views" "not measured: bench/learner_views.sh failed" "" ""
fi

if wanted models; then
  echo "== model files, paired" >&2
  KALVEX_BINARY=$kalvex KALVEX_PAIR_RUNS=$runs bench/model_files.sh >>"$rows" ||
    row "model files" "not measured: bench/model_files.sh failed" "" ""
fi

if wanted soak && [ "$soak_frames" != 0 ]; then
  echo "== soak, $soak_frames frames" >&2
  start=$(date +%s)
  conditions_start
  if KALVEX_SOAK_FRAMES=$soak_frames build/tests/test_e2e --gtest_filter='Soak.*' >"$scratch/soak.txt" 2>&1; then
    result="passed"
  else
    result="FAILED: $(grep -m1 -A3 'Failure' "$scratch/soak.txt" | tr '\n' ' ')"
  fi
  row "soak, $soak_frames frames" "$result in $(($(date +%s) - start)) s" "$(runs=1 conditions)" \
    "memory flat within 1 MB, frame time flat, no GL error"
fi

if wanted micro; then
  echo "== content and device benchmarks" >&2
  for program in build/bench/*_bench; do
    [ -x "$program" ] || continue
    name=$(basename "$program")
    conditions_start
    "$program" --benchmark_min_time="$min_time" --benchmark_color=false >"$scratch/$name.txt" 2>&1 || true
    # "BM_case  <time> <unit>  <cpu> <unit>  <iterations> [counters]"; failed cases say ERROR OCCURRED.
    grep '^BM_' "$scratch/$name.txt" | while read -r case real unit _; do
      if [ "$real" = ERROR ]; then
        row "$name $case" "not measured: ${unit:-} $(sed -n "s/^$case.*ERROR OCCURRED: //p" "$scratch/$name.txt" | head -1)" "" ""
      else
        row "$name $case" "$real $unit" "$(runs=1 conditions)" ""
      fi
    done
  done
fi

if wanted web; then
  echo "== the browser form" >&2
  if ./web.sh build >&2 && tools/setup.sh chromium chromium-driver python3-selenium python3-pil >&2; then
    # Debian's selenium and PIL belong to Debian's python.
    /usr/bin/python3 bench/web_bench.py build-web/site "$kalvex" "$scratch" "$runs" ${web_before:+"$web_before"} >>"$rows" ||
      row "browser form" "not measured: bench/web_bench.py failed" "" ""
    /usr/bin/python3 bench/web_calls.py build-web/site >>"$rows" ||
      row "browser: WebGL calls per frame" "not measured: bench/web_calls.py failed" "" ""
  else
    row "browser form" "not measured: ./web.sh build failed" "" ""
  fi
fi

# Sections other scripts and notes add below the table ("## ..." onwards) are kept.
sections_kept=$scratch/kept.md
: >"$sections_kept"
[ -f "$results" ] && sed -n '/^## /,$p' "$results" >"$sections_kept"
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
mesa=$(dpkg-query -W -f='${Version}' libgl1-mesa-dri 2>/dev/null || echo unknown)
{
  echo "# Measured figures"
  echo
  echo "Written by bench/run.sh on $(date -u '+%Y-%m-%d %H:%M UTC') at $(git rev-parse --short HEAD):" \
    "$(uname -srm), ${cpu:-unknown CPU}, $(nproc) cores, $(free -g | awk '/^Mem:/ { print $2 }') GB," \
    "Mesa $mesa (llvmpipe), Xvfb 1024 x 768. Ratios are of runs made in turn on the same frames;" \
    "the load is the one-minute average before and after the figure."
  echo
  echo "| Measure | Figure | Conditions | Goal |"
  echo "|---|---|---|---|"
  cat "$rows"
  if [ -s "$sections_kept" ]; then
    echo
    cat "$sections_kept"
  fi
} >"$results"
cat "$results"

#!/usr/bin/env bash
# Measures the program on this machine in one run and prints one table, which it also writes with
# the date and the machine to bench/RESULTS.md; each row names the section that measured it:
#   - start-up, process start to the first presented frame, and where it goes (median of runs)
#   - peak resident memory of a 600-frame run
#   - frame time of the three lit variants with the menu hidden and shown (kalvex --benchmark)
#   - this build against an earlier commit, built beside it (KALVEX_BENCH_BEFORE), paired: A, B, C
#     and A,menu, 7 pairs each, the order swapped every pair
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
#   KALVEX_BENCH_BEFORE_PAIRS   pairs of each variant against that commit: A, B, C, A,menu (default 7)
#   KALVEX_BENCH_BEFORE_CONTROL 1: also that commit's A against itself, the pairs' scatter (default 0)
#   KALVEX_BENCH_SECTIONS   sections to run (default all): startup memory frames before replay
#                           calls caster shadows views models soak micro web, each
#                           bench/sections/NN_<name>.sh; a name that is none of them stops the
#                           script before it measures anything
#   KALVEX_BENCH_RESULTS    where the table goes (default bench/RESULTS.md)
#
# A run of every section writes the file's table and heading anew. A run of some sections only
# replaces the rows of those sections and keeps every other row where it stands, the heading of
# the run that wrote the table, and a line under it per section measured again since (when, at
# which commit, on which machine). A file whose table has no Section column (written before rows
# named their section) is not merged: such a run stops before measuring and asks for a run of
# every section or another KALVEX_BENCH_RESULTS. In every case the notes below the table ("## ..."
# onwards) are kept.
#   KALVEX_SOAK_FRAMES      frames of the soak run (default 20000; 0 skips it)
#   KALVEX_BENCH_MIN_TIME   minimum seconds per Google Benchmark case (default 0.2)
#   KALVEX_CASTER_SIZES     triangles of the generated casters (default "10000 50000 100000")
#   KALVEX_BENCH_WEB_BEFORE an earlier build's site folder (its build-web/site/) whose page the
#                           browser section compares this build's with, paired (default: none)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24 -noreset" "$0" "$@"  # no reset between the runs
fi

runs=${KALVEX_BENCH_RUNS:-5}
soak_frames=${KALVEX_SOAK_FRAMES:-20000}
min_time=${KALVEX_BENCH_MIN_TIME:-0.2}
# Every section, in the order they run: bench/sections/NN_<name>.sh.
all_sections=$(for file in bench/sections/[0-9][0-9]_*.sh; do name=$(basename "$file" .sh); echo "${name#*_}"; done |
  paste -sd' ')
sections=${KALVEX_BENCH_SECTIONS:-$all_sections}
results=${KALVEX_BENCH_RESULTS:-bench/RESULTS.md}
caster_sizes=${KALVEX_CASTER_SIZES:-10000 50000 100000}
before=${KALVEX_BENCH_BEFORE:-}
web_before=${KALVEX_BENCH_WEB_BEFORE:-}
export KALVEX_NO_DIALOGS=1
jobs=$(($(nproc) < 6 ? $(nproc) : 6))

wanted() { [[ " $sections " == *" $1 "* ]]; }

table_header='| Section | Measure | Figure | Conditions | Goal |'
every_section=1
for name in $all_sections; do
  wanted "$name" || every_section=0
done
for name in $sections; do
  if [[ " $all_sections " != *" $name "* ]]; then
    echo "bench/run.sh: no section \"$name\" (the sections: $all_sections)" >&2
    exit 2
  fi
done
if [ "$every_section" = 0 ] && [ -f "$results" ] && ! grep -qxF "$table_header" "$results"; then
  echo "bench/run.sh: the table in $results names no section for its rows, so the rows of" \
    "$sections cannot replace theirs alone: run every section once, or name another file with" \
    "KALVEX_BENCH_RESULTS" >&2
  exit 2
fi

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
# Each section's rows go to a file of its own ($rows while the section runs).
rows=$scratch/rows.txt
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

# The sections, each a file of bench/sections/ read into this shell in the order of their names
# (NN_<section>.sh), so that each adds its rows with the helpers above; KALVEX_BENCH_SECTIONS
# names the ones that run. Their rows are put in the table with the section's name in front.
for section_file in bench/sections/[0-9][0-9]_*.sh; do
  section=$(basename "$section_file" .sh)
  section=${section#*_}
  if wanted "$section"; then
    rows=$scratch/rows-$section.txt
    : >"$rows"
    # shellcheck source=/dev/null
    source "$section_file"
    sed "s/^| /| $section | /" "$rows" >"$scratch/table-$section.txt"
  fi
done

# What the file holds now: its heading line, the lines of sections measured again since, its
# table's rows and its notes ("## ..." onwards, which other scripts and notes add below the table).
old_heading=$scratch/old-heading.txt
old_again=$scratch/old-again.txt
old_rows=$scratch/old-rows.txt
sections_kept=$scratch/kept.md
: >"$old_heading"
: >"$old_again"
: >"$old_rows"
: >"$sections_kept"
if [ -f "$results" ]; then
  sed -n '/^## /,$p' "$results" >"$sections_kept"
  awk -v header="$table_header" '
    /^## / { exit }
    $0 == header { table = 1; next }
    table && /^\|---/ { next }
    table && /^\| / { print > rows; next }
    table { table = 0 }
    !table && /^Written by bench\/run.sh / { print > heading }
    !table && /^- `[a-z]+`: measured again / { print > again }
  ' rows="$old_rows" heading="$old_heading" again="$old_again" "$results"
fi
# The old rows by the section they name, in old-<section>.txt; a row of a section that is no
# more goes to old-gone.txt.
awk -v known=" $all_sections " -v folder="$scratch" '{
  line = substr($0, 3)
  name = substr(line, 1, index(line, " | ") - 1)
  if (name !~ /^[a-z]+$/ || !index(known, " " name " ")) name = "gone"
  print > (folder "/old-" name ".txt")
}' "$old_rows"

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
mesa=$(dpkg-query -W -f='${Version}' libgl1-mesa-dri 2>/dev/null || echo unknown)
machine="$(uname -srm), ${cpu:-unknown CPU}, $(nproc) cores, $(free -g | awk '/^Mem:/ { print $2 }') GB, Mesa $mesa (llvmpipe), Xvfb 1024 x 768"
now="$(date -u '+%Y-%m-%d %H:%M UTC') at $(git rev-parse --short HEAD)"
merge=0
[ "$every_section" = 0 ] && [ -f "$results" ] && merge=1
{
  echo "# Measured figures"
  echo
  if [ "$merge" = 1 ] && [ -s "$old_heading" ]; then
    cat "$old_heading"
  else
    echo "Written by bench/run.sh on $now: $machine. Ratios are of runs made in turn on the same" \
      "frames; the load is the one-minute average before and after the figure."
  fi
  if [ "$merge" = 1 ]; then
    {
      while IFS= read -r line; do
        name=$(sed 's/^- `\([a-z]*\)`.*/\1/' <<<"$line")
        if ! wanted "$name"; then
          echo "$line"
        fi
      done <"$old_again"
      for name in $all_sections; do
        if wanted "$name"; then
          echo "- \`$name\`: measured again on $now: $machine."
        fi
      done
    } >"$scratch/again.txt"
    echo
    echo "Measured again since by a run of these sections alone (their rows below are of that run):"
    echo
    cat "$scratch/again.txt"
  fi
  echo
  echo "$table_header"
  echo "|---|---|---|---|---|"
  for name in $all_sections; do
    if wanted "$name"; then
      cat "$scratch/table-$name.txt"
    elif [ "$merge" = 1 ] && [ -f "$scratch/old-$name.txt" ]; then
      cat "$scratch/old-$name.txt"
    fi
  done
  # Rows of a section that is no more stay, after the others.
  if [ "$merge" = 1 ] && [ -f "$scratch/old-gone.txt" ]; then
    cat "$scratch/old-gone.txt"
  fi
  if [ -s "$sections_kept" ]; then
    echo
    cat "$sections_kept"
  fi
} >"$scratch/results.md"
cp "$scratch/results.md" "$results"
cat "$results"

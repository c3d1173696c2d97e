#!/usr/bin/env bash
# Paired figures of the learner's views, as table rows "| measure | figure | conditions | goal |" on
# standard output (bench/run.sh puts them into its table; run alone it needs a display):
#   - frame time of the stencil view / the normal view, variant A on the benchmark's camera path,
#     interleaved frame by frame within one run (`--benchmark A,views`: every other frame in the
#     stencil view), KALVEX_PAIR_RUNS runs (default 5), reported as the min and median of the
#     runs' ratios of the two views' median frame times
#   - frame time of the silhouettes view / the normal view: whole runs of each in turn on the
#     same deterministic frames, the order swapped every time (part "silhouettes", not default)
#   - GL calls the stencil view adds to a frame: frame 300 of an apitrace recording of each view
#     (when apitrace is installed), draws and other calls apart
# The machine's load average, core count and LP_NUM_THREADS stand beside every timed figure.
#   KALVEX_BINARY           the program (default build/kalvex)
#   KALVEX_VIEW_PARTS       parts to run (default: stencil calls; also silhouettes)
set -euo pipefail
cd "$(dirname "$0")/.."
kalvex=${KALVEX_BINARY:-$PWD/build/kalvex}
runs=${KALVEX_PAIR_RUNS:-5}
parts=${KALVEX_VIEW_PARTS:-stencil calls}
part() { [[ " $parts " == *" $1 "* ]]; }
export KALVEX_NO_DIALOGS=1

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/run"
cp -r data Shaders "$scratch/run/"
# shellcheck source=bench/pairs.sh
source bench/pairs.sh

# Median frame time in ms of one benchmark run of variant A in view $1 (empty when it failed).
frame_ms() { (cd "$scratch/run" && "$kalvex" --view "$1" --benchmark A 2>/dev/null) | benchmark_median; }

# GL calls of frame 300 of a recording in view $1: "<draws> <others>", the swap among the others.
frame_calls() {
  local trace=$scratch/$1.trace
  rm -f "$trace"
  (cd "$scratch/run" && apitrace trace --output="$trace" "$kalvex" --view "$1" --benchmark A >/dev/null 2>&1) || return 0
  apitrace dump --color=never "$trace" 2>/dev/null | awk '
    / glXSwapBuffers\(| eglSwapBuffers\(/ { swaps++; if (swaps == 301) { others++; exit } }
    swaps == 300 && /^[0-9]+ gl/ { if ($2 ~ /^glDraw/) draws++; else others++ }
    END { printf "%d %d\n", draws, others }'
  rm -f "$trace"
}

if part stencil; then
  echo "== learner views: stencil / normal, interleaved, $runs runs" >&2
  before=$(machine)
  turns "$scratch/run" A,views "stencil view" "normal view"
  if [ -s "$scratch/ratios" ]; then
    row "frame time stencil view / normal view, A, camera path, frames in turn" "$(pair_figure stencil normal)" \
      "before: $before; after: $(machine); $(pair_count) runs of 300 + 300 frames" \
      "at most 1.1: five full-screen quads and a legend"
  else
    row "frame time stencil view / normal view" "not measured: the runs failed" "" ""
  fi
fi
if part silhouettes; then
  echo "== learner views: silhouettes / normal, $runs pairs" >&2
  pair "frame time silhouettes view / normal view, A, camera path" "at most 1.05" frame_ms silhouettes normal
fi
if part calls; then
  if command -v apitrace >/dev/null; then
    echo "== learner views: GL calls per frame" >&2
    read -r normal_draws normal_others < <(frame_calls normal)
    read -r stencil_draws stencil_others < <(frame_calls stencil)
    if [ -n "${normal_draws:-}" ] && [ -n "${stencil_draws:-}" ]; then
      row "GL calls the stencil view adds to frame 300 of A" \
        "$((stencil_draws - normal_draws)) draws and $((stencil_others - normal_others)) other calls\
 ($stencil_draws + $stencil_others against $normal_draws + $normal_others)" "one recorded run each" \
        "5 quads and the legend's panel, then the legend's text"
    else
      row "GL calls the stencil view adds" "not measured: a recording failed" "" ""
    fi
  else
    row "GL calls the stencil view adds" "not measured: apitrace missing (Debian package apitrace)" "" ""
  fi
fi

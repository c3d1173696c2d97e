#!/usr/bin/env bash
# Paired figures of the shadow-volume techniques, as table rows "| measure | figure | conditions |
# goal |" on
# standard output (bench/run.sh puts them into its table; run alone it needs a display):
#   - frame time two-sided / two-pass and GPU / CPU extrusion on the stock box, and GPU / CPU on a
#     generated closed caster of about 100,000 triangles: both sides of a ratio run in turn on the
#     benchmark's same deterministic frames, KALVEX_PAIR_RUNS times (default 5, the order swapped
#     every time), reported as the min and median of the ratios with both sides' medians; and GPU /
#     CPU on the caster with both extrusions in one run, frame by frame in turn (`--benchmark
#     A,extrusions`), KALVEX_PAIR_RUNS runs
#   - where the time goes at 100k: shares of the samples per library and the leading functions
#     (perf, when installed), for both extrusions
#   - volume pixels depth-pass / depth-fail and automatic / depth-fail over the camera path
#     (the occlusion query's count, which is deterministic: one run each)
# The machine's load average, core count and LP_NUM_THREADS stand beside every timed figure.
#   KALVEX_BINARY           the program (default build/kalvex)
#   KALVEX_CASTER_GENERATOR the caster generator (default build/tools/kalvex_generate_caster)
#   KALVEX_CASTER_TRIANGLES triangles of the generated caster (default 100000; 0 skips it)
#   KALVEX_PERF=0           skips the perf profiles
#   KALVEX_SHADOW_PARTS     parts to run (default all): pixels box caster caster-turns caster-two-sided
#                           perf
set -euo pipefail
cd "$(dirname "$0")/.."
kalvex=${KALVEX_BINARY:-$PWD/build/kalvex}
generator=${KALVEX_CASTER_GENERATOR:-$PWD/build/tools/kalvex_generate_caster}
runs=${KALVEX_PAIR_RUNS:-5}
caster_triangles=${KALVEX_CASTER_TRIANGLES:-100000}
parts=${KALVEX_SHADOW_PARTS:-pixels box caster caster-turns caster-two-sided perf}
part() { [[ " $parts " == *" $1 "* ]]; }
export KALVEX_NO_DIALOGS=1

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/box" "$scratch/caster"
cp -r data Shaders "$scratch/box/"
# shellcheck source=bench/pairs.sh
source bench/pairs.sh

# Median frame time in ms of one benchmark run in folder $1 with words $2 (empty when it failed),
# and the same in the stock box's folder and the generated caster's.
frame_ms() { (cd "$1" && "$kalvex" --benchmark "$2" 2>/dev/null) | benchmark_median; }
box_ms() { frame_ms "$scratch/box" "$1"; }
caster_ms() { frame_ms "$scratch/caster" "$1"; }

# Volume pixels per frame (mean over the measured frames) and the depth-pass frames of a run.
pixels() {
  (cd "$1" && "$kalvex" --benchmark "$2,count" 2>/dev/null) |
    sed -n 's/.*volume pixels per frame: mean \([0-9]*\), .*depth-pass in \([0-9]*\) frames.*/\1 \2/p'
}

if part pixels; then
echo "== shadow techniques: volume pixels" >&2
read -r fail_px _ <<<"$(pixels "$scratch/box" A)"
read -r pass_px _ <<<"$(pixels "$scratch/box" A,depth-pass)"
read -r auto_px auto_frames <<<"$(pixels "$scratch/box" A,auto)"
if [ -n "${fail_px:-}" ] && [ -n "${pass_px:-}" ] && [ -n "${auto_px:-}" ]; then
  row "volume pixels depth-pass / depth-fail, camera path" \
    "$(awk -v a="$pass_px" -v b="$fail_px" 'BEGIN { printf "%.3f", a / b }') ($pass_px / $fail_px per frame)" \
    "deterministic counts, one run each" "below 1: no caps drawn"
  row "volume pixels auto / depth-fail, camera path" \
    "$(awk -v a="$auto_px" -v b="$fail_px" 'BEGIN { printf "%.3f", a / b }') ($auto_px / $fail_px per frame;\
 depth-pass in $auto_frames of 600 frames)" "deterministic counts, one run each" "at most 1"
else
  row "volume pixels, camera path" "not measured: a counting run failed" "" ""
fi
fi

if part box; then
  echo "== shadow techniques: stock box, $runs pairs each" >&2
  pair "frame time two-sided / two-pass, stock box" "at most 1" box_ms A,two-sided A,two-pass
  pair "frame time GPU / CPU extrusion, stock box" "" box_ms A,gpu A,cpu
fi

if [ "$caster_triangles" != 0 ] && { part caster || part caster-turns || part caster-two-sided || part perf; }; then
  if [ -x "$generator" ]; then
    cp -r data Shaders "$scratch/caster/"
    made=$("$generator" "$caster_triangles" "$scratch/caster/data/020dxmodel/box.ase")
    echo "== shadow techniques: generated caster ($made), $runs pairs" >&2
    if part caster; then
      pair "frame time GPU / CPU extrusion, caster of $made" "" caster_ms A,gpu A,cpu
    fi
    if part caster-turns; then
      # Both extrusions in one run, frame by frame in turn, so that a change of the machine's load
      # falls on both alike.
      echo "== shadow techniques: generated caster, GPU / CPU frames in turn, $runs runs" >&2
      before=$(machine)
      turns "$scratch/caster" A,extrusions "vertex program" processor
      if [ -s "$scratch/ratios" ]; then
        row "frame time GPU / CPU extrusion, caster of $made, frames in turn" "$(pair_figure GPU CPU)" \
          "before: $before; after: $(machine); $(pair_count) runs of 300 + 300 frames" "at most 1"
      else
        row "frame time GPU / CPU extrusion, frames in turn" "not measured: the runs failed" "" "at most 1"
      fi
    fi
    if part caster-two-sided; then
      # One two-sided pass shades every vertex of the program's geometry once instead of twice.
      pair "frame time GPU / CPU extrusion, both two-sided, caster of $made" "" caster_ms \
        A,gpu,two-sided A,cpu,two-sided
    fi
    if part perf && command -v perf >/dev/null && [ "${KALVEX_PERF:-1}" != 0 ]; then
      for side in cpu gpu; do
        echo "== shadow techniques: perf profile, $side extrusion" >&2
        (cd "$scratch/caster" && perf record -q -F 499 -o "$scratch/perf.$side" -- "$kalvex" --benchmark "A,$side" \
          >/dev/null 2>&1) || true
        if [ -s "$scratch/perf.$side" ]; then
          # The main thread shades the vertices and runs llvmpipe's draw module (its JIT code and
          # swrast_dri.so) and the program's own code; the llvmpipe-N threads rasterise.
          # Milliseconds per frame spread the whole run, start-up included, over its 631 frames.
          total=$(perf report -i "$scratch/perf.$side" --stdio --sort comm 2>/dev/null |
            sed -n 's/^# Event count (approx.): *//p' | head -1)
          shares=$(perf report -q -i "$scratch/perf.$side" --sort comm,dso --stdio 2>/dev/null |
            awk -v total="${total:-0}" -v frames=631 '{ p = $1; sub("%", "", p)
                if ($2 ~ /^llvmpipe/) w += p; else { m += p; d[$3] += p } }
              END { ms = total / 1e6 / frames / 100
                printf "main thread %.0f %% of all samples = %.1f ms per frame (", m, m * ms
                for (k in d) if (d[k] >= 0.5) printf "%s %.1f ms; ", k, d[k] * ms
                printf "), rasteriser threads %.0f %%", w }')
          row "where the time goes, $side extrusion, caster of $made" "$shares" \
            "$(machine), perf at 499 Hz, one run" ""
        fi
      done
    fi
  else
    row "frame time GPU / CPU extrusion, generated caster" "not measured: no caster generator at $generator" "" ""
  fi
fi

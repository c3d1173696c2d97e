#!/usr/bin/env bash
# Remakes the pictures of the README's "Seeing the passes", under a private Xvfb server:
#   docs/stencil_view.png      the stencil view of the home view (menu hidden, light stopped)
#   docs/passes_strip.png      one held frame pass by pass (F8), left to right, in the normal
#                              view (top row) and in the stencil view (bottom row), quarter size
#   docs/depth_pass_fail.png   the eye inside the crate's shadow in the stencil view, counted by
#                              depth-pass (left: the warning red) and by depth-fail (right), half size
# Builds the program first (release) when build/kalvex is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

. tools/picture_session.sh

# Sends one key and lets two frames' worth of time pass.
key() {
  xdotool key --window "$window" "$1"
  sleep 0.6
}

mkdir -p docs
# The home view in the stencil view: the menu hidden (F1), the light stopped (J).
args=(--view stencil)
run "F1 j" 1.5
shot "$work/stencil_view.png"
# Two views on (F2: stencil, silhouettes, normal), the frame held (F8) and shown after each of its
# passes; then the stencil view (F2 again) for the second row.
key F2
key F2
key F8
passes=6
for view in normal stencil; do
  for step in $(seq "$passes"); do
    key F8
    shot "$work/${view}_$step.png"
  done
  key F2
done
stop
# row OUT IN...: the pictures at quarter size side by side.
row() {
  local out="$1"
  shift
  convert "$@" -resize 25% +append "$out"
}
row "$work/normal_row.png" "$work"/normal_{1..6}.png
row "$work/stencil_row.png" "$work"/stencil_{1..6}.png
convert "$work/normal_row.png" "$work/stencil_row.png" -append -strip docs/passes_strip.png

# The eye in the shadow, in the stencil view, by depth-pass and by depth-fail.
for counting in depth-pass depth-fail; do
  args=(--view stencil --eye shadow --shadows "$counting")
  run "F1" 1.5
  shot "$work/$counting.png"
  stop
done
convert "$work/depth-pass.png" "$work/depth-fail.png" -resize 50% +append -strip docs/depth_pass_fail.png
convert "$work/stencil_view.png" -strip docs/stencil_view.png
echo "wrote docs/stencil_view.png, docs/passes_strip.png and docs/depth_pass_fail.png"

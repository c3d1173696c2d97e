#!/usr/bin/env bash
# Remakes docs/open_model_shadow.png for the README: a model open at its rim and lid (the teapot
# of the shared test data, or the OBJ, glTF or GLB file given) in the box's place, from the home
# view with the menu hidden and the light stopped: its shadow (left) and the shadow volumes drawn
# (right, V), each at half size. Builds the program first (release) when build/kalvex is missing.
# Usage: tools/model_pictures.sh [MODEL]
set -euo pipefail
cd "$(dirname "$0")/.."
model=$(realpath "${1:-../shared/testdata/real/models/c3tm_teapot.obj}")
[ -f "$model" ] || { echo "no model file $model" >&2; exit 1; }

. tools/picture_session.sh
(cd "$work" && exec env KALVEX_NO_DIALOGS=1 KALVEX_STARTUP_REPORT=1 "$OLDPWD/build/kalvex" --model "$model" \
  2>"$work/stderr") &
program=$!
for _ in $(seq 1200); do
  grep -q '^startup:' "$work/stderr" && break
  sleep 0.05
done
grep -q '^startup:' "$work/stderr" || { echo "no frame was drawn" >&2; cat "$work/stderr" >&2; exit 1; }
if grep -q '^MessageBox:' "$work/stderr"; then
  grep '^MessageBox:' "$work/stderr" >&2
  exit 1
fi
window=$(xdotool search --onlyvisible --name '^020_Kalvex$' | head -1)
xdotool windowfocus --sync "$window"
sleep 0.5
# The menu hidden, the light unattenuated (N) and, about two seconds on, stopped (J) behind the
# model, so that the shadow falls towards the eye.
for key in F1 n; do
  xdotool key --window "$window" "$key"
  sleep 0.3
done
sleep 2
xdotool key --window "$window" j
sleep 1
eval "$(xdotool getwindowgeometry --shell "$window")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$work/shadow.png"
xdotool key --window "$window" v
sleep 1
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$work/volumes.png"
mkdir -p docs
convert "$work/shadow.png" "$work/volumes.png" -resize 50% +append -strip docs/open_model_shadow.png
echo "wrote docs/open_model_shadow.png"

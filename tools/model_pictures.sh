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
args=(--model "$model")
# The menu hidden, the light unattenuated (N) and, about two seconds on, stopped (J) behind the
# model, so that the shadow falls towards the eye.
run "F1 n" 0
if grep -q '^MessageBox:' "$work/stderr"; then
  grep '^MessageBox:' "$work/stderr" >&2
  exit 1
fi
sleep 2
xdotool key --window "$window" j
sleep 1
shot "$work/shadow.png"
xdotool key --window "$window" v
sleep 1
shot "$work/volumes.png"
mkdir -p docs
convert "$work/shadow.png" "$work/volumes.png" -resize 50% +append -strip docs/open_model_shadow.png
echo "wrote docs/open_model_shadow.png"

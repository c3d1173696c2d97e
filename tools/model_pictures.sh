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

tools/setup.sh xvfb xauth xdotool imagemagick
if [ ! -x build/kalvex ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j"$(nproc)" --target kalvex
fi

work=$(mktemp -d)
server=""
program=""
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
server=$!
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  sleep 0.05
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -1 "$work/display")"

cp -r data Shaders "$work/"
sed -i -e 's/^fullscreen *=.*/fullscreen = no/' -e 's/^width *=.*/width = 800/' -e 's/^height *=.*/height = 600/' \
  "$work/data/init.txt"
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

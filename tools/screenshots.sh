#!/usr/bin/env bash
# Remakes the README's pictures from the committed data, under a private Xvfb server:
#   docs/screenshot.png        the start view as a user first sees it (menu shown, light at its
#                              start), 800 x 600
#   docs/lighting_paths.png    the three lighting paths from the home view with the menu hidden and
#                              the light stopped where it starts: shader programs, DOT3 fallback,
#                              fixed-function lighting, each at half size, side by side
# Builds the program first (release) when build/kalvex is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

. tools/picture_session.sh

mkdir -p docs
# The start view: the menu shown, the light a few degrees from where it starts.
run "" 0
shot "$work/start.png"
stop

# The menu hidden (F1) and the light stopped (J) about a second after the first frame.
run "F1 j" 1.5
shot "$work/programs.png"
xdotool key --window "$window" b  # per-pixel lighting off: fixed function
sleep 1.5
shot "$work/fixed.png"
stop
# Without pixel shaders per-pixel lighting starts off; B turns on the DOT3 fallback.
run "F1 j b" 1.5 KALVEX_PIXEL_SHADER_VERSION=0
shot "$work/dot3.png"
stop

convert "$work/start.png" -strip docs/screenshot.png
convert "$work/programs.png" "$work/dot3.png" "$work/fixed.png" -resize 50% +append -strip docs/lighting_paths.png
echo "wrote docs/screenshot.png and docs/lighting_paths.png"

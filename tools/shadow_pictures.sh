#!/usr/bin/env bash
# Remakes docs/eye_in_shadow.png for the README: the eye standing inside the crate's shadow,
# counted by depth-pass (left; the failure) and by depth-fail (right), each at half size. The
# views are those the shadow-technique render test checks; it writes them when asked.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh xvfb xauth imagemagick libgtest-dev
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target test_scene
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
KALVEX_NO_DIALOGS=1 KALVEX_PICTURE_DIR="$work" xvfb-run -a -s "-screen 0 1024x768x24" \
  build/tests/test_scene --gtest_filter='ShadowTechniques.InsideAVolume*' >/dev/null
convert "$work/depth_pass_inside_shadow.ppm" "$work/depth_fail_inside_shadow.ppm" -resize 50% +append \
  docs/eye_in_shadow.png
echo "docs/eye_in_shadow.png"

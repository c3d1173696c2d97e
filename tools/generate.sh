#!/usr/bin/env bash
# Builds the generators and writes the demo data: data/020dxmodel/ (scene files, textures,
# height maps, the ready normal maps), data/font.bmp and the program's icon group,
# app/resources/icon.ico. The output is deterministic; the tests
# check that the committed files equal it.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh libfreetype-dev fonts-dejavu-core
cmake -S . -B build-tools -DCMAKE_BUILD_TYPE=Release -DKALVEX_TOOLS=ON -DKALVEX_TESTS=OFF -DKALVEX_BENCH=OFF >/dev/null
cmake --build build-tools -j"$(nproc)" --target kalvex_generate_data kalvex_generate_font kalvex_generate_icon

build-tools/tools/kalvex_generate_data data
build-tools/tools/kalvex_generate_font data/font.bmp \
  /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf /usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf
mkdir -p app/resources
build-tools/tools/kalvex_generate_icon app/resources/icon.ico
echo "wrote data/020dxmodel/, data/font.bmp and app/resources/icon.ico"

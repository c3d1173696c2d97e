#!/usr/bin/env bash
# Builds the generators and writes the demo data: data/020dxmodel/ (scene files, textures,
# height maps, the ready normal map) and data/font.bmp. The output is deterministic; the tests
# check that the committed files equal it.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh libfreetype-dev fonts-dejavu-core
cmake -S . -B build-tools -DCMAKE_BUILD_TYPE=Release -DKALVEX_TOOLS=ON -DKALVEX_TESTS=OFF -DKALVEX_BENCH=OFF >/dev/null
cmake --build build-tools -j"$(nproc)" --target kalvex_generate_data kalvex_generate_font

build-tools/tools/kalvex_generate_data data
build-tools/tools/kalvex_generate_font data/font.bmp \
  /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf /usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf
echo "wrote data/020dxmodel/ and data/font.bmp"

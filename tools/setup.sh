#!/usr/bin/env bash
# Shared set-up of run.sh and test.sh: installs the Debian packages that are missing.
# Usage: tools/setup.sh [extra packages...]
set -euo pipefail

packages=(cmake g++ pkg-config libsdl2-dev libepoxy-dev libjpeg62-turbo-dev libpng-dev libstb-dev libtinyobjloader-dev libtinygltf-dev nlohmann-json3-dev
  libgl1-mesa-dri "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
elif command -v sudo >/dev/null 2>&1; then
  sudo apt-get update -qq
  sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
else
  echo "Missing packages. Install them with:" >&2
  echo "  apt-get install ${missing[*]}" >&2
  exit 1
fi

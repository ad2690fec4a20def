#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need. Idempotent:
# when everything is present it returns at once without touching apt.
set -euo pipefail

PACKAGES=(
  cmake ninja-build ccache g++ clang pkg-config
  libsdl2-dev libsdl2-image-dev libsdl2-net-dev libglew-dev libglu1-mesa-dev libgl-dev libx11-dev
  libfreetype-dev libftgl-dev libfontconfig-dev libcurl4-openssl-dev libssl-dev libarchive-dev
  libgmp-dev libcgal-dev rapidjson-dev librapidxml-dev libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils imagemagick pngcheck librsvg2-bin python3 openssl ca-certificates xdg-utils
  libgl1-mesa-dri fonts-dejavu-core fonts-liberation fonts-wqy-microhei cura-engine admesh
  assimp-utils libassimp-dev zip unzip lib3mf-dev python3-meshio
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg -s "$p" >/dev/null 2>&1; then
    missing+=("$p")
  else
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

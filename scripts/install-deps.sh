#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need. Idempotent:
# when everything is present it returns at once without touching apt.
set -euo pipefail

PACKAGES=(
  cmake ninja-build ccache g++ clang pkg-config mold
  libsdl2-dev libsdl2-image-dev libsdl2-net-dev libglew-dev libglu1-mesa-dev libgl-dev libx11-dev
  libfreetype-dev libftgl-dev libfontconfig-dev libharfbuzz-dev libfribidi-dev libcurl4-openssl-dev libssl-dev libarchive-dev
  libgmp-dev libcgal-dev rapidjson-dev librapidxml-dev libgtest-dev libgmock-dev libbenchmark-dev libsecret-1-dev libsystemd-dev
  xvfb xauth xdotool x11-utils imagemagick pngcheck librsvg2-bin python3 openssl ca-certificates xdg-utils curl
  # X core fonts: SDL's message box draws with them and cannot open without; xmodmap for the keyboard tests.
  xfonts-base x11-xserver-utils file procps
  # Both Liberation generations: with either alone "Liberation Sans" resolves differently and the
  # font list golden would depend on the machine.
  libgl1-mesa-dri fonts-dejavu-core fonts-dejavu-extra fonts-liberation fonts-liberation2 fonts-urw-base35 fonts-wqy-microhei cura-engine admesh
  libmeshoptimizer-dev libopenmesh-dev
  assimp-utils libassimp-dev zip unzip lib3mf-dev python3-meshio
  libpotrace-dev potrace libcairo2-dev libpolyclipping-dev
  python3-fonttools
  python3-svgelements adwaita-icon-theme librsvg2-dev
  # Real logos and diagrams for the artwork corpus test (GDAL's logos, a documentation diagram,
  # tablet layouts).
  gdal-data postgresql-common libwacom-common
  zenity openscad
  # hb-shape and fribidi: the oracles of the text shaping and ordering tests.
  libharfbuzz-bin libfribidi-bin
  # xclip: another X client holding a large clipboard text for the paste test.
  xclip
  # libfaketime: a real-program test runs the program's clocks faster to reach its autosave interval.
  faketime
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

# Slicer setting definitions for the generated built-in slicing profiles: only the two
# definition files of Debian's cura package, fetched once into a git-ignored cache.
fetch_slicer_definitions() {
  local dir
  dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/.cache/cura-definitions"
  if [[ -f "$dir/fdmprinter.def.json" && -f "$dir/fdmextruder.def.json" && -f "$dir/VERSION" ]]; then
    return 0
  fi
  local tmp deb base=./usr/share/cura/resources/definitions
  tmp=$(mktemp -d)
  chmod 755 "$tmp"
  if ! (cd "$tmp" && apt-get download -qq cura >/dev/null 2>&1); then
    # No package lists yet (a fresh image): update them once and try again.
    local sudo=""
    if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
    $sudo apt-get update -qq >/dev/null 2>&1 || true
  fi
  if ! ls "$tmp"/cura_*.deb >/dev/null 2>&1 && ! (cd "$tmp" && apt-get download -qq cura >/dev/null 2>&1); then
    rm -rf "$tmp"
    echo "install-deps: could not download Debian's cura package for the slicer definitions" >&2
    return 1
  fi
  deb=$(ls "$tmp"/cura_*.deb)
  dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$tmp" "$base/fdmprinter.def.json" "$base/fdmextruder.def.json"
  mkdir -p "$dir"
  cp "$tmp/$base/fdmprinter.def.json" "$tmp/$base/fdmextruder.def.json" "$dir/"
  dpkg-deb -f "$deb" Package Version > "$dir/VERSION"
  rm -rf "$tmp"
}

if ((${#missing[@]} == 0)); then
  fetch_slicer_definitions
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fetch_slicer_definitions

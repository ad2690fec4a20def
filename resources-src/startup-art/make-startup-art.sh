#!/bin/sh
# Rasterises the start-up windows' pictures (flat line drawings) with rsvg-convert (Debian's
# librsvg2-bin). The PNGs are committed; run this only to change them:
#   sh make-startup-art.sh ../../resources/images
set -eu
out=${1:?usage: make-startup-art.sh OUTPUT_FOLDER}
here=$(dirname "$0")
for svg in "$here"/*.svg; do
  stem=$(basename "$svg" .svg)
  w=$(sed -n 's/.*<svg[^>]* width="\([0-9]*\)".*/\1/p' "$svg" | head -1)
  h=$(sed -n 's/.*<svg[^>]* height="\([0-9]*\)".*/\1/p' "$svg" | head -1)
  rsvg-convert -w "$w" -h "$h" "$svg" -o "$out/$stem.png"
done

#!/bin/sh
# Rasterises the printer windows' page illustrations (flat line drawings, 240x140) with
# rsvg-convert (Debian's librsvg2-bin). The PNGs are committed; run this only to change them:
#   sh make-printer-art.sh ../../resources/images
set -eu
out=${1:?usage: make-printer-art.sh OUTPUT_FOLDER}
here=$(dirname "$0")
for svg in "$here"/*.svg; do
  stem=$(basename "$svg" .svg)
  rsvg-convert -w 240 -h 140 "$svg" -o "$out/$stem.png"
done

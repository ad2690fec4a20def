#!/bin/sh
# Rasterises the default design thumbnail (a flat drawing, 300x300, the size of library
# thumbnails) with rsvg-convert (Debian's librsvg2-bin). The PNG is committed; run this only
# to change it:
#   sh make-thumbnails.sh ../../resources/images
set -eu
out=${1:?usage: make-thumbnails.sh OUTPUT_FOLDER}
here=$(dirname "$0")
for svg in "$here"/*.svg; do
  stem=$(basename "$svg" .svg)
  rsvg-convert -w 300 -h 300 "$svg" -o "$out/$stem.png"
done

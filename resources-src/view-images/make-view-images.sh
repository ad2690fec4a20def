#!/bin/sh
# Makes the 3D view's images with ImageMagick and the DejaVu font of Debian (fonts-dejavu-core):
#   infocube.png                 six 128x128 tiles: Back, Right, Front, Left, Bottom, Top
#   infocube-dark.png            the same for the dark theme: dark faces, light names
#   KnifeCursor_white.png        32x32 knife cursor, tip at (0, 0)
#   stretchtoolcursor_white.png  32x32 stretch cursor, tip at (0, 0)
# The PNGs are committed; run this only to change them:  sh make-view-images.sh ../../resources/images
set -eu
out=${1:?usage: make-view-images.sh OUTPUT_FOLDER}
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
# cube FILE FACE BORDER TEXT
cube() {
  tiles=""
  for face in Back Right Front Left Bottom Top; do
    convert -size 128x128 xc:"$2" -fill none -stroke "$3" -strokewidth 6 -draw 'rectangle 3,3 124,124' \
      -stroke none -fill "$4" -font "$font" -pointsize 26 -gravity center -annotate 0 "$face" \
      "/tmp/infocube-$face.png"
    tiles="$tiles /tmp/infocube-$face.png"
  done
  # shellcheck disable=SC2086
  convert $tiles +append -strip -depth 8 "PNG32:$out/$1"
  rm -f /tmp/infocube-*.png
}
cube infocube.png '#e8eef4' '#5a6a7a' '#33475b'
cube infocube-dark.png '#3a3f46' '#7a8591' '#e6e8eb'
convert -size 32x32 xc:none -fill white -stroke black -strokewidth 1 \
  -draw 'polygon 0,0 6,2 22,18 18,22 2,6' -draw 'polygon 20,16 30,26 26,30 16,20' -strip -depth 8 "PNG32:$out/KnifeCursor_white.png"
convert -size 32x32 xc:none -fill white -stroke black -strokewidth 1 \
  -draw 'polygon 0,0 10,3 6,6 26,26 29,16 31,31 16,29 26,26 6,6 3,10' -strip -depth 8 "PNG32:$out/stretchtoolcursor_white.png"

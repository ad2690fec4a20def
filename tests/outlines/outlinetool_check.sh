#!/usr/bin/env bash
# outlinetool end to end: lossless JSON <-> record conversion of every fixture, a cutter STL
# that admesh reads, and (with "draw") a screenshot that pngcheck accepts.
set -euo pipefail
tool=$1 fixtures=$2 mode=${3:-files}
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT

if [[ $mode == draw ]]; then
  if [[ -z ${DISPLAY:-} ]]; then
    [[ ${KVQ_REQUIRE_DISPLAY:-} == 1 ]] && { echo "no DISPLAY for a GL test"; exit 1; }
    echo "no DISPLAY: skipped"
    exit 77
  fi
  "$tool" draw "$fixtures/ring_o.json" --screenshot "$t/o.png" --width 3 --dashes 12,6 --markers
  pngcheck -q "$t/o.png"
  exit 0
fi

for f in "$fixtures"/*.json; do
  n=$(basename "$f" .json)
  "$tool" convert "$f" "$t/$n.rec"
  "$tool" convert "$t/$n.rec" "$t/$n.back.json"
  "$tool" convert "$f" "$t/$n.direct.json"
  cmp "$t/$n.direct.json" "$t/$n.back.json"
  "$tool" convert "$t/$n.back.json" "$t/$n.rec2"
  cmp "$t/$n.rec" "$t/$n.rec2"
  "$tool" dump "$t/$n.rec" | grep -q "^paths 1$"
done

# A broken record file is refused with a message, not a crash.
head -c 7 "$t/square.rec" > "$t/cut.rec"
if "$tool" dump "$t/cut.rec" 2> "$t/err"; then echo "truncated record accepted"; exit 1; fi
grep -q "broken record" "$t/err"

# A traced disc gives one closed contour.
convert -size 200x200 xc:black -fill white -draw "circle 100,100 100,40" "$t/disc.png"
"$tool" trace "$t/disc.png" --out "$t/disc.json"
"$tool" dump "$t/disc.json" | grep -q "^path 0: contours 1,"
"$tool" dump "$t/disc.json" | grep -q "contour 0: closed"

# The 10-unit square: a base plate (the square is narrower than the base wall, so no hole: 12
# facets) and a blade ring (32 facets), two closed parts that admesh need not turn or mend.
"$tool" cutter "$fixtures/square.json" --out "$t/c.stl"
admesh "$t/c.stl" > "$t/admesh.txt"
grep -Eq "Number of facets +: +44 " "$t/admesh.txt"
grep -Eq "Number of parts +: +2 " "$t/admesh.txt"
grep -q "Degenerate facets     :     0" "$t/admesh.txt"
grep -q "Facets reversed       :     0" "$t/admesh.txt"
grep -q "Backwards edges       :     0" "$t/admesh.txt"

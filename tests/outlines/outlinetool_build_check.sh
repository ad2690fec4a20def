#!/usr/bin/env bash
# outlinetool build: every kind on the rectangle, the "O", the two shapes, the circle, the star and
# three overlapping circles; admesh with exact edge matching (no degenerate facet, and its direction
# check must reverse nothing), then parts, z range and volume.
set -euo pipefail
tool=$1 fixtures=$2 here=$(dirname "$0")
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT

check() {  # kind fixture parts|- [stl_check options]
  local kind=$1 fixture=$2 parts=$3
  shift 3
  "$tool" build --kind "$kind" --in "$fixtures/$fixture.json" --out "$t/$kind-$fixture.stl" > /dev/null
  admesh --exact --normal-directions "$t/$kind-$fixture.stl" > "$t/admesh.txt"
  grep -Eq "Total disconnected facets +: +0 " "$t/admesh.txt"
  grep -Eq "Degenerate facets +: +0$" "$t/admesh.txt"
  grep -Eq "Backwards edges +: +0$" "$t/admesh.txt"
  grep -Eq "Facets reversed +: +0$" "$t/admesh.txt"
  if [[ $parts != - ]]; then grep -Eq "Number of parts +: +$parts " "$t/admesh.txt"; fi
  python3 "$here/stl_check.py" "$t/$kind-$fixture.stl" "$@"
}

check extrusion rect_40x20 1 --zmin 0 --zmax 2 --volume 1600
check cookiecutter rect_40x20 10 --zmin 0 --zmax 14
check jewelbox rect_40x20 7 --zmin 0 --zmax 27
check stencil rect_40x20 1 --zmin 0 --zmax 2 --volume 1400
check stencilbox rect_40x20 7 --zmin 0 --zmax 27
check emboss rect_40x20 3 --zmin 0 --zmax 5
check stencil ring_o 2
for kind in extrusion cookiecutter jewelbox stencil stencilbox emboss; do
  for fixture in ring_o two_shapes circle_r110 star overlap_circles; do
    check "$kind" "$fixture" -
  done
done

# A 500-spike star of 10,000 points: large enough that the strokes are merged in tiles and the caps
# triangulated in tiles; the box-like builders still give their seven parts.
python3 - "$t/star500.json" <<'PY'
import json, math, sys
n = 10000
pts = [[round((400 + 60 * abs(math.sin(math.pi * 500 * i / n))) * math.cos(2 * math.pi * i / n), 4),
        round((400 + 60 * abs(math.sin(math.pi * 500 * i / n))) * math.sin(2 * math.pi * i / n), 4)] for i in range(n)]
json.dump({"paths": [{"contours": [{"closed": True, "points": pts}]}]}, open(sys.argv[1], "w"))
PY
fixtures=$t
check extrusion star500 1 --zmin 0 --zmax 2
check jewelbox star500 7 --zmin 0 --zmax 27
check stencilbox star500 7 --zmin 0 --zmax 27

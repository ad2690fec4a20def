#!/usr/bin/env bash
# outlinetool build: every kind on the rectangle, the "O", the two shapes, the circle, the star,
# three overlapping circles and two scatters of 300 shapes; admesh with exact edge matching (no
# degenerate facet, and its direction check must reverse nothing), then parts, z range and volume.
# With "inputs": refused coordinates, refused builds of nothing and stacked paths instead; with
# "bedfit": every builder's fit to a round and a rectangular bed passes the bed check; with "kind:NAME", only that builder's
# checks, with "budget" the point budget's runs, and with "kind:NAME:SET" only its small shapes ("shapes") or its large star and scatters
# ("dense"): each builder and set runs as its own test so that each stays well inside its time-out.
set -euo pipefail
tool=$1 fixtures=$2 mode=${3:-fixtures} here=$(dirname "$0")
source "$here/../support/test_python.sh"
if [[ -z ${DISPLAY:-} ]]; then
  [[ ${KVQ_REQUIRE_DISPLAY:-} == 1 ]] && { echo "no DISPLAY for the footprints"; exit 1; }
  echo "no DISPLAY: skipped"
  exit 77
fi
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT

if [[ $mode == budget ]]; then
  # The point budget of a merged path (199,999 points) and of a traced picture: a run that leaves
  # contours out still writes the rest, but names how many on stderr and exits 1; one that fits
  # is whole. Oracles: the frame and the circles' own areas for the stencil (volume by admesh),
  # and for the trace the number of blobs drawn against the contours written plus those named.
  fail() { echo "$*" >&2; exit 1; }

  # Two paths: a circle of r 100 with FIRST points at the origin, one of r 50 with SECOND at x 300.
  circles() {  # first second out
    "$py" - "$@" <<'PY'
import json, math, sys
def circle(cx, cy, r, n):
    return {"closed": True, "points": [[cx + r * math.cos(2 * math.pi * i / n), cy + r * math.sin(2 * math.pi * i / n)]
                                       for i in range(n)]}
first, second = int(sys.argv[1]), int(sys.argv[2])
json.dump({"paths": [{"contours": [circle(0, 0, 100, first)]}, {"contours": [circle(300, 0, 50, second)]}]},
          open(sys.argv[3], "w"))
PY
  }

  # name first second: whole (exit 0, nothing said) when the points fit, else 1 contour named.
  while read -r name first second; do
    circles "$first" "$second" "$t/$name.json"
    total=$((first + second))
    for run in "build --kind stencil --in $t/$name.json --out $t/$name.stl --no-fit" \
               "build --kind stencilbox --in $t/$name.json --out $t/$name-box.stl --no-fit" \
               "cutter $t/$name.json --out $t/$name-cutter.stl"; do
      rc=0
      # shellcheck disable=SC2086
      "$tool" $run > "$t/out" 2> "$t/err" || rc=$?
      if ((total <= 199999)); then
        [[ $rc == 0 && ! -s $t/err ]] || fail "$name ($run): rc $rc: $(cat "$t/err")"
      else
        [[ $rc == 1 ]] || fail "$name ($run): a partial result gave rc $rc"
        grep -Eq "(^|[^0-9])1 (of them|contours) were left out" "$t/err" || fail "$name ($run): loss not named: $(cat "$t/err")"
      fi
    done
    # The whole stencil: the frame 5 beyond both circles, less their areas, 2 high.
    if ((total <= 199999)); then
      volume=$(admesh "$t/$name.stl" | sed -n 's/.*Volume *: *//p')
      "$py" -c "import math, sys; want = 2 * (460 * 210 - math.pi * (100**2 + 50**2)); v = float(sys.argv[1]);
sys.exit(0 if abs(v - want) < 1e-3 * want else 'volume %g, want %g' % (v, want))" "$volume" || fail "$name: stencil not whole"
    fi
  done <<'CASES'
fits 150000 49999
over 150000 50000
CASES

  # A picture of small round blobs, more of them than the budget holds as traced contours.
  "$py" - "$t/blobs.png" > "$t/drawn" <<'PY'
import sys
from PIL import Image, ImageDraw
side, pitch, blob = 3900, 20, 15
im = Image.new("RGBA", (side, side), (0, 0, 0, 255))
d = ImageDraw.Draw(im)
n = 0
for y in range(pitch // 2, side - blob, pitch):
    for x in range(pitch // 2, side - blob, pitch):
        d.ellipse([x, y, x + blob, y + blob], fill=(255, 255, 255, 255))
        n += 1
im.save(sys.argv[1])
print(n)
PY
  rc=0
  "$tool" trace "$t/blobs.png" --out "$t/blobs.json" > "$t/out" 2> "$t/err" || rc=$?
  [[ $rc == 1 ]] || fail "trace: a partial result gave rc $rc"
  named=$(sed -n 's/.* \([0-9][0-9]*\) contours were left out.*/\1/p' "$t/err")
  [[ -n $named ]] || fail "trace: loss not named: $(cat "$t/err")"
  written=$("$py" -c "import json, sys; print(sum(len(p['contours']) for p in json.load(open(sys.argv[1]))['paths']))" "$t/blobs.json")
  ((written + named == $(cat "$t/drawn"))) || fail "trace: $written written + $named named, $(cat "$t/drawn") drawn"
  exit 0
fi

if [[ $mode == bedfit ]]; then
  # Fitted to a round or a rectangular bed, every builder's result passes the print's bed check
  # there (the clearance kept): a wide strip with a square beside it, and on the rectangle a
  # square far larger than the bed.
  square() {  # x0 y0 side
    echo "{\"closed\": true, \"points\": [[$1, $2], [$(($1 + $3)), $2], [$(($1 + $3)), $(($2 + $3))], [$1, $(($2 + $3))]]}"
  }
  echo "{\"paths\": [{\"contours\": [$(square 0 0 1000)]}]}" > "$t/big.json"
  echo "{\"paths\": [{\"contours\": [{\"closed\": true, \"points\": [[0, 0], [400, 0], [400, 100], [0, 100]]}]},
    {\"contours\": [$(square 420 0 30)]}]}" > "$t/wide.json"
  fits() {  # kind drawing bed-options...
    local kind=$1 drawing=$2
    shift 2
    "$tool" build --kind "$kind" --in "$t/$drawing.json" --out "$t/fit.stl" "$@" > "$t/out"
    grep -q "^bed check: fits$" "$t/out" || { echo "$kind $drawing on $*:" >&2; cat "$t/out" >&2; exit 1; }
  }
  for kind in extrusion cookiecutter jewelbox stencil stencilbox emboss; do
    fits $kind wide --round 65
    fits $kind wide --area 120,80
  done
  fits extrusion big --area 200,200
  fits cookiecutter big --area 200,200
  exit 0
fi

if [[ $mode == inputs ]]; then
  # Coordinates that are not numbers or overflow the geometry are refused, and a file already there
  # stays as it was.
  square() {  # x0 y0 side
    echo "{\"closed\": true, \"points\": [[$1, $2], [$(($1 + $3)), $2], [$(($1 + $3)), $(($2 + $3))], [$1, $(($2 + $3))]]}"
  }
  echo "keep" > "$t/kept.stl"
  for bad in 1e39 -1e39 1e38 3e7; do
    echo "{\"paths\": [{\"contours\": [{\"closed\": true, \"points\": [[0, 0], [$bad, 0], [10, 10]]}]}]}" > "$t/bad.json"
    for kind in extrusion cookiecutter stencil; do
      if "$tool" build --kind $kind --in "$t/bad.json" --out "$t/kept.stl" 2> "$t/err"; then
        echo "$kind: coordinate $bad accepted" >&2; exit 1
      fi
      grep -q "coordinates must be numbers" "$t/err" || { cat "$t/err" >&2; exit 1; }
      [[ $(cat "$t/kept.stl") == keep ]] || { echo "$kind: $bad replaced the file" >&2; exit 1; }
    done
  done

  # Every command that would write nothing, or a solid without a facet, ends non-zero with its
  # reason in words and leaves a file already there as it was.
  echo '{"paths": []}' > "$t/none.json"
  echo '{"paths": [{"contours": [{"closed": true, "points": [[0, 0], [10, 0], [20, 0]]}]}]}' > "$t/line.json"
  echo '{"paths": [{"contours": [{"closed": true, "points": [[5, 5], [5, 5], [5, 5]]}]}]}' > "$t/point.json"
  refused() {  # words command...
    local words=$1
    shift
    echo "keep" > "$t/kept.stl"
    if "$@" > "$t/out" 2> "$t/err"; then echo "$*: succeeded with nothing to write" >&2; exit 1; fi
    grep -q "$words" "$t/err" || { echo "$*: the reason is not '$words':" >&2; cat "$t/err" >&2; exit 1; }
    [[ $(cat "$t/kept.stl") == keep ]] || { echo "$*: replaced the file" >&2; exit 1; }
  }
  drawings=(none line point)
  i=0
  for kind in extrusion cookiecutter jewelbox stencil stencilbox emboss; do
    refused "enclose no area" "$tool" build --kind $kind --in "$t/${drawings[i++ % 3]}.json" --out "$t/kept.stl"
  done
  refused "no cutter wall" "$tool" cutter "$t/none.json" --out "$t/kept.stl"
  font=$(fc-match -f '%{file}' 'DejaVu Sans')
  for text in " " $'\n' "   "; do
    refused "no letter" "$tool" text "$text" --font "$font" --out "$t/kept.stl"
  done

  # Overlapping paths stand on each other as in the program; apart, they stay on the bed.
  for case in "20 10 4" "40 0 2"; do
    read -r dx dy top <<< "$case"
    echo "{\"paths\": [{\"contours\": [$(square 0 0 30)]}, {\"contours\": [$(square "$dx" "$dy" 30)]}]}" > "$t/pair.json"
    "$tool" build --kind extrusion --no-fit --in "$t/pair.json" --out "$t/pair.stl" > /dev/null
    "$py" "$here/stl_check.py" "$t/pair.stl" --zmin 0 --zmax "$top" > /dev/null ||
      { echo "paths moved by ($dx, $dy): not $top high" >&2; exit 1; }
  done
  exit 0
fi

only="" group=""
if [[ $mode == kind:* ]]; then
  only=${mode#kind:}
  [[ $only == *:* ]] && { group=${only#*:}; only=${only%%:*}; }
fi
case $group in
  ""|shapes|dense) ;;
  *) echo "unknown set '$group' (shapes or dense)" >&2; exit 1 ;;
esac
checked=0
current=shapes
check() {  # kind fixture parts|- [stl_check options]
  local kind=$1 fixture=$2 parts=$3
  shift 3
  [[ -n $only && $kind != "$only" ]] && return 0
  [[ -n $group && $current != "$group" ]] && return 0
  checked=$((checked + 1))
  "$tool" build --kind "$kind" --in "$fixtures/$fixture.json" --out "$t/$kind-$fixture.stl" > /dev/null
  admesh --exact --normal-directions "$t/$kind-$fixture.stl" > "$t/admesh.txt"
  expect() { grep -Eq "$1" "$t/admesh.txt" || { echo "$kind $fixture: admesh has no '$1'" >&2; exit 1; }; }
  expect "Total disconnected facets +: +0 "
  expect "Degenerate facets +: +0$"
  expect "Backwards edges +: +0$"
  expect "Facets reversed +: +0$"
  if [[ $parts != - ]]; then expect "Number of parts +: +$parts "; fi
  "$py" "$here/stl_check.py" "$t/$kind-$fixture.stl" "$@"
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

current=dense
# A 500-spike star of 10,000 points: enough points that the strokes are merged in tiles and the caps
# triangulated in tiles; the box-like builders still give their seven parts. 230 mm across: the tiling
# goes by points, while each part's footprint mask grows with the square of the size (at 920 mm the
# masks alone took most of a minute).
"$py" - "$t/star500.json" <<'PY'
import json, math, sys
n = 10000
pts = [[round((100 + 15 * abs(math.sin(math.pi * 500 * i / n))) * math.cos(2 * math.pi * i / n), 4),
        round((100 + 15 * abs(math.sin(math.pi * 500 * i / n))) * math.sin(2 * math.pi * i / n), 4)] for i in range(n)]
json.dump({"paths": [{"contours": [{"closed": True, "points": pts}]}]}, open(sys.argv[1], "w"))
PY
fixtures=$t
check extrusion star500 1 --zmin 0 --zmax 2
check jewelbox star500 7 --zmin 0 --zmax 27
check stencilbox star500 7 --zmin 0 --zmax 27

# 300 overlapping circles and squares of both orientations in two paths, scattered at random
# (fixed seeds): float rounding of the crossings folds parts of some boundary loops onto a line,
# which must leave no open, degenerate or reversed facet.
for seed in 22 42; do
  "$py" - "$t/scatter$seed.json" "$seed" <<'PY'
import json, math, random, sys
seed = int(sys.argv[2])
random.seed(seed)
n = 300
span = 20 * math.sqrt(n) * random.choice([0.5, 1, 1.5])
cs = []
for k in range(n):
    cx = random.random() * span + random.choice([0, 1000]); cy = random.random() * span
    r = random.choice([8, 13, 5.5]); m = random.choice([4, 16, 16, 33])
    pts = [[round(cx + r * math.cos(2 * math.pi * i / m + 0.3 * seed), 4),
            round(cy + r * math.sin(2 * math.pi * i / m + 0.3 * seed), 4)] for i in range(m)]
    if random.random() < 0.3: pts = pts[::-1]
    cs.append({"closed": True, "points": pts})
json.dump({"paths": [{"contours": cs[:n // 2]}, {"contours": cs[n // 2:]}]}, open(sys.argv[1], "w"))
PY
  for kind in extrusion cookiecutter jewelbox stencil stencilbox emboss; do check "$kind" "scatter$seed" -; done
done
# A misspelt builder name must not pass by checking nothing.
(( checked > 0 )) || { echo "no check ran for '${mode}'" >&2; exit 1; }

#!/usr/bin/env bash
# scenetool knife and stretch checked by admesh on a 20 mm cube: the two halves of an oblique
# cut each close and their volumes add up to the cube's; a stretch by +10 across x adds 10 times
# the 20 x 20 section.
set -euo pipefail
tool=$1 mode=$2
command -v admesh > /dev/null || { echo "admesh missing"; exit 77; }
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
source "$(dirname "$0")/../support/test_python.sh"

"$py" - "$t/cube.stl" <<'PY'
import struct, sys
q = [((0,0,0),(0,20,0),(20,20,0),(20,0,0),(0,0,-1)), ((0,0,20),(20,0,20),(20,20,20),(0,20,20),(0,0,1)),
     ((0,0,0),(20,0,0),(20,0,20),(0,0,20),(0,-1,0)), ((0,20,0),(0,20,20),(20,20,20),(20,20,0),(0,1,0)),
     ((0,0,0),(0,0,20),(0,20,20),(0,20,0),(-1,0,0)), ((20,0,0),(20,20,0),(20,20,20),(20,0,20),(1,0,0))]
with open(sys.argv[1], "wb") as f:
    f.write(b"cube".ljust(80, b"\0") + struct.pack("<I", 12))
    for a, b, c, d, n in q:
        for tri in ((a, b, c), (a, c, d)):
            f.write(struct.pack("<3f", *n))
            for p in tri: f.write(struct.pack("<3f", *p))
            f.write(b"\0\0")
PY

# Volume of a closed, consistently oriented STL; fails the script otherwise.
closed_volume() {
  admesh --exact --normal-directions "$1" > "$t/admesh.txt"
  grep -Eq "Total disconnected facets +: +0 " "$t/admesh.txt" || { cat "$t/admesh.txt" >&2; return 1; }
  grep -Eq "Backwards edges +: +0$" "$t/admesh.txt" || { cat "$t/admesh.txt" >&2; return 1; }
  grep -Eq "Facets reversed +: +0$" "$t/admesh.txt" || { cat "$t/admesh.txt" >&2; return 1; }
  sed -nE 's/.*Volume +: +([-0-9.]+).*/\1/p' "$t/admesh.txt"
}
near() { "$py" -c "import sys; sys.exit(0 if abs($1 - ($2)) < 0.05 else 1)" || { echo "$1 is not $2" >&2; return 1; }; }

cube=$(closed_volume "$t/cube.stl")
near "$cube" 8000
case $mode in
  knife)
    "$tool" knife "$t/cube.stl" --plane 1,0.6,0.3,10,10,10 --out-prefix "$t/half" > "$t/out.txt"
    grep -q "1 models cut into 2" "$t/out.txt"
    [[ ! -e "$t/half_3.stl" ]]
    a=$(closed_volume "$t/half_1.stl")
    b=$(closed_volume "$t/half_2.stl")
    near "$a + $b" "$cube"
    "$py" -c "import sys; sys.exit(0 if $a > 100 and $b > 100 else 1)"
    # A plane beside the cube cuts nothing and writes nothing.
    if "$tool" knife "$t/cube.stl" --plane 1,0,0,40,0,0 --out-prefix "$t/miss" 2> /dev/null; then exit 1; fi
    [[ ! -e "$t/miss_1.stl" ]]
    ;;
  stretch)
    "$tool" stretch "$t/cube.stl" --plane 1,0,0,10,0,0 --amount 10 --out "$t/long.stl" > /dev/null
    long=$(closed_volume "$t/long.stl")
    near "$long" "$cube + 10 * 400"
    "$tool" stretch "$t/cube.stl" --plane 0,0,1,0,0,5 --amount -4 --out "$t/tall.stl" > /dev/null
    tall=$(closed_volume "$t/tall.stl")
    near "$tall" "$cube + 4 * 400"
    ;;
  *) exit 2 ;;
esac
echo ok

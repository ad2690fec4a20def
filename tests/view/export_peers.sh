#!/usr/bin/env bash
# Peers read what `scenetool export` writes: a mirrored STL cube (written by openscad) goes out
# through the editor's binary STL and OBJ exports; admesh finds every edge paired the right way
# round, the signed volume of both files is positive, and assimp reads 12 faces inside the scene box turned to
# z up (file box = (x, -z, y) of the scene box).
# usage: export_peers.sh SCENETOOL CUBE.stl
set -euo pipefail
scenetool=$1
cube=$2
source "$(dirname "$0")/../support/test_python.sh"
for tool in admesh assimp "$py"; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$scenetool" export "$cube" --mirror x --stl "$work/mirrored.stl" >"$work/stl.out" 2>"$work/stl.err" \
  || { cat "$work/stl.err"; fail "scenetool export --stl"; }
"$scenetool" export "$cube" --mirror x --obj "$work/mirrored" >"$work/obj.out" 2>"$work/obj.err" \
  || { cat "$work/obj.err"; fail "scenetool export --obj"; }
[[ -f "$work/mirrored.obj" ]] || fail "the OBJ export did not append .obj"
cat "$work/stl.out"
grep -q '^triangles 12$' "$work/stl.out" || fail "scenetool did not write 12 triangles"
read -r _ _ x0 y0 z0 x1 y1 z1 < <(grep '^scene box ' "$work/stl.out")

admesh "$work/mirrored.stl" >"$work/admesh.txt" 2>&1 || { cat "$work/admesh.txt"; fail "admesh"; }
for line in 'Backwards edges *: *0$' 'Facets reversed *: *0$' 'Normals fixed *: *0$' \
            'Number of facets *: *12 *12$' 'Total disconnected facets *: *0 *0$'; do
  grep -Eq "$line" "$work/admesh.txt" || { cat "$work/admesh.txt"; fail "admesh: no line matching '$line'"; }
done

"$py" - "$work/mirrored.stl" <<'PY' || fail "signed volume"
import struct, sys
data = open(sys.argv[1], 'rb').read()
n = struct.unpack_from('<I', data, 80)[0]
assert len(data) == 84 + 50 * n, 'size does not match the count'
v = 0.0
for k in range(n):
    f = struct.unpack_from('<12f', data, 84 + 50 * k)
    a, b, c = f[3:6], f[6:9], f[9:12]
    v += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0])
          + a[2] * (b[0] * c[1] - b[1] * c[0])) / 6
print('signed volume', v)
assert v > 0, 'the mirrored solid is inside out'
PY

"$py" - "$work/mirrored.obj" <<'PY' || fail "signed volume of the OBJ"
import sys
v, vol = [], 0.0
for line in open(sys.argv[1]):
    w = line.split()
    if w and w[0] == 'v':
        v.append(tuple(map(float, w[1:4])))
    elif w and w[0] == 'f':
        a, b, c = (v[int(x.split('/')[0]) - 1] for x in w[1:4])
        vol += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0])
                + a[2] * (b[0] * c[1] - b[1] * c[0])) / 6
print('OBJ signed volume', vol)
assert vol > 0, 'the mirrored OBJ is inside out'
PY

# assimp info: faces and bounding box of each export, against the scene box in file axes.
for file in "$work/mirrored.stl" "$work/mirrored.obj"; do
  assimp info "$file" >"$work/info.txt" 2>&1 || { cat "$work/info.txt"; fail "assimp info $file"; }
  grep -Eq '^Faces: +12$' "$work/info.txt" || { cat "$work/info.txt"; fail "assimp: not 12 faces in $file"; }
  "$py" - "$work/info.txt" "$x0" "$y0" "$z0" "$x1" "$y1" "$z1" <<'PY' || fail "assimp bounding box of $file"
import re, sys
text = open(sys.argv[1]).read()
x0, y0, z0, x1, y1, z1 = map(float, sys.argv[2:8])
def point(label):
    m = re.search(label + r' +\(([-\d.e+]+) ([-\d.e+]+) ([-\d.e+]+)\)', text)
    return tuple(map(float, m.groups()))
lo, hi = point('Minimum point'), point('Maximum point')
want_lo, want_hi = (x0, -z1, y0), (x1, -z0, y1)
print('assimp box', lo, hi, 'scene box in file axes', want_lo, want_hi)
assert all(abs(a - b) < 1e-3 for a, b in zip(lo + hi, want_lo + want_hi))
PY
done
echo "PASS"

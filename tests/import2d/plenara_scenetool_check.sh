#!/usr/bin/env bash
# scenetool artwork on Plenara documents of both formats (written by plenara_fixture_files) as
# extrusions: admesh with exact edge matching finds a closed, consistently oriented solid, and the
# parts, z range and volume are those of the drawn shapes at 2 mm.
set -euo pipefail
gen=$1 scenetool=$2 stlcheck=$3
source "$(dirname "$0")/../support/test_python.sh"
if [[ -z ${DISPLAY:-} ]]; then
  [[ ${KVQ_REQUIRE_DISPLAY:-} == 1 ]] && { echo "no DISPLAY" >&2; exit 1; }
  exit 77
fi
command -v admesh > /dev/null || { echo "admesh missing" >&2; exit 77; }
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
"$gen" "$t" > /dev/null

check() {  # document parts volume
  local doc=$1 parts=$2 volume=$3
  "$scenetool" artwork "$t/$doc" --as extrusion --out "$t/$doc.stl"
  admesh --exact --normal-directions "$t/$doc.stl" > "$t/admesh.txt"
  grep -Eq "Total disconnected facets +: +0 " "$t/admesh.txt"
  grep -Eq "Backwards edges +: +0$" "$t/admesh.txt"
  grep -Eq "Facets reversed +: +0$" "$t/admesh.txt"
  grep -Eq "Number of parts +: +$parts " "$t/admesh.txt"
  "$py" "$stlcheck" "$t/$doc.stl" --zmin 0 --zmax 2 --volume "$volume"
}

check squares.plenara3 2 250       # squares of 10 and 5
check squares_v5.plenara3 2 250    # the same document as version 5
check frame.qzt 1 1600             # old format: one closed 40 x 20 polyline

#!/bin/sh
# Regenerates the committed G-code fixtures from cube_on_bed.stl (the 20 mm cube standing on the
# bed) with Debian's CuraEngine and the generated built-in profiles, through kvqprint of a build:
#   tests/printing/data/make-gcode-fixtures.sh BUILD_DIR
# gcode_cube.gcode: "Draft (PLA)", the start script and as many whole layers as stay under
#   48 KB, then the end script. gcode_two_layers.gcode: "High Quality (PLA)", layers 0 and 1,
#   then the end script.
set -eu
build=${1:?usage: $0 BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

slice() {
    XDG_DATA_HOME="$tmp/data" HOME="$tmp" "$build/tools/kvqprint" slice --stl "$here/cube_on_bed.stl" \
        --profile "$1" --out "$tmp/$2" >/dev/null
}

# $1 full file, $2 output, $3 byte budget (0: stop after two layers)
trim() {
    awk -v budget="$3" '
        /^;TIME_ELAPSED:/ { last = NR }
        { line[NR] = $0 }
        END {
            layers = 0; size = 0; keep = 0
            for (i = 1; i <= NR; ++i) {
                if (line[i] ~ /^;LAYER:/) {
                    if (budget == 0 && layers == 2) break
                    if (budget > 0 && size > budget) break
                    ++layers; keep = i - 1
                }
                size += length(line[i]) + 1
                if (line[i] ~ /^;TIME_ELAPSED:/) keep = i
            }
            for (i = 1; i <= keep; ++i) print line[i]
            for (i = last + 1; i <= NR; ++i) print line[i]
        }' "$1" >"$2"
}

slice "Draft (PLA)" cube.gcode
trim "$tmp/cube.gcode" "$here/gcode_cube.gcode" 40000
slice "High Quality (PLA)" two.gcode
trim "$tmp/two.gcode" "$here/gcode_two_layers.gcode" 0
wc -c "$here/gcode_cube.gcode" "$here/gcode_two_layers.gcode"

#!/usr/bin/env bash
# outlinetool text: the letters as a closed STL (admesh with exact edge matching reverses
# nothing), Z 0..3 and positive volume; outlinetool fontpack: fonts named and listed, hostile
# entries refused and nothing written outside the destination.
set -euo pipefail
tool=$1 here=$(dirname "$0")
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
source "$here/../support/test_python.sh"
font=$(fc-match -f '%{file}' 'DejaVu Sans')

for style in 0 1 2; do
  "$tool" text $'Korvanelle 3D\nab' --font "$font" --style $style --out "$t/t.stl" > "$t/out.txt"
  grep -q '^letters 14,' "$t/out.txt"
  admesh --exact --normal-directions "$t/t.stl" > "$t/admesh.txt"
  grep -Eq "Total disconnected facets +: +0 " "$t/admesh.txt"
  grep -Eq "Backwards edges +: +0$" "$t/admesh.txt"
  grep -Eq "Facets reversed +: +0$" "$t/admesh.txt"
  $py "$here/stl_check.py" "$t/t.stl" --zmin 0 --zmax 3
done

# The generated quadratic and cubic (CFF) fonts: their opposite contour directions both close.
"$py" "$here/text_fonts.py" "$t"
for f in quad.ttf:AB cubic.otf:C; do
  "$tool" text "${f##*:}" --font "$t/${f%%:*}" --out "$t/g.stl" > /dev/null
  admesh --exact --normal-directions "$t/g.stl" > "$t/admesh.txt"
  grep -Eq "Total disconnected facets +: +0 " "$t/admesh.txt"
  grep -Eq "Backwards edges +: +0$" "$t/admesh.txt"
  $py "$here/stl_check.py" "$t/g.stl" --zmin 0 --zmax 3
done

"$py" - "$t/p.zip" "$font" <<'PY'
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1], "w")
z.writestr("Fonts/Dv.TTF", open(sys.argv[2], "rb").read())
z.writestr("../evil.ttf", "x")
z.writestr("/abs.ttf", "x")
z.writestr("readme.txt", "hello")
z.close()
PY
mkdir "$t/d"
"$tool" fontpack "$t/p.zip" --into "$t/d/into" --id 77 > "$t/pack.txt" 2> "$t/pack.err"
grep -q $'^font\tDejaVu Sans Book\tinto/77/Fonts/Dv.TTF$' "$t/pack.txt"
grep -q $'^key\t77/.$' "$t/pack.txt"
grep -q $'^key\t77/Fonts/Dv.TTF$' "$t/pack.txt"
grep -q $'^refused\t../evil.ttf$' "$t/pack.txt"
grep -q $'^refused\t/abs.ttf$' "$t/pack.txt"
test -f "$t/d/into/77/readme.txt"
test ! -e "$t/d/evil.ttf" && test ! -e "$t/d/into/evil.ttf" && test ! -e /abs.ttf
# A font that cannot be opened (no such file, a face index the file lacks) is replaced by the
# default one, and the user is told so on stderr naming what was asked for.
for missing in "$t/nonexistent.ttf" "$t/quad.ttf?7"; do
  "$tool" text Ab --font "$missing" --out "$t/m.stl" > /dev/null 2> "$t/m.err"
  grep -qF "Font '$missing' can't be found. Using default font" "$t/m.err" || { cat "$t/m.err"; exit 1; }
  test -s "$t/m.stl"
done

# Packs in every compression method Python writes, with empty files before and after the font:
# the font is installed and every file comes out as Python reads it.
for method in ZIP_STORED ZIP_DEFLATED ZIP_BZIP2 ZIP_LZMA; do
  "$py" - "$t/$method.zip" "$font" "$method" <<'PY'
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1], "w", getattr(zipfile, sys.argv[3]))
z.writestr("README", "")
z.writestr("Dv.ttf", open(sys.argv[2], "rb").read())
z.writestr("empty/last.txt", "")
z.close()
PY
  "$tool" fontpack "$t/$method.zip" --into "$t/packs" --id "$method" > "$t/m.txt" 2> "$t/m.err" \
    || { echo "$method: fontpack failed"; cat "$t/m.err"; exit 1; }
  grep -q $'^font\tDejaVu Sans Book\t' "$t/m.txt"
  "$py" "$here/../formats/zip_methods.py" compare "$t/$method.zip" "$t/packs/$method"
done
echo ok

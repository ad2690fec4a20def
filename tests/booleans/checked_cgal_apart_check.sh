#!/usr/bin/env bash
# CGAL's code built with CGAL's checks (checked_self_union.cpp) shares the name of no inline
# function or template with the booleans' other objects, built without them: the linker keeps one
# copy of each name, so the autorefinement would run unchecked copies, or the corefinement checked
# ones. Prints the first few shared names and fails where there are any.
set -euo pipefail
lib=$1
shared=$(nm -C --defined-only "$lib" | awk '
  /:$/ { obj = $0; next }
  NF >= 3 && $2 ~ /^[WVu]$/ {
    sym = $0
    sub(/^[^ ]* [^ ]* /, "", sym)
    if (sym !~ /CGAL/) next
    if (obj ~ /checked_self_union/) checked[sym] = 1; else other[sym] = 1
  }
  END {
    n = 0
    for (s in checked) if (s in other) { if (n < 5) print s; n++ }
    if (n) print n " names shared"
  }')
if [[ -n $shared ]]; then
  echo "$shared"
  exit 1
fi
[[ $(nm -C --defined-only "$lib" | grep -c "CGAL_checked::") -gt 0 ]] || { echo "no checked CGAL code found in $lib"; exit 1; }
echo "the checked CGAL code shares no name with the rest"

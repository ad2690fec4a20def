#!/bin/bash
# End-to-end run of the editor's commands: canvas-demo loads cube.stl (a subdivided 20 mm cube
# written by `scenetool export`) and is driven with xdotool on $DISPLAY. Each step is checked on
# the demo's "state models N undo U tool T size X Y Z" lines:
#   knife:     a cut line across the cube leaves two models;
#   clipboard: the context menu's Copy then Paste adds a model, Delete removes one;
#   sculpt:    a drag over the cube is one undo step (one Undo gives the cube back);
#   stretch:   a stretch line across the cube, the amount raised with Right, Return lengthens it.
# The logs and a final screenshot of each run stay in OUT_DIR (default ./e2e-commands).
# Usage: commands.sh CANVAS_DEMO SCENETOOL [OUT_DIR]
set -u
demo=${1:?usage: commands.sh CANVAS_DEMO SCENETOOL [OUT_DIR]}
scenetool=${2:?usage: commands.sh CANVAS_DEMO SCENETOOL [OUT_DIR]}
out=${3:-$PWD/e2e-commands}
if [ -z "${DISPLAY:-}" ]; then
  echo "commands.sh: no DISPLAY"
  [ "${KVQ_REQUIRE_DISPLAY:-}" = 1 ] && exit 1
  exit 77
fi
command -v xdotool >/dev/null || { echo "commands.sh: xdotool is missing"; exit 1; }
mkdir -p "$out" || exit 1
work=$(mktemp -d)
pid=
# TERM reaches the demo through timeout, which follows it with KILL 5 s later if need be.
stop_demo() {
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null
  for i in $(seq 1 80); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  pid=
}
trap 'stop_demo; rm -rf "$work"' EXIT
trap 'exit 1' TERM INT

"$scenetool" export --primitive cube --stl "$work/cube.stl" >/dev/null 2>&1 || { echo "FAIL: no cube.stl"; exit 1; }

log=
fail() { echo "FAIL: $*"; [ -n "$log" ] && { echo "---- $log"; grep -v '^INFO' "$log"; }; exit 1; }
# Waits until the log has a line matching the pattern after line $1; prints the line.
wait_line() {
  local from=$1 pattern=$2 i line
  for i in $(seq 1 100); do
    line=$(tail -n +"$((from + 1))" "$log" | grep -m1 -E "$pattern") && { echo "$line"; return 0; }
    sleep 0.1
  done
  return 1
}
mark() { wc -l <"$log"; }
last_state() { grep '^state ' "$log" | tail -1; }
field() { echo "$1" | awk -v k="$2" '{ for (i = 1; i < NF; ++i) if ($i == k) { print $(i + 1); exit } }'; }
# Largest of the three sizes on a state line.
longest() { echo "$1" | awk '{ m = $(NF - 2); if ($(NF - 1) > m) m = $(NF - 1); if ($NF > m) m = $NF; print m }'; }
at() { xdotool mousemove --window "$win" "$1" "$2"; sleep 0.3; }
# Left drag from ($1,$2) to ($3,$4) in eight moves.
drag() {
  at "$1" "$2"; xdotool mousedown 1; sleep 0.2
  local i
  for i in 1 2 3 4 5 6 7 8; do
    xdotool mousemove --window "$win" $(($1 + ($3 - $1) * i / 8)) $(($2 + ($4 - $2) * i / 8)); sleep 0.08
  done
  sleep 0.2; xdotool mouseup 1
}

# start NAME TOOL [MENU CHOICES]: one demo run with its own log and screenshot.
start() {
  local name=$1 tool=$2 menu=()
  [ -n "${3:-}" ] && menu=(--menu-choice "$3")
  log=$out/$name.log
  rm -f "$work/stop" "$out/$name.png"
  # Bounded, so no demo outlives a run that is killed before its trap can act.
  timeout -k 5 150 "$demo" --load "$work/cube.stl" --tool "$tool" "${menu[@]}" --size 800x600 \
    --frames 1000000 --until-file "$work/stop" --screenshot "$out/$name.png" >"$log" 2>&1 &
  pid=$!
  wait_line 0 '^ready' >/dev/null || fail "$name: the demo did not start"
  wait_line 0 '^state models 1 ' >/dev/null || fail "$name: the cube did not load"
  win=$(xdotool search --sync --name 'Korvanelle 3D canvas demo' | head -1)
  [ -n "$win" ] || fail "$name: no demo window"
  read -r cx cy < <(grep -m1 '^model 0 at' "$log" | awk '{print $4, $5}')
  # The first moves may come before the window is mapped: wait for the hover over the cube.
  local i
  for i in 1 2 3 4 5 6 7 8; do
    at $((cx - i)) $((cy + 20))
    grep -q '^cursor \(pointing-hand\|knife\|stretch\|arrow\)' "$log" && break
  done
}
finish() {
  sleep 0.5
  touch "$work/stop"
  for i in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  wait "$pid" || fail "the demo ended with an error"
  pid=
  [ -s "$out/$1.png" ] || fail "$1: no final screenshot"
  command -v pngcheck >/dev/null && { pngcheck -q "$out/$1.png" || fail "$1: the screenshot is not a valid PNG"; }
}

# ---- knife, then the clipboard through the context menu ----
start knife knife "Copy,Paste,Delete"
# A cut line across the cube, started and ended over the empty bed.
m=$(mark); drag $((cx - 110)) $((cy + 20)) $((cx + 110)) $((cy + 20))
wait_line "$m" '^state models 2 ' >/dev/null || fail "the knife did not leave two models"
echo "knife: $(last_state)"
m=$(mark); at "$cx" $((cy + 20)); xdotool click 3
wait_line "$m" '^menu choice Copy' >/dev/null || fail "no Copy in the context menu"
sleep 0.3
m=$(mark); xdotool click 3
wait_line "$m" '^menu choice Paste' >/dev/null || fail "no Paste in the context menu"
wait_line "$m" '^state models 3 ' >/dev/null || fail "Paste did not add a model"
echo "paste: $(last_state)"
m=$(mark); xdotool click 3
wait_line "$m" '^menu choice Delete' >/dev/null || fail "no Delete in the context menu"
wait_line "$m" '^state models 2 ' >/dev/null || fail "Delete did not remove a model"
echo "delete: $(last_state)"
finish knife

# ---- sculpt: one drag is one undo step ----
start sculpt sculpt Undo
before=$(last_state)
undo0=$(field "$before" undo)
m=$(mark); drag $((cx - 25)) $((cy + 25)) $((cx + 25)) $((cy + 25))
after=$(wait_line "$m" "^state models 1 undo $((undo0 + 1)) ") || fail "the sculpt drag recorded no step"
sleep 0.5
tail -n +"$((m + 1))" "$log" | grep -q "^state models 1 undo $((undo0 + 2)) " && fail "one sculpt drag made two steps"
[ "$after" != "$before" ] || fail "the sculpt drag changed nothing"
echo "sculpt: $(last_state)"
m=$(mark); at $((cx - 150)) $((cy + 150)); xdotool click 3
wait_line "$m" '^menu choice Undo' >/dev/null || fail "no Undo in the context menu"
wait_line "$m" "^state models 1 undo $undo0 .*size 20.00 20.00 20.00$" >/dev/null ||
  fail "one Undo did not give the cube back: $(last_state)"
echo "undo: $(last_state)"
finish sculpt

# ---- stretch: the line, the amount, Return ----
start stretch stretch
before=$(last_state)
m=$(mark); drag $((cx - 110)) $((cy + 20)) $((cx + 110)) $((cy + 20))
wait_line "$m" '^state .* tool 7 ' >/dev/null || fail "the stretch line did not start a stretch"
at $((cx + 200)) $((cy + 200))
# Keys reach the window that has the input focus (there is no window manager to give it).
timeout 3 xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
sleep 0.3
for i in 1 2 3; do xdotool key --window "$win" Right; sleep 0.2; done
m=$(mark); xdotool key --window "$win" Return
after=$(wait_line "$m" '^state models 1 .* tool 0 ') || fail "Return did not apply the stretch"
awk -v a="$(longest "$before")" -v b="$(longest "$after")" 'BEGIN { exit !(b > a + 1) }' ||
  fail "the stretch did not lengthen the cube: $before -> $after"
echo "stretch: $after"
finish stretch

echo "commands end-to-end: all checks passed (logs and screenshots in $out)"

#!/bin/bash
# End-to-end run of canvas-demo on the X display ($DISPLAY, Xvfb in the tests), driven with
# xdotool; checks the demo's log line by line. Usage: canvas.sh path/to/canvas-demo
set -u
demo=${1:?usage: canvas.sh CANVAS_DEMO}
if [ -z "${DISPLAY:-}" ]; then
  echo "canvas.sh: no DISPLAY"
  [ "${KVQ_REQUIRE_DISPLAY:-}" = 1 ] && exit 1
  exit 77
fi
command -v xdotool >/dev/null || { echo "canvas.sh: xdotool is missing"; exit 1; }
work=$(mktemp -d)
log=$work/log.txt
trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

"$demo" --primitive cube --primitive cube --size 800x600 --frames 1000000 --until-file "$work/stop" \
  --screenshot "$work/final.png" --menu-choice Undo >"$log" 2>&1 &
pid=$!

fail() { echo "FAIL: $*"; echo "---- log"; grep -v '^INFO' "$log"; exit 1; }
# Waits until the log has a line matching the pattern after line $1; prints the line.
wait_line() {
  local from=$1 pattern=$2 i
  for i in $(seq 1 100); do
    local line
    line=$(tail -n +"$((from + 1))" "$log" | grep -m1 -E "$pattern") && { echo "$line"; return 0; }
    sleep 0.1
  done
  return 1
}
mark() { wc -l <"$log"; }

wait_line 0 '^ready' >/dev/null || fail "the demo did not start"
win=$(xdotool search --sync --name 'Korvanelle 3D canvas demo' | head -1)
[ -n "$win" ] || fail "no demo window"
read -r x1 y1 < <(grep -m1 '^model 1 at' "$log" | awk '{print $4, $5}')
at() { xdotool mousemove --window "$win" "$1" "$2"; sleep 0.4; }

# A click selects the second cube (once the hover over it is seen).
# A later move arrives after a picking pass has seen the cube under the pointer; the first
# moves may come before the window is mapped, so a few are tried.
m=$(mark); hovered=
for i in 1 2 3 4 5 6; do
  at $((x1 - i)) "$y1"
  if tail -n +"$((m + 1))" "$log" | grep -q '^cursor pointing-hand'; then hovered=1; break; fi
done
[ -n "$hovered" ] || fail "no hover over the second cube"
at "$x1" "$y1"
xdotool click 1
sel=$(wait_line "$m" '^selection 1:') || fail "a click did not select the second cube"
x_before=$(echo "$sel" | sed -E 's/.*1:\(([-0-9.]+),.*/\1/')

# A left drag moves it to the right (grabbed off the centre, where a handle square lies).
gx=$((x1 - 25)); gy=$((y1 + 20))
m=$(mark); at "$gx" "$gy"; xdotool mousedown 1; sleep 0.2
for dx in 10 20 30 40 50 60; do at $((gx + dx)) "$gy"; done
xdotool mouseup 1
sel=$(wait_line "$m" '^selection 1:') || fail "no selection after the drag"
x_after=$(echo "$sel" | sed -E 's/.*1:\(([-0-9.]+),.*/\1/')
awk -v a="$x_before" -v b="$x_after" 'BEGIN { d = b - a; exit !(d > 5 && d < 40) }' ||
  fail "the drag moved the cube by $x_before -> $x_after"

# A corner-handle drag scales it.
read -r hx hy < <(grep 'handle 4 at' "$log" | tail -1 | awk '{print $4, $5}')
size_before=$(echo "$sel" | sed -E 's/.*size\(([-0-9.]+),.*/\1/')
m=$(mark); at "$hx" "$hy"; xdotool mousedown 1; sleep 0.2
for d in $(seq 2 2 40); do xdotool mousemove --window "$win" $((hx + d)) $((hy + d)); sleep 0.05; done
xdotool mouseup 1
sel=$(wait_line "$m" '^selection 1:') || fail "no selection after the handle drag"
size_after=$(echo "$sel" | sed -E 's/.*size\(([-0-9.]+),.*/\1/')
awk -v a="$size_before" -v b="$size_after" 'BEGIN { exit !(b > a + 0.5) }' ||
  fail "the corner handle did not scale: $size_before -> $size_after"

# A click on the cube widget's front face ends at preset Front (before any orbit, so the face is
# where the set-up camera shows it).
m=$(mark); at 732 96; xdotool click 1
wait_line "$m" '^view preset 1 ' >/dev/null || fail "the cube's front face did not select Front"
sleep 0.5

# A right drag orbits without a pop-up.
m=$(mark); at 200 450; xdotool mousedown 3
for dx in 10 20 40 60; do at $((200 + dx)) 450; done
xdotool mouseup 3; sleep 0.5
tail -n +"$((m + 1))" "$log" | grep -q '^popup' && fail "a right drag opened the menu"

# A right click pops up the menu with Undo enabled; the scripted Undo takes back the scale.
m=$(mark); at 200 450; xdotool click 3
pop=$(wait_line "$m" '^popup') || fail "a right click did not open the menu"
echo "$pop" | grep -qw Undo || fail "Undo is not enabled: $pop"
wait_line "$m" '^scene changed' >/dev/null || fail "Undo did not change the scene"

# The wheel zooms.
m=$(mark); at 400 300; xdotool click 4
wait_line "$m" '^view preset .* distance ' >/dev/null || fail "the wheel did not zoom"


sleep 0.6  # let the preset animation end before the screenshot
touch "$work/stop"
for i in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
wait "$pid" || fail "the demo ended with an error"
pngcheck -q "$work/final.png" || fail "the final screenshot is not a valid PNG"
[ -n "${KVQ_E2E_KEEP:-}" ] && cp "$work/final.png" "$KVQ_E2E_KEEP"

# A corner drag ends where the button came up however the frames fall: on a fresh demo drawing a
# frame after every move, and on one whose frames come a second apart with the whole drag (press,
# moves, release) between two of them, the same drag leaves the cube the same size.
# corner_drag FRAME_MS PAUSE prints the size after the drag (PAUSE 0: one burst of X events).
corner_drag() {
  local ms=$1 pause=$2 log=$work/drag-$1.txt stopf=$work/stop-$1 dpid w x y hx hy m i sel gap
  gap=$(awk -v ms="$ms" 'BEGIN { print 2 * ms / 1000 + 0.3 }')  # a picking pass has seen the pointer
  "$demo" --primitive cube --size 800x600 --frames 1000000 --until-file "$stopf" --frame-ms "$ms" >"$log" 2>&1 &
  dpid=$!
  finish() { touch "$stopf"; wait "$dpid"; }
  wait_line 0 '^ready' >/dev/null || { finish; echo "the demo at $ms ms a frame did not start"; return; }
  w=$(xdotool search --sync --name 'Korvanelle 3D canvas demo' | head -1)
  read -r x y < <(grep -m1 '^model 0 at' "$log" | awk '{print $4, $5}')
  m=$(mark)
  for i in 1 2 3 4 5 6; do
    xdotool mousemove --window "$w" $((x - i)) "$y"; sleep "$gap"
    tail -n +"$((m + 1))" "$log" | grep -q '^cursor pointing-hand' && break
  done
  xdotool click 1
  wait_line "$m" '^selection 0:' >/dev/null || { finish; echo "no selection at $ms ms a frame"; return; }
  read -r hx hy < <(grep 'handle 4 at' "$log" | tail -1 | awk '{print $4, $5}')
  xdotool mousemove --window "$w" "$hx" "$hy"; sleep "$gap"
  m=$(mark)
  if [ "$pause" = 0 ]; then
    xdotool mousedown 1 mousemove --window "$w" $((hx + 10)) $((hy + 10)) mousemove --window "$w" $((hx + 20)) $((hy + 20)) \
      mousemove --window "$w" $((hx + 30)) $((hy + 30)) mousemove --window "$w" $((hx + 40)) $((hy + 40)) mouseup 1
  else
    xdotool mousedown 1; sleep "$pause"
    for i in 10 20 30 40; do xdotool mousemove --window "$w" $((hx + i)) $((hy + i)); sleep "$pause"; done
    xdotool mouseup 1
  fi
  sel=$(wait_line "$m" '^selection 0:') || { finish; echo "no selection after the drag at $ms ms a frame"; return; }
  finish
  echo "$sel" | sed -E 's/.*size\(([-0-9.]+),.*/\1/'
}
framed=$(corner_drag 16 0.2)
slow=$(corner_drag 1000 0)
echo "corner drag: $framed with a frame after every move, $slow with none between"
awk -v a="$framed" -v b="$slow" 'BEGIN { d = a - b; exit !(a + 0 > 20.5 && d < 0.02 && d > -0.02) }' ||
  fail "a corner drag ended elsewhere when no frame came between its moves: $framed, $slow"
echo "canvas end-to-end: all checks passed"

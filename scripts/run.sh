#!/usr/bin/env bash
# Installs what is missing, builds and starts Korvanelle 3D. Without a display it runs the
# program under Xvfb in temporary folders of a user who has answered the first-run questions
# before, saves build/screenshot.png once the main window is drawn, then closes it as a user would
# (the window's close request, answering "No" to the question about an unsaved design) and reports
# the program's exit code.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh

if [[ -n "${DISPLAY:-}" ]]; then
  exec ./build/Korvanelle3D "$@"
fi

XVFB_PID=""
APP_PID=""
cleanup() {
  if [[ -n "$APP_PID" ]] && kill -0 "$APP_PID" 2>/dev/null; then kill -9 "$APP_PID" 2>/dev/null || true; fi
  if [[ -n "$XVFB_PID" ]]; then kill "$XVFB_PID" 2>/dev/null || true; wait "$XVFB_PID" 2>/dev/null || true; fi
}
trap cleanup EXIT

source scripts/xvfb.sh
start_xvfb 20 || { echo "Xvfb did not start"; exit 1; }
export LIBGL_ALWAYS_SOFTWARE=1

# A returning user's folders: usage-statistics answer given, agreement and slide show seen,
# update check just done. (A person at a display goes through those windows themselves.)
home=$(mktemp -d)
trap 'cleanup; rm -rf "$home"' EXIT
export XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state" \
       XDG_CACHE_HOME="$home/cache"
mkdir -p "$XDG_STATE_HOME/com.dravenholt.kvq" "$XDG_DATA_HOME/Dravenholt/Korvanelle 3D" "$XDG_CONFIG_HOME" \
         "$XDG_CACHE_HOME"
printf '{"lastVersionCheck":%s,"updateCheckInterval":7,"pip":1}' "$(date +%s)" \
  >"$XDG_STATE_HOME/com.dravenholt.kvq/settings.json"
touch "$XDG_DATA_HOME/Dravenholt/Korvanelle 3D/ViewEULA.txt" \
      "$XDG_DATA_HOME/Dravenholt/Korvanelle 3D/ViewStartupSlideShow.txt"

# Without arguments the run opens a cube, so closing it asks about the unsaved design; the toolkit's
# own box asks (its keys are known: Tab moves to "No", Return answers).
args=("$@")
(( ${#args[@]} )) || args=("$PWD/tests/printing/data/cube.stl")
KVQ_NATIVE_MESSAGE_BOX=0 ./build/Korvanelle3D "${args[@]}" &
APP_PID=$!

wid=$(timeout 60 xdotool search --sync --onlyvisible --name "^Korvanelle 3D" 2>/dev/null | head -n 1 || true)
if [[ -z "$wid" ]]; then
  echo "The main window did not appear."
  exit 1
fi
# The splash comes first; wait for the main window (the splash shows for at least 2 s).
sleep "${KVQ_SCREENSHOT_DELAY:-4}"
main_wid=$(xdotool search --onlyvisible --name "^Korvanelle 3D" 2>/dev/null | tail -n 1 || true)
[[ -n "$main_wid" ]] && wid="$main_wid"
import -window root build/screenshot.png
echo "Saved build/screenshot.png"

./build/tools/kvq-close-window "$wid"
answered=""
for _ in $(seq 1 150); do
  kill -0 "$APP_PID" 2>/dev/null || break
  if [[ -z "$answered" ]]; then
    for q in $(xdotool search --onlyvisible --pid "$APP_PID" --name . 2>/dev/null || true); do
      [[ "$q" == "$wid" ]] && continue
      echo "Answering the program's question with \"No\"."
      xdotool windowfocus --sync "$q" key --delay 60 Tab Return 2>/dev/null || true
      answered=1
      break
    done
  fi
  sleep 0.1
done
if kill -0 "$APP_PID" 2>/dev/null; then
  echo "The program did not end after its close request; killing it."
  kill -9 "$APP_PID" 2>/dev/null || true
  wait "$APP_PID" 2>/dev/null || true
  APP_PID=""
  exit 1
fi
rc=0
wait "$APP_PID" || rc=$?
APP_PID=""
echo "Korvanelle 3D ended with exit code $rc"
exit $rc

#!/usr/bin/env bash
# Installs what is missing, builds, starts one Xvfb for the whole run and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

t0=$(date +%s)
bash scripts/install-deps.sh
bash scripts/build.sh
t1=$(date +%s)
echo "Build took $((t1 - t0)) s"

XVFB_PID=""
cleanup() {
  if [[ -n "$XVFB_PID" ]]; then kill "$XVFB_PID" 2>/dev/null || true; wait "$XVFB_PID" 2>/dev/null || true; fi
}
trap cleanup EXIT

fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
XVFB_PID=$!
read -r -t 20 dispnum <"$fifo" || { echo "Xvfb did not start"; rm -f "$fifo"; exit 1; }
rm -f "$fifo"
export DISPLAY=":$dispnum"
if command -v xdpyinfo >/dev/null 2>&1; then
  xdpyinfo >/dev/null 2>&1 || { echo "Xvfb on $DISPLAY does not answer"; exit 1; }
fi
export KVQ_REQUIRE_DISPLAY=1
export LIBGL_ALWAYS_SOFTWARE=1
# Mesa's software renderer without worker threads: closing a display cannot hang on them.
export LP_NUM_THREADS=0

status=0
ctest --test-dir build --output-on-failure --timeout 120 -j "$(nproc)" "$@" || status=$?
t2=$(date +%s)
echo "Tests took $((t2 - t1)) s"
exit $status

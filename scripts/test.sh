#!/usr/bin/env bash
# Installs what is missing, builds, starts one Xvfb for the whole run and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

t0=$(date +%s)
bash scripts/install-deps.sh
ti=$(date +%s)
bash scripts/build.sh
t1=$(date +%s)
# CPU seconds of every finished child so far (install and build): the figure a 2-core machine feels.
# (times runs in this shell: in a pipe or a substitution it would see a subshell's children.)
times_file=$(mktemp)
times > "$times_file"
read -r cpu_user cpu_sys < <(tail -n 1 "$times_file" | tr 'ms' '  ' | awk '{printf "%d %d\n", $1 * 60 + $2, $3 * 60 + $4}')
rm -f "$times_file"
echo "Install took $((ti - t0)) s, build $((t1 - ti)) s (CPU of both: ${cpu_user} s user, ${cpu_sys} s system)"

XVFB_PID=""
cleanup() {
  if [[ -n "$XVFB_PID" ]]; then kill "$XVFB_PID" 2>/dev/null || true; wait "$XVFB_PID" 2>/dev/null || true; fi
}
trap cleanup EXIT

source scripts/xvfb.sh
start_xvfb 20 || { echo "Xvfb did not start"; exit 1; }
if command -v xdpyinfo >/dev/null 2>&1; then
  xdpyinfo >/dev/null 2>&1 || { echo "Xvfb on $DISPLAY does not answer"; exit 1; }
fi
export KVQ_REQUIRE_DISPLAY=1
# One locale whatever the machine has: without one, xdotool cannot type text beyond ASCII.
export LC_ALL=C.UTF-8
export LIBGL_ALWAYS_SOFTWARE=1
# Mesa's software renderer without worker threads: closing a display cannot hang on them.
export LP_NUM_THREADS=0
# One shader cache for the whole run: the programs under test get folders of their own, and Mesa
# would otherwise compile its shaders anew in each (about a fifth of a program's start).
export MESA_SHADER_CACHE_DIR="$PWD/build/mesa-shader-cache"

log=build/ctest-output.log
set +e
# Tests labelled `long` (whole corpora) run on their own: ctest --test-dir build -L long.
ctest --test-dir build --output-on-failure --timeout 120 -j "$(nproc)" -LE long "$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e
t2=$(date +%s)
echo
python3 scripts/test_times.py build "$log" 120 || true
echo "Install $((ti - t0)) s, build $((t1 - ti)) s, tests $((t2 - t1)) s, total $((t2 - t0)) s"
exit $status

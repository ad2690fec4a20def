#!/usr/bin/env bash
# Runs a test program. With KVQ_OWN_DISPLAY=1 (set on the tests that drive real X input or find
# windows by title) it gets an Xvfb server of its own, so it can run beside the other tests: no
# other window takes its focus, its pointer or its title searches.
[[ "${KVQ_OWN_DISPLAY:-}" == 1 ]] || exec "$@"
source "$(dirname "$0")/../../scripts/xvfb.sh"
end() { kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null; }
trap 'kill "${child:-}" 2>/dev/null; end; exit 143' TERM INT
if ! start_xvfb 30; then
  echo "own_display.sh: Xvfb did not start"
  exit 1
fi
"$@" &
child=$!
wait "$child"
status=$?
end
exit $status

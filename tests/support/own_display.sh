#!/usr/bin/env bash
# Runs a test program. With KVQ_OWN_DISPLAY=1 (set on the tests that drive real X input or find
# windows by title) it gets an Xvfb server of its own, so it can run beside the other tests: no
# other window takes its focus, its pointer or its title searches.
[[ "${KVQ_OWN_DISPLAY:-}" == 1 ]] || exec "$@"
fifo=$(mktemp -u)
mkfifo "$fifo" || exit 1
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
end() { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; }
trap 'kill "${child:-}" 2>/dev/null; end; exit 143' TERM INT
if ! read -r -t 30 dispnum <"$fifo"; then
  echo "own_display.sh: Xvfb did not start"
  rm -f "$fifo"; end; exit 1
fi
rm -f "$fifo"
export DISPLAY=":$dispnum"
"$@" &
child=$!
wait "$child"
status=$?
end
exit $status

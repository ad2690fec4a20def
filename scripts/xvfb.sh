# Sourced by the scripts that need a display. start_xvfb [seconds] starts an Xvfb server in the
# background, exports DISPLAY and sets XVFB_PID; it returns non-zero when no server answered in time.
#
# -noreset: by default the server resets whenever its last client disconnects, and a client that
# connects during the reset loses its connection: its start fails, or it is killed by SIGPIPE as it
# writes its first request. Tests start and end clients all the time, so the server never resets.
start_xvfb() {
  local fifo dispnum=""
  fifo=$(mktemp -u)
  mkfifo "$fifo" || return 1
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
  XVFB_PID=$!
  if ! read -r -t "${1:-20}" dispnum <"$fifo"; then
    rm -f "$fifo"
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
    XVFB_PID=""
    return 1
  fi
  rm -f "$fifo"
  export DISPLAY=":$dispnum"
}

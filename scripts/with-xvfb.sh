#!/usr/bin/env bash
# Runs a command with DISPLAY set to a new Xvfb server (1280x720, 24 bits), which the server
# picks itself among the free display numbers, and stops the server afterwards. -noreset: by
# default the server resets when its last client leaves, and refuses a client that connects
# during the reset ("Failed to open X11 display"), which short test programs starting one
# after the other did now and then.
set -euo pipefail

fifo=$(mktemp -u)
mkfifo "$fifo"
exec 3<>"$fifo"
rm -f "$fifo"
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp -noreset >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true' EXIT
if ! read -r -t 30 number <&3; then
  echo "with-xvfb: Xvfb did not start" >&2
  exit 1
fi
exec 3>&-
DISPLAY=":$number" "$@"

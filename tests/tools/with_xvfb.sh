#!/usr/bin/env bash
# Runs a command with DISPLAY set to a private X server (Xvfb) of its own.
# The server picks a free display number itself and names it only once it
# accepts connections (-displayfd), so neither a display taken by another
# server started at the same moment nor a server still starting can fail the
# command, as they can under xvfb-run on a busy machine.
#   with_xvfb.sh [-s "SERVER-ARGUMENTS"] COMMAND [ARGUMENT...]
set -euo pipefail
server_args="-screen 0 1280x1024x24"
if [ "${1:-}" = -s ]; then
    server_args=$2
    shift 2
fi

fifo=$(mktemp -u)
mkfifo "$fifo"
# shellcheck disable=SC2086 # the server's arguments are words on purpose
Xvfb -displayfd 3 -nolisten tcp $server_args 3>"$fifo" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -f "$fifo"' EXIT

display=""
read -r -t 30 display <"$fifo" || true
if [ -z "$display" ]; then
    echo "with_xvfb.sh: the X server did not start" >&2
    exit 1
fi

status=0
DISPLAY=":$display" "$@" || status=$?
exit "$status"

#!/usr/bin/env bash
# Runs the real program as a user starts it from a terminal, in the X server this runs under (the
# test starts it with support/x-server.sh), in a settings folder of its own, and answers every window
# it shows as a user would who wants none of them: Escape, pressed on the keyboard through the X
# server. Ends when the program does, or kills it after LIMIT seconds.
#
#   x11-answer.sh LIMIT APP ARGUMENT...
#
# Prints "answered: TITLE" on stderr for each window answered, then the program's own output.
# Exits with the program's status, or 124 when it had to be killed.
set -u
limit=$1
app=$2
shift 2
source "$(dirname "$0")/x11-start.sh"
x11_start "$app" "$@"
# One xdotool call can poll for many seconds; none may take the script past its limit.
x() { timeout 5 xdotool "$@"; }
end=$((SECONDS + limit))
status=124
while :; do
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    status=$?
    break
  fi
  if [ "$SECONDS" -ge "$end" ]; then
    echo "x11-answer: $app was still running after $limit s" >&2
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    break
  fi
  window=$(x search --pid "$pid" --onlyvisible 2>/dev/null | tail -1)
  if [ -n "$window" ]; then
    # A moment for the window to take the keyboard, as a user's eyes would need.
    sleep 0.5
    if x windowactivate --sync "$window" 2>/dev/null || x windowfocus --sync "$window" 2>/dev/null; then
      echo "answered: $(x getwindowname "$window" 2>/dev/null)" >&2
      x key --clearmodifiers Escape
      sleep 0.5
    fi
  fi
  sleep 0.1
done
x11_log
exit "$status"

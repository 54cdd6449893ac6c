#!/usr/bin/env bash
# Runs a command in an X server of its own: Xvfb on the first free display, which Xvfb itself
# picks and reports (-displayfd). Tests started at once get servers of their own; `xvfb-run -a`
# guessed a free number before starting the server, and of two runs that guessed alike one found
# no server.
#
#   x-server.sh COMMAND ARGUMENT...
#
# The screen is 1280x1024 at 24 bits. Exits with the command's status, or 125 when no server
# started (Xvfb's own words on stderr). The server ends with the command, however it ends.
set -u
folder=$(mktemp -d)
# Only this user's programs may connect, as under xvfb-run: the server reads every cookie of its
# file whatever display it names, so the cookie is made before the number is known.
unset XAUTHORITY
auth=()
cookie=""
if command -v xauth >/dev/null && command -v mcookie >/dev/null; then
  cookie=$(mcookie)
  xauth -q -f "$folder/server" add :0 . "$cookie" 2>"$folder/log" && auth=(-auth "$folder/server")
fi
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset "${auth[@]}" 3>"$folder/display" 2>>"$folder/log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$folder"' EXIT
# Xvfb writes the number once it accepts connections; a loaded machine may take seconds.
number=""
for _ in $(seq 300); do
  number=$(head -n 1 "$folder/display" 2>/dev/null)
  [[ $number =~ ^[0-9]+$ ]] && break
  number=""
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$number" ]; then
  echo "x-server: Xvfb started no server:" >&2
  cat "$folder/log" >&2
  exit 125
fi
export DISPLAY=:$number
if [ ${#auth[@]} -gt 0 ]; then
  export XAUTHORITY=$folder/client
  touch "$XAUTHORITY"
  xauth -q add "$DISPLAY" . "$cookie"
fi
"$@"

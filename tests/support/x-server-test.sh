#!/usr/bin/env bash
# The tests' X server (x-server.sh): servers started at once each get a display of their own and
# answer on it, the command's status comes back, and a program without the server's cookie is
# refused. Skipped (status 77) where Xvfb is not installed.
set -uo pipefail
script="$(dirname "$0")/x-server.sh"
command -v Xvfb >/dev/null || { echo "Xvfb is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Six at once, each holding its server while the others start: the display numbers differ and
# every server answers a real client.
for i in 1 2 3 4 5 6; do
  bash "$script" bash -c 'xdotool getdisplaygeometry >"$0.size" && echo "$DISPLAY" >"$0" && sleep 1' "$work/$i" \
    2>"$work/$i.err" &
done
wait
for i in 1 2 3 4 5 6; do
  [ "$(cat "$work/$i.size" 2>/dev/null)" = "1280 1024" ] || fail "run $i: no 1280x1024 server: $(cat "$work/$i.err")"
done
[ "$(cat "$work"/[1-6] 2>/dev/null | sort -u | wc -l)" = 6 ] || fail "six runs shared displays: $(cat "$work"/[1-6] | tr '\n' ' ')"

status=0
bash "$script" bash -c 'exit 7' || status=$?
[ "$status" = 7 ] || fail "the command's status 7 came back as $status"

if command -v xauth >/dev/null; then
  out=$(bash "$script" bash -c 'XAUTHORITY=/nonexistent xdotool getdisplaygeometry' 2>&1) &&
    fail "a program without the cookie was let in: $out"
fi
[ "$failures" = 0 ] && echo "ok"
exit "$failures"

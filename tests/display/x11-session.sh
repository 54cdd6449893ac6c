#!/usr/bin/env bash
# Drives the real program as a user does, in the X server this runs under (the test starts it
# with support/x-server.sh): opens FILE with APP in a settings folder of its own (no welcome window),
# gives its window the keyboard, then runs the steps in order with xdotool and ends the program.
#
#   x11-session.sh APP FILE STEP...
#
# Steps (X,Y are pixels from the middle of the document window):
#   key=KEYS        a key or chord, as xdotool names them (ctrl+s, alt+t, Down, Return)
#   type=TEXT       typed character by character
#   move=X,Y        the pointer moves there
#   down, up        the left button pressed or released where the pointer is
#   dblclick        two clicks of the left button within the double-click interval
#   keydown=KEY, keyup=KEY   a modifier held or let go (alt)
#   clip=TYPE:FILE  FILE offered on the clipboard as TYPE by xclip, another program
#   wm              a window manager (openbox) runs in the server, started before the program,
#                   so that windows are activated and raised as on a desktop
#   welcome         the program starts as on a first start, with its welcome window, and the
#                   keyboard is left where the window manager put it
#   active=NAME     waits up to 30 s for the window manager's active window to have a name
#                   starting with NAME, then prints "active: " and the active window's name
#   sleep=SECONDS   a pause, for work the window shows no sign of (a device being listed)
#   corner=X,Y      a click of the left button X,Y pixels from the active window's lower right
#                   corner (negative: inwards), where a dialog keeps its default button
# Exits 1 when the window does not appear, else 0; the program's output goes to stderr.
set -u
app=$1
file=$2
shift 2
source "$(dirname "$0")/x11-start.sh"
# The window manager first, as on a desktop: it is up once it answers for the active window.
if [[ " $* " == *" wm "* ]]; then
  openbox --sm-disable >/dev/null 2>&1 &
  manager=$!
  for _ in $(seq 100); do
    xdotool getactivewindow 2>&1 | grep -q "claims not to support" || break
    sleep 0.1
  done
fi
activeName() { xdotool getactivewindow getwindowname 2>/dev/null; }
before=$(stat -c %Y.%s "$file")
[[ " $* " == *" welcome "* ]] && x11_welcome=1
x11_start "$app" "$file"
window=""
# A sanitizer build on a busy machine may take many seconds to show its first window.
for _ in $(seq 600); do
  window=$(xdotool search --pid "$pid" --onlyvisible 2>/dev/null | head -1)
  [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "x11-session: no window for $file on $DISPLAY; the program said:" >&2
  x11_log
  exit 1
fi
sleep 1
[ -n "${x11_welcome:-}" ] || xdotool windowfocus --sync "$window"
eval "$(xdotool getwindowgeometry --shell "$window")"
middleX=$((WIDTH / 2))
middleY=$((HEIGHT / 2))
for step in "$@"; do
  case "$step" in
  key=*) xdotool key --clearmodifiers "${step#key=}" ;;
  type=*) xdotool type --delay 30 "${step#type=}" ;;
  move=*)
    IFS=, read -r dx dy <<<"${step#move=}"
    xdotool mousemove --window "$window" $((middleX + dx)) $((middleY + dy))
    ;;
  down) xdotool mousedown 1 ;;
  up) xdotool mouseup 1 ;;
  dblclick) xdotool click --repeat 2 --delay 80 1 ;;
  keydown=*) xdotool keydown "${step#keydown=}" ;;
  keyup=*) xdotool keyup "${step#keyup=}" ;;
  clip=*)
    offer=${step#clip=}
    xclip -selection clipboard -t "${offer%%:*}" -i "${offer#*:}" &
    sleep 0.5
    ;;
  wm | welcome) ;;
  active=*)
    for _ in $(seq 300); do
      [[ "$(activeName)" == "${step#active=}"* ]] && break
      sleep 0.1
    done
    echo "active: $(activeName)"
    ;;
  sleep=*) sleep "${step#sleep=}" ;;
  corner=*)
    IFS=, read -r dx dy <<<"${step#corner=}"
    active=$(xdotool getactivewindow)
    eval "$(xdotool getwindowgeometry --shell "$active")"
    xdotool mousemove --window "$active" $((WIDTH + dx)) $((HEIGHT + dy)) click 1
    ;;
  *) echo "x11-session: unknown step $step" >&2 ;;
  esac
  # Each step is answered before the next, as a user's hand would wait.
  sleep 0.3
done
# A save is waited for (a slow build may take seconds); otherwise a moment for the last step.
if [[ " $* " == *" key=ctrl+s "* ]]; then
  for _ in $(seq 300); do
    [ "$(stat -c %Y.%s "$file")" != "$before" ] && break
    sleep 0.1
  done
  sleep 0.5
else
  sleep 1
fi
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
if [ -n "${manager:-}" ]; then
  kill "$manager" 2>/dev/null
  wait "$manager" 2>/dev/null
fi
x11_log
exit 0

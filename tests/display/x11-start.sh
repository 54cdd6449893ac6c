# Sourced by the scripts that run the real program in an X server (x11-session.sh, x11-answer.sh).
#
#   x11_start APP ARGUMENT...
#
# Starts APP as a user starts it from a terminal, on the X server of $DISPLAY, in a settings folder
# of its own with no welcome window (with it, as on a first start, when x11_welcome is set). Sets
# `settings` (that folder; the program's output goes to $settings/log) and `pid`. However the
# sourcing script ends, the program ends with it and the folder goes.
x11_start() {
  settings=$(mktemp -d)
  export XDG_CONFIG_HOME=$settings
  # The tests around it draw offscreen; this program shows its windows on the X server.
  export QT_QPA_PLATFORM=xcb
  mkdir -p "$settings/quorvane"
  [ -n "${x11_welcome:-}" ] || echo '{"welcomeVisible": "FALSE"}' >"$settings/quorvane/Folivo.json"
  "$@" >"$settings/log" 2>&1 &
  pid=$!
  trap 'kill -9 "$pid" 2>/dev/null; rm -rf "$settings"' EXIT
}

# The program's output on stderr, without Qt's complaint about the runtime folder the test's X server leaves unset.
x11_log() { grep -v XDG_RUNTIME_DIR "$settings/log" >&2; }

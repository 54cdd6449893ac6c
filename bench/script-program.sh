# Sourced by the benchmarks that drive the real program through folivo-script, from the tree's
# top. Needs $NAME and $APP (the build's app folder).
# `prepare TOOL...` exits 1 when the programs, a tool or the corpus's tracemonkey paper is
# missing; else it sets $tracemonkey and makes $work, a scratch folder that goes, with the
# program, when the script exits. `tracemonkey_pages N FILE` writes the paper's pages repeated
# to N pages. `start_program` starts a private session bus and the program on it, offscreen,
# with a private HOME and no open panel, puts folivo-script first on PATH and waits until the
# program answers; `stop_program` ends both. `now` and `since A B` time steps.
bus_pid=""
program_pid=""
prepare() {
  local program tool
  for program in folivo folivo-script; do
    [ -x "$APP/$program" ] || { echo "$NAME: no $APP/$program (run make build)"; exit 1; }
  done
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$NAME: $tool missing"; exit 1; }
  done
  tracemonkey="${FOLIVO_CORPUS:-../shared/corpus}/pdfjs/tracemonkey.pdf"
  [ -f "$tracemonkey" ] || { echo "$NAME: no $tracemonkey"; exit 1; }
  work="$(mktemp -d)"
  trap 'stop_program; rm -rf "$work"' EXIT
}
tracemonkey_pages() {
  local copies=() _
  for _ in $(seq $((($1 + 13) / 14))); do copies+=("$tracemonkey"); done
  qpdf --empty --pages "${copies[@]}" -- "$work/repeated.pdf"
  qpdf --empty --pages "$work/repeated.pdf" "1-$1" -- "$2"
}
start_program() {
  mkdir -p "$work/home/.config/quorvane" "$work/run"
  chmod 700 "$work/run"
  echo '{"doNotOpenFileDialogAtStart": "FALSE"}' > "$work/home/.config/quorvane/Folivo.json"
  rm -f "$work/bus"
  dbus-daemon --session --nofork --nopidfile --print-address=1 --address="unix:dir=$work" > "$work/bus" 2>/dev/null &
  bus_pid=$!
  for _ in $(seq 100); do [ -s "$work/bus" ] && break; sleep 0.1; done
  export DBUS_SESSION_BUS_ADDRESS="$(head -n 1 "$work/bus")"
  export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen
  export PATH="$(cd "$APP" && pwd):$PATH"
  unset FOLIVO_BUS_NAME FOLIVO_DOCUMENT XDG_CONFIG_HOME XDG_DATA_HOME
  folivo 2>/dev/null &
  program_pid=$!
  for _ in $(seq 300); do folivo-script documents >/dev/null 2>&1 && break; sleep 0.1; done
  folivo-script documents >/dev/null || { echo "$NAME: the program did not come up on the bus"; exit 1; }
}
stop_program() {
  if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null; wait "$program_pid" 2>/dev/null || true; fi
  if [ -n "$bus_pid" ]; then kill "$bus_pid" 2>/dev/null; wait "$bus_pid" 2>/dev/null || true; fi
  program_pid="" bus_pid=""
}
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

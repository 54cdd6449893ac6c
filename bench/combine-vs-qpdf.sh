#!/usr/bin/env bash
# The shipped "Combine PDFs" of two 250-page files (tracemonkey's pages repeated by qpdf), from
# `folivo-script open` to the saved file, through the real program on a private session bus,
# against `qpdf --empty --pages a.pdf b.pdf -- out.pdf` in the same run.
#
#   bench/combine-vs-qpdf.sh [BUILD]
#
# Prints both times, both files' sizes and the ratio; target: within 1.5 x qpdf. Exits 0
# whether or not it is met (1 only when it cannot run). Not part of ctest.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
NAME=combine-vs-qpdf
APP="$BUILD/app"
for program in folivo folivo-script; do
  [ -x "$APP/$program" ] || { echo "$NAME: no $APP/$program (run make build)"; exit 1; }
done
for tool in dbus-daemon qpdf pdfinfo; do
  command -v "$tool" >/dev/null || { echo "$NAME: $tool missing"; exit 1; }
done
CORPUS="${FOLIVO_CORPUS:-../shared/corpus}"
tracemonkey="$CORPUS/pdfjs/tracemonkey.pdf"
[ -f "$tracemonkey" ] || { echo "$NAME: no $tracemonkey"; exit 1; }

work="$(mktemp -d)"
bus_pid=""
program_pid=""
cleanup() {
  if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null; wait "$program_pid" 2>/dev/null || true; fi
  if [ -n "$bus_pid" ]; then kill "$bus_pid" 2>/dev/null; wait "$bus_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# 18 copies of the 14-page paper, cut to 250 pages.
copies=()
for _ in $(seq 18); do copies+=("$tracemonkey"); done
qpdf --empty --pages "${copies[@]}" -- "$work/long.pdf"
qpdf --empty --pages "$work/long.pdf" 1-250 -- "$work/a.pdf"
qpdf --empty --pages "$work/long.pdf" 3-252 -- "$work/b.pdf"

mkdir -p "$work/home/.config/quorvane" "$work/run"
chmod 700 "$work/run"
echo '{"doNotOpenFileDialogAtStart": "FALSE"}' > "$work/home/.config/quorvane/Folivo.json"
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

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
seconds() { local s; s=$(now); "$@" >/dev/null; since "$s" "$(now)"; }
# The three steps timed apart, so that a miss says where the time went.
t0=$(now)
folivo-script open "$work/a.pdf" "$work/b.pdf" >/dev/null
t1=$(now)
sh "resources/Scripts/Combine PDFs.sh" >/dev/null
t2=$(now)
folivo-script save 3 "$work/ours.pdf" >/dev/null
t3=$(now)
ours=$(since "$t0" "$t3")
peer=$(seconds qpdf --empty --pages "$work/a.pdf" "$work/b.pdf" -- "$work/qpdf.pdf")
pages() { pdfinfo "$1" | awk '/^Pages:/ { print $2 }'; }
echo "processors: $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "folivo-script (open, Combine PDFs, save): $ours s, $(pages "$work/ours.pdf") pages, $(stat -c %s "$work/ours.pdf") bytes"
echo "  open $(since "$t0" "$t1") s, Combine PDFs $(since "$t1" "$t2") s, save $(since "$t2" "$t3") s"
echo "qpdf --empty --pages: $peer s, $(pages "$work/qpdf.pdf") pages, $(stat -c %s "$work/qpdf.pdf") bytes"
ratio=$(awk -v a="$ours" -v b="$peer" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 999) }')
verdict=$(awk -v r="$ratio" 'BEGIN { print (r + 0 <= 1.5) ? "met" : "missed" }')
echo "ratio: $ratio (target <= 1.5): $verdict"

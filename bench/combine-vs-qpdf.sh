#!/usr/bin/env bash
# The shipped "Combine PDFs" of two 250-page files (tracemonkey's pages repeated by qpdf), from
# `folivo-script open` to the saved file, through the real program on a private session bus,
# against `qpdf --empty --pages a.pdf b.pdf -- out.pdf` in the same run.
#
#   [TRIES=3] bench/combine-vs-qpdf.sh [BUILD]
#
# Prints each side's fastest time of TRIES runs, where ours went (open, combine, save), both
# files' sizes, qpdf's check of ours and the ratio; target: within 1.5 x qpdf. Exits 0
# whether or not it is met (1 only when it cannot run). Not part of ctest.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
NAME=combine-vs-qpdf
APP="$BUILD/app"
. bench/script-program.sh
prepare dbus-daemon qpdf pdfinfo
# The paper's pages repeated to 252, and two files of 250 pages cut from them.
tracemonkey_pages 252 "$work/long.pdf"
qpdf --empty --pages "$work/long.pdf" 1-250 -- "$work/a.pdf"
qpdf --empty --pages "$work/long.pdf" 3-252 -- "$work/b.pdf"

# Each side's fastest of $TRIES runs (3 unless set), ours each on a freshly started program: on
# a shared machine one run says more about the load than about either side.
TRIES="${TRIES:-3}"
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }
ours="" peer="" split=""
for _ in $(seq "$TRIES"); do
  start_program
  # The three steps timed apart, so that a miss says where the time went.
  t0=$(now)
  folivo-script open "$work/a.pdf" "$work/b.pdf" >/dev/null
  t1=$(now)
  sh "resources/Scripts/Combine PDFs.sh" >/dev/null
  t2=$(now)
  folivo-script save 3 "$work/ours.pdf" >/dev/null
  t3=$(now)
  stop_program
  took=$(since "$t0" "$t3")
  if [ "$(best "$ours" "$took")" = "$took" ]; then
    ours=$took
    split="open $(since "$t0" "$t1") s, Combine PDFs $(since "$t1" "$t2") s, save $(since "$t2" "$t3") s"
  fi
  t0=$(now)
  qpdf --empty --pages "$work/a.pdf" "$work/b.pdf" -- "$work/qpdf.pdf"
  peer=$(best "$peer" "$(since "$t0" "$(now)")")
done
pages() { pdfinfo "$1" | awk '/^Pages:/ { print $2 }'; }
echo "processors: $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "folivo-script (open, Combine PDFs, save), fastest of $TRIES: $ours s, $(pages "$work/ours.pdf") pages, $(stat -c %s "$work/ours.pdf") bytes"
echo "  $split"
echo "  qpdf --check: $(qpdf --check "$work/ours.pdf" 2>&1 | tail -n 1)"
echo "qpdf --empty --pages, fastest of $TRIES: $peer s, $(pages "$work/qpdf.pdf") pages, $(stat -c %s "$work/qpdf.pdf") bytes"
ratio=$(awk -v a="$ours" -v b="$peer" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 999) }')
verdict=$(awk -v r="$ratio" 'BEGIN { print (r + 0 <= 1.5) ? "met" : "missed" }')
echo "ratio: $ratio (target <= 1.5): $verdict"

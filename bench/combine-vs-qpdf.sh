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
. bench/script-program.sh
prepare dbus-daemon qpdf pdfinfo
# The paper's pages repeated to 252, and two files of 250 pages cut from them.
tracemonkey_pages 252 "$work/long.pdf"
qpdf --empty --pages "$work/long.pdf" 1-250 -- "$work/a.pdf"
qpdf --empty --pages "$work/long.pdf" 3-252 -- "$work/b.pdf"

start_program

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
echo "  qpdf --check: $(qpdf --check "$work/ours.pdf" 2>&1 | tail -n 1)"
echo "qpdf --empty --pages: $peer s, $(pages "$work/qpdf.pdf") pages, $(stat -c %s "$work/qpdf.pdf") bytes"
ratio=$(awk -v a="$ours" -v b="$peer" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 999) }')
verdict=$(awk -v r="$ratio" 'BEGIN { print (r + 0 <= 1.5) ? "met" : "missed" }')
echo "ratio: $ratio (target <= 1.5): $verdict"

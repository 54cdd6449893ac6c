#!/usr/bin/env bash
# The shipped "Split PDF" of a 100-page file (tracemonkey's pages repeated by qpdf) through the
# real program on a private session bus, as its window's Scripts menu runs it, against
# `qpdf --split-pages` in the same run.
#
#   bench/split-vs-qpdf.sh [BUILD [PAGES]]
#
# Prints both times, the files' count and bytes, the time per page and the ratio. There is no
# target: it shows what a long document costs. Exits 0 whatever the figures (1 only when it
# cannot run). Not part of ctest.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
PAGES="${2:-100}"
NAME=split-vs-qpdf
APP="$BUILD/app"
. bench/script-program.sh
prepare dbus-daemon qpdf
mkdir "$work/ours" "$work/qpdf"
tracemonkey_pages "$PAGES" "$work/ours/long.pdf"

start_program
folivo-script open "$work/ours/long.pdf" >/dev/null
t0=$(now)
FOLIVO_DOCUMENT="$work/ours/long.pdf" sh "resources/Scripts/Split PDF.sh" >/dev/null || echo "$NAME: Split PDF failed"
t1=$(now)
qpdf --split-pages "$work/ours/long.pdf" "$work/qpdf/long-%d.pdf"
t2=$(now)
ours=$(since "$t0" "$t1")
peer=$(since "$t1" "$t2")
files() { find "$1" -name '*.pdf' | wc -l; }
bytes() { find "$1" -name '*.pdf' -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }
echo "processors: $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Split PDF of $PAGES pages: $ours s ($(awk -v a="$ours" -v n="$PAGES" 'BEGIN { printf "%.2f", a / n }') s a page), $(files "$work/ours/long pages") files, $(bytes "$work/ours/long pages") bytes"
echo "qpdf --split-pages: $peer s, $(files "$work/qpdf") files, $(bytes "$work/qpdf") bytes"
echo "ratio: $(awk -v a="$ours" -v b="$peer" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 999) }') (no target)"

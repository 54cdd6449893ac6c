#!/usr/bin/env bash
# A PDF of PAGES pages dropped on a document of PAGES pages, until the view is repainted
# (drop-bench), against `qpdf --empty --pages in.pdf in.pdf -- out.pdf` merging the same two
# files in the same run.
#
#   bench/drop-vs-qpdf.sh [BUILD] [PAGES]
#
# BUILD: an optimised build folder (default build). PAGES: default 500. Target: the drop <= 1.0 x
# qpdf. The script reports and exits 0 whether or not it is met (1 only when it cannot run).
# Not part of ctest. The test file: the corpus files qpdf checks cleanly and that need no
# password, merged, then repeated until there are PAGES pages.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
PAGES="${2:-500}"
BENCH="$BUILD/bench/drop-bench"
[ -x "$BENCH" ] || { echo "drop-vs-qpdf: no $BENCH (run make build)"; exit 1; }
command -v qpdf >/dev/null || { echo "drop-vs-qpdf: qpdf missing"; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
NAME=drop-vs-qpdf
. bench/corpus-file.sh

best=""
for run in 1 2 3; do
  start=$(date +%s.%N)
  qpdf --empty --pages "$work/in.pdf" "$work/in.pdf" -- "$work/out.pdf" 2>/dev/null || [ -s "$work/out.pdf" ]
  ms=$(echo "($(date +%s.%N) - $start) * 1000" | bc)
  if [ -z "$best" ] || [ "$(echo "$ms < $best" | bc)" = 1 ]; then best=$ms; fi
done
report=$("$BENCH" "$work/in.pdf" "$work/in.pdf" 3 2>/dev/null)
echo "$report"
drop_ms=$(echo "$report" | sed -n 's/^drop \([0-9.]*\) ms.*/\1/p')
printf 'qpdf --empty --pages (merge): %.1f ms (best of 3)\n' "$best"
[ -n "$drop_ms" ] && printf 'drop / qpdf: %.2f x (target <= 1.0)\n' "$(echo "$drop_ms / $best" | bc -l)"
exit 0

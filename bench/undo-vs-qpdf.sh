#!/usr/bin/env bash
# The undo of a content edit (restoreContent: the streams put back and the engine document's
# data rebuilt) on a file of at least PAGES pages, against `qpdf in.pdf out.pdf` on the same
# file in the same run; and the delete of COUNT imprints against its undo.
#
#   bench/undo-vs-qpdf.sh [BUILD] [PAGES] [COUNT]
#
# BUILD: an optimised build folder (default build). PAGES: default 500. COUNT: default 5000.
# Targets: restoreContent <= 1.0 x qpdf; the undo of the delete <= 1.5 x the delete. The script
# reports and exits 0 whether or not they are met (1 only when it cannot run). Not part of ctest.
#
# The test file: the pages of the corpus files qpdf checks cleanly and that need no password,
# merged, then repeated until there are PAGES pages.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
PAGES="${2:-500}"
COUNT="${3:-5000}"
BENCH="$BUILD/bench/undo-bench"
[ -x "$BENCH" ] || { echo "undo-vs-qpdf: no $BENCH (run make build)"; exit 1; }
command -v qpdf >/dev/null || { echo "undo-vs-qpdf: qpdf missing"; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
NAME=undo-vs-qpdf
. bench/corpus-file.sh

start=$(date +%s.%N)
qpdf "$work/in.pdf" "$work/out.pdf" 2>/dev/null || [ -s "$work/out.pdf" ]
qpdf_ms=$(echo "($(date +%s.%N) - $start) * 1000" | bc)
report=$("$BENCH" content "$work/in.pdf" 2>/dev/null)
echo "$report"
restore_ms=$(echo "$report" | sed -n 's/^restoreContent \([0-9.]*\) ms/\1/p')
printf 'qpdf %.1f ms\nrestoreContent / qpdf %.2f (target <= 1.0)\n' "$qpdf_ms" "$(echo "$restore_ms / $qpdf_ms" | bc -l)"
"$BENCH" items "$COUNT" 2>/dev/null | sed 's/^ratio \(.*\)/undo \/ delete \1 (target <= 1.5)/'

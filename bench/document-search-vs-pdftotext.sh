#!/usr/bin/env bash
# The sidebar's search of a 1,008-page file (tracemonkey merged 72 times by qpdf) with 1, 2 and
# all workers, against `pdftotext FILE - | grep -oic WORD` over the same file, in the same run.
#
#   bench/document-search-vs-pdftotext.sh [BENCH] [WORD] [TRIES]
#
# BENCH: the driver of an optimised build (default build/bench/document-search-bench); WORD the
# string searched (default "the"); TRIES: runs of each side (default 3), the fastest counts.
# Prints, per worker count, the first search (opening included, as the peer's) and its ratio to
# the peer, the repeated search, the time to the first rows and the window's longest wait; then
# whether each target was met: the first search with all workers within 1.5 x the peer, a
# repeated search under 0.2 s, the first rows within 0.5 s, the longest wait under 50 ms.
# Exits 0 whatever the figures (1 only when it cannot run). Not part of ctest.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
BENCH="${1:-build/bench/document-search-bench}"
WORD="${2:-the}"
TRIES="${3:-3}"
NAME=document-search-vs-pdftotext
[ -x "$BENCH" ] || { echo "$NAME: no driver at $BENCH (build the bench targets)"; exit 1; }
command -v pdftotext >/dev/null || { echo "$NAME: pdftotext missing (poppler-utils)"; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
COPIES=72
# shellcheck source=long-file.sh
. bench/long-file.sh
# shellcheck source=fastest.sh
. bench/fastest.sh

peer() { pdftotext "$work/long.pdf" - | grep -oic "$WORD"; }
reference=$(fastest peer)
echo "pdftotext:   ${reference} s  (pdftotext FILE - | grep -oic $WORD: $(cat "$work/out") lines)"
all=$(nproc)
verdict() { awk -v v="$1" -v limit="$2" 'BEGIN { print (v + 0 < limit + 0) ? "met" : "missed" }'; }
for threads in 1 2 "$all"; do
  fastest "$BENCH" "$work/long.pdf" "$WORD" "$threads" >/dev/null
  line=$(cat "$work/out")
  field() { awk -v k="$1" '{ for (i = 1; i < NF; i++) if ($i == k) print $(i + 1) }' <<<"$line"; }
  first=$(awk -v a="$(field open)" -v b="$(field search)" 'BEGIN { printf "%.3f", a + b }')
  ratio=$(awk -v a="$first" -v b="$reference" 'BEGIN { printf "%.2f", a / b }')
  printf 'workers %-3s first %s s (ratio %s)  repeat %s s  first rows %s s  longest wait %s ms (ran %s, queued %s)  rows %s\n' \
    "$threads" "$first" "$ratio" "$(field repeat)" "$(field first-rows)" "$(field longest-main-ms)" "$(field ran-ms)" \
    "$(field queued-ms)" "$(field rows)"
  if [ "$threads" = "$all" ]; then
    echo "target first search within 1.5x the peer: $(verdict "$ratio" 1.5)"
    echo "target repeated search under 0.2 s:       $(verdict "$(field repeat)" 0.2)"
    echo "target first rows within 0.5 s:           $(verdict "$(field first-rows)" 0.5001)"
    echo "target longest wait under 50 ms:          $(verdict "$(field longest-main-ms)" 50)"
  fi
done

#!/usr/bin/env bash
# Select All and the copied text of a long document: tracemonkey (../shared/corpus/pdfjs) repeated
# to 504 pages, on 1 and 4 threads, against `pdftotext` over the same file, in the same run.
#
#   bench/select-all-vs-pdftotext.sh [TEXTSEL_BENCH] [TRIES]
#
# TEXTSEL_BENCH: the driver of an optimised build (default build/bench/textsel-bench). TRIES: runs
# of each side (default 3); the fastest counts. Each side's wall time includes its process start
# and the opening of the file. Prints both times, the ratio engine / pdftotext per thread count
# with its target (at most 1.0 on one thread, 1.5 on four) met or missed, and the driver's own
# line, whose longest-main-ms is the
# longest the main thread waited between two ticks of its 10 ms timer while the text was gathered.
# Then the same through the document view (textsel-view-bench beside the driver): the Edit menu's
# Select All and Copy in a shown window, the clipboard filled; its longest-main-ms counts Select
# All, the wait for the workers and the clipboard's formats, all on the main thread.
# Exits 0 whatever the figures (1 only when it cannot run). Not part of ctest.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
BENCH="${1:-build/bench/textsel-bench}"
TRIES="${2:-3}"
CORPUS="${FOLIVO_CORPUS:-../shared/corpus}"
[ -d "$CORPUS" ] || CORPUS=/work/shared/corpus
SOURCE="$CORPUS/pdfjs/tracemonkey.pdf"
[ -x "$BENCH" ] || { echo "select-all-vs-pdftotext: no driver at $BENCH (build the bench targets)"; exit 1; }
[ -f "$SOURCE" ] || { echo "select-all-vs-pdftotext: no $SOURCE"; exit 1; }
command -v pdftotext >/dev/null || { echo "select-all-vs-pdftotext: pdftotext missing (poppler-utils)"; exit 1; }
command -v qpdf >/dev/null || { echo "select-all-vs-pdftotext: qpdf missing"; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
pages=$(qpdf --show-npages "$SOURCE")
copies=$(((504 + pages - 1) / pages))
args=()
for _ in $(seq "$copies"); do args+=("$SOURCE" "1-z"); done
qpdf --empty --pages "${args[@]}" -- "$work/long.pdf"
echo "file:        $(qpdf --show-npages "$work/long.pdf") pages ($copies copies of $(basename "$SOURCE"))"

# shellcheck source=fastest.sh
. bench/fastest.sh

reference=$(fastest pdftotext "$work/long.pdf" /dev/null)
echo "pdftotext:   ${reference} s  (pdftotext FILE /dev/null)"
for threads in 1 4; do
  engine=$(fastest "$BENCH" "$work/long.pdf" "$threads")
  ratio=$(awk -v a="$engine" -v b="$reference" 'BEGIN { print a / b }')
  target=$([ "$threads" = 1 ] && echo 1.0 || echo 1.5)
  printf 'engine %d:    %s s  ratio %.2f (target <= %s): %s  (%s)\n' "$threads" "$engine" "$ratio" "$target" \
    "$(awk -v r="$ratio" -v t="$target" 'BEGIN { print (r <= t ? "met" : "missed") }')" "$(cat "$work/out")"
done
VIEW_BENCH="$(dirname "$BENCH")/textsel-view-bench"
if [ -x "$VIEW_BENCH" ]; then
  view=$(fastest "$VIEW_BENCH" "$work/long.pdf")
  printf 'view copy:   %s s  (%s)\n' "$view" "$(cat "$work/out")"
fi

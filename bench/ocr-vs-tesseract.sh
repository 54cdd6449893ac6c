#!/usr/bin/env bash
# Text recognition of a 10-page scan (tracemonkey's first ten pages turned into 300-dpi page
# images by Ghostscript's pdfimage8, as a scanner would give them) through the program's run
# (FolivoOCR helpers, one per worker), against `OMP_THREAD_LIMIT=1 tesseract` page after page
# on the same images, in the same run.
#
#   bench/ocr-vs-tesseract.sh [BENCH] [HELPER]
#
# BENCH: the driver of an optimised build (default build/bench/ocr-bench); HELPER: the helper
# program (default build/plugins/FolivoOCR). Prints the processors, the serial time, one page
# through the helper against one page of tesseract, and the run with the workers the program
# chooses; then whether each target was met: the run within 0.3 x the serial time (on 8
# processors: 6 workers, two rounds), one page within 1.1 x tesseract's (each the fastest of three
# tries). To tell the program's own cost from what the machine allows, it also runs tesseract on
# the same pages with as many at once as the program has workers: pages slowing one another there
# slow the program's run too.
# Exits 0 whatever the figures (1 only when it cannot run). Not part of ctest.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
BENCH="${1:-build/bench/ocr-bench}"
HELPER="${2:-build/plugins/FolivoOCR}"
NAME=ocr-vs-tesseract
[ -x "$BENCH" ] || { echo "$NAME: no driver at $BENCH (build the bench targets)"; exit 1; }
[ -x "$HELPER" ] || { echo "$NAME: no helper at $HELPER"; exit 1; }
for tool in gs pdftoppm tesseract; do
  command -v "$tool" >/dev/null || { echo "$NAME: $tool missing"; exit 1; }
done
CORPUS="${FOLIVO_CORPUS:-../shared/corpus}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfimage8 -r300 -dFirstPage=1 -dLastPage=10 \
  -sOutputFile="$work/scan.pdf" "$CORPUS/pdfjs/tracemonkey.pdf"
pdftoppm -r 300 -gray -png "$work/scan.pdf" "$work/page"
pages=("$work"/page-*.png)

seconds() { local s; s=$(date +%s.%N); "$@" >/dev/null 2>&1; awk -v a="$s" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }'; }
serial_page() { for p in "$@"; do OMP_THREAD_LIMIT=1 tesseract "$p" - -l eng --dpi 300 >/dev/null 2>&1; done; }

echo "processors: $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg)"
serial=$(seconds serial_page "${pages[@]}")
# One page takes some 5 s, which a busy machine stretches by tenths: each side's fastest of three.
fastest_of() { sort -g | head -1; }
one_peer=$(for _ in 1 2 3; do seconds serial_page "${pages[0]}"; echo; done | fastest_of)
one_ours=$(for _ in 1 2 3; do "$BENCH" "$HELPER" 1 "${pages[0]}" | awk '{ print $6 }'; done | fastest_of)
run_line=$("$BENCH" "$HELPER" 0 "${pages[@]}")
run=$(awk '{ print $6 }' <<<"$run_line")
workers=$(awk '{ print $2 }' <<<"$run_line")
side_by_side() { printf '%s\n' "$@" | OMP_THREAD_LIMIT=1 xargs -P "$workers" -I{} tesseract {} - -l eng --dpi 300 >/dev/null 2>&1; }
side=$(seconds side_by_side "${pages[@]}")
echo "tesseract, ${#pages[@]} pages one after another: $serial s"
echo "tesseract, ${#pages[@]} pages $workers at a time: $side s ($(awk -v a="$side" -v b="$serial" 'BEGIN { printf "%.2f", a / b }') of serial)"
echo "one page: helper $one_ours s, tesseract $one_peer s"
echo "the program's run: $run_line ($(awk -v a="$run" -v b="$side" 'BEGIN { printf "%.2f", a / b }') x tesseract $workers at a time)"
verdict() { awk -v v="$1" -v limit="$2" 'BEGIN { print (v + 0 <= limit + 0) ? "met" : "missed" }'; }
ratio_run=$(awk -v a="$run" -v b="$serial" 'BEGIN { printf "%.2f", a / b }')
ratio_one=$(awk -v a="$one_ours" -v b="$one_peer" 'BEGIN { printf "%.2f", a / b }')
echo "run / serial: $ratio_run with $workers workers (target <= 0.3 on 8 processors): $(verdict "$ratio_run" 0.3)"
echo "one page / tesseract: $ratio_one (target <= 1.1): $(verdict "$ratio_one" 1.1)"

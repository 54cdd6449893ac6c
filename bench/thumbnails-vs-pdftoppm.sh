#!/usr/bin/env bash
# 500 small page images (150 pixels wide) of a text-heavy corpus file drawn by the background
# page image queue against `pdftoppm -scale-to 150` (PPM files), both timed as whole runs of a
# program, best of three each; and the longest time the main thread spent in one step of a
# request. Targets: within 1.5 times pdftoppm, and no main-thread step of 16 ms or more.
#   bash bench/thumbnails-vs-pdftoppm.sh [build folder] [corpus folder]
set -euo pipefail
build=${1:-build}
corpus=${2:-../shared/corpus}
bench="$build/bench/thumbnail-bench"
[ -x "$bench" ] || { echo "no $bench: build the project first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

best() { sort -n | head -1; }
seconds() { local start=$(date +%s%N); "$@" >/dev/null 2>&1; echo "scale=4; ($(date +%s%N) - $start) / 1000000000" | bc; }

# 500 pages: the 14-page paper repeated.
source="$corpus/pdfjs/tracemonkey.pdf"
files=()
for i in $(seq 36); do files+=("$source"); done
qpdf --empty --pages "${files[@]}" -- "$work/repeated.pdf"
qpdf --empty --pages "$work/repeated.pdf" 1-500 -- "$work/500.pdf"
pages=$(pdfinfo "$work/500.pdf" | awk '/^Pages:/ {print $2}')

printf '%-10s %6s %10s %10s %6s %14s %12s %8s\n' threads pages "ours s" "peer s" ratio "longest main" "mean main" ">=16 ms"
peer=$(for i in 1 2 3; do rm -f "$work"/p*.ppm; seconds pdftoppm -scale-to 150 "$work/500.pdf" "$work/p"; done | best)
for threads in 1 2; do
  ours=$(for i in 1 2 3; do seconds "$bench" "$work/500.pdf" "$threads"; done | best)
  read -r posted _ longest mean over _ < <("$bench" "$work/500.pdf" "$threads" 2>/dev/null)
  [ "$posted" = "$pages" ] || { echo "only $posted of $pages pages posted" >&2; exit 1; }
  printf '%-10s %6s %10.2f %10.2f %6.2f %11.2f ms %9.2f ms %8s\n' "$threads" "$pages" "$ours" "$peer" \
    "$(echo "$ours / $peer" | bc -l)" "$longest" "$mean" "$over"
done

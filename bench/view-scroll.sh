#!/usr/bin/env bash
# The document view's drawing: scrolling a 500-page document (tracemonkey's pages joined by
# qpdf) in continuous mode at zoom 1 and 2, 40 pixels a step, frames drawn from the page caches
# against the 16 ms of a 60 Hz frame; and the first drawing of every page through the page's
# cache against pdftoppm's (crop box, no annotations) at 72 and 144 dpi, best of three, in the
# same run; pages coming into view while scrolling a frame at a time, drawn in the background as
# in the program, timed from the frame that first shows them to their picture, against pdftoppm
# of a page at the view's resolution (zoom 1 is 72 dpi). Targets: cached frames under 16 ms; a
# page coming into view within 1.2 times pdftoppm's page, the frames meanwhile under 16 ms; a
# first drawing within 1.2 times pdftoppm.
#   bash bench/view-scroll.sh [build folder] [corpus folder]
set -euo pipefail
build=${1:-build}
corpus=${2:-../shared/corpus}
bench="$build/bench/view-bench"
[ -x "$bench" ] || { echo "no $bench: build the project first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source=$corpus/pdfjs/tracemonkey.pdf
pages=()
for i in $(seq 1 36); do pages+=("$source" "1-14"); done
qpdf --empty --pages "${pages[@]}" -- "$work/long.pdf"
qpdf --empty --pages "$work/long.pdf" 1-500 -- "$work/500.pdf"
echo "500 pages: $(pdfinfo "$work/500.pdf" | awk '/^Pages:/ {print $2}')"

printf '%-6s %12s %12s %8s %14s %8s\n' zoom "cached ms" "cached p95" frames "rendering ms" frames
for zoom in 1 2; do
  read -r median p95 count rmedian rcount < <(QT_QPA_PLATFORM=offscreen "$bench" scroll "$work/500.pdf" "$zoom" 400)
  printf '%-6s %12s %12s %8s %14s %8s\n' "$zoom" "$median" "$p95" "$count" "$rmedian" "$rcount"
done

best() { sort -n | head -1; }
seconds() { local start=$(date +%s%N); "$@" >/dev/null 2>&1; echo "scale=4; ($(date +%s%N) - $start) / 1000000000" | bc; }

# A page of tracemonkey drawn by pdftoppm at the view's resolution, best of three, per page.
peer_page_ms() {
  local runs
  runs=$(for i in 1 2 3; do rm -f "$work"/*.ppm; seconds pdftoppm -r "$1" -cropbox -hide-annotations "$source" "$work/p"; done | best)
  echo "$runs * 1000 / $(pdfinfo "$source" | awk '/^Pages:/ {print $2}')" | bc -l
}
printf '%-6s %12s %12s %9s %10s %6s %12s %12s %s\n' zoom "arrival ms" "arrival p95" "pages" "peer ms" ratio "frame p95" "stall ms" "(targets <= 1.2, <= 16 ms)"
for zoom in 1 2; do
  read -r amedian ap95 arrived cameinto fp95 fmax stall < <(QT_QPA_PLATFORM=offscreen "$bench" arrive "$work/500.pdf" "$zoom" 400)
  peer=$(peer_page_ms $((72 * zoom)))
  ratio=$(echo "$amedian / $peer" | bc -l)
  printf '%-6s %12.1f %12.1f %9s %10.1f %6.2f %12.2f %12.1f %s\n' "$zoom" "$amedian" "$ap95" "$arrived/$cameinto" "$peer" "$ratio" "$fp95" "$stall" \
    "$(awk -v r="$ratio" -v f="$fp95" 'BEGIN { print (r <= 1.2 && f <= 16 ? "met" : "missed") }')"
done

printf '%-28s %4s %6s %10s %10s %6s %s\n' file dpi pages "view ms" "peer ms" ratio "(target <= 1.2)"
for file in pdfjs/tracemonkey.pdf pdfjs/TAMReview.pdf; do
  path="$corpus/$file"
  n=$(pdfinfo "$path" | awk '/^Pages:/ {print $2}')
  for dpi in 72 144; do
    ours=$(for i in 1 2 3; do QT_QPA_PLATFORM=offscreen "$bench" first "$path" "$dpi" | awk '{print $1}'; done | best)
    peer=$(for i in 1 2 3; do rm -f "$work"/*.ppm; seconds pdftoppm -r "$dpi" -cropbox -hide-annotations "$path" "$work/p"; done | best)
    ratio=$(echo "$ours / $peer" | bc -l)
    printf '%-28s %4s %6s %10.2f %10.2f %6.2f %s\n' "$file" "$dpi" "$n" \
      "$(echo "$ours * 1000 / $n" | bc -l)" "$(echo "$peer * 1000 / $n" | bc -l)" "$ratio" \
      "$(awk -v r="$ratio" 'BEGIN { print (r <= 1.2 ? "met" : "missed") }')"
  done
done

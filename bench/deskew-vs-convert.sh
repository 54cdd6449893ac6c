#!/usr/bin/env bash
# Straightening a grey 2550 x 3300 scan (page 1 of tracemonkey at 300 dpi, pdftoppm -gray) by 5
# degrees at full size, against ImageMagick's `convert -background none -rotate 5` cut back to the
# page's size, in the same run, best of five; both read the PGM, ImageMagick writes nothing
# (null:). Then the deskew strip's preview over that scan in a document view at zoom 1: the frame
# after a slider moves and a redraw without a change. Targets: no slower than ImageMagick; a
# preview frame under 50 ms.
#   bash bench/deskew-vs-convert.sh [build folder] [corpus folder]
set -euo pipefail
build=${1:-build}
corpus=${2:-../shared/corpus}
bench="$build/bench/deskew-bench"
[ -x "$bench" ] || { echo "no $bench: build the project first" >&2; exit 1; }
convert -version 2>/dev/null | grep -q "Version: ImageMagick" || { echo "ImageMagick's convert is missing: scripts/install-deps" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pdftoppm -gray -r 300 -f 1 -l 1 -singlefile "$corpus/pdfjs/tracemonkey.pdf" "$work/scan"
scan="$work/scan.pgm"
size=$(identify -format '%wx%h' "$scan")
echo "scan: $size grey"

best() { sort -n | head -1; }
seconds() { local start=$(date +%s%N); "$@" >/dev/null 2>&1; echo "scale=4; ($(date +%s%N) - $start) / 1000000000" | bc; }

read -r whole grey rgb ourKB < <("$bench" full "$scan" 5)
peer=$(for i in 1 2 3 4 5; do seconds convert "$scan" -background none -rotate 5 +repage -gravity center -extent "$size" null:; done | best)
peerKB=$( { /usr/bin/time -f '%M' convert "$scan" -background none -rotate 5 +repage -gravity center -extent "$size" null: ; } 2>&1 | tail -1)
printf '%-34s %10s %10s\n' "full-size turn by 5 degrees" "seconds" "peak MB"
printf '%-34s %10.3f %10.0f\n' "ours, read + turn (grey)" "$whole" "$(echo "$ourKB / 1024" | bc -l)"
printf '%-34s %10.3f\n' "ours, turn only (grey)" "$grey"
printf '%-34s %10.3f\n' "ours, turn only (RGB, as edited)" "$rgb"
printf '%-34s %10.3f %10.0f\n' "convert -rotate 5 (read + turn)" "$peer" "$(echo "$peerKB / 1024" | bc -l)"
printf 'ratio ours / convert: %.2f\n' "$(echo "$whole / $peer" | bc -l)"

read -r first median p95 still alone reads < <(QT_QPA_PLATFORM=offscreen "$bench" preview "$scan" 60)
echo "preview at zoom 1: first frame ${first} ms (picture read and scaled), slider frames median ${median} ms, p95 ${p95} ms; still frames median ${still} ms; the view without the strip ${alone} ms; pictures read ${reads}"

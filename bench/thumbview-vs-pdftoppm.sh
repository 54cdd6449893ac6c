#!/usr/bin/env bash
# The thumbnail view on a 1,008-page file (tracemonkey's 14 pages joined 72 times by qpdf):
# the first screen of small images after the open; every small image, made while the view
# scrolls to the end once, with one drawing thread, against `pdftoppm -scale-to 116` (the same
# 90 x 116 pixels, crop box, no annotations, PPM files) of the same pages in the same run; the
# longest main-thread stall (the lateness of a 10 ms timer), beside the longest lateness of a
# thread that only waits for such a timer over the same time (what the machine's load and
# timers add to any waiting thread); a screenful's repaint; the small
# images' peak memory against the view's budget, at the initial zoom and at zoom 2 (where all of
# them would not fit); and the organizer's layout at 1,008 and 10,000 pages. Best of RUNS for times, the worst of them for stalls and memory; once more with two
# drawing threads, and once paging with the scroll bar as a user does (each page step holds the
# drawing back 0.2 s), for comparison. Exits 1 when a target is missed.
# Targets: all images within 1.5 times pdftoppm, stalls under 16 ms, a repaint under 16 ms,
# the layout of 1,008 pages under 2 ms, peak memory within the budget.
#   bash bench/thumbview-vs-pdftoppm.sh [build folder] [corpus folder] [runs]
set -euo pipefail
build=${1:-build}
corpus=${2:-../shared/corpus}
[ -d "$corpus" ] || corpus=/work/shared/corpus
runs=${3:-2}
bench="$build/bench/thumbview-bench"
layout="$build/bench/organizer-layout-bench"
[ -x "$bench" ] || { echo "no $bench: build the project first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/measure.sh"

source_pdf="$corpus/pdfjs/tracemonkey.pdf"
files=()
for i in $(seq 72); do files+=("$source_pdf"); done
qpdf --empty --pages "${files[@]}" -- "$work/1008.pdf"
pages=$(qpdf --show-npages "$work/1008.pdf")
echo "file: $pages pages, $(stat -c %s "$work/1008.pdf") bytes; $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg) at start"

# key FILE: the value of "key value" in FILE.
value() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }
least() { sort -g | head -1; }
most() { sort -g | tail -1; }

peer_runs=() ours_runs=()
for run in $(seq "$runs"); do
  rm -f "$work"/p*.ppm
  timed=$(measure pdftoppm -scale-to 116 -cropbox -hide-annotations "$work/1008.pdf" "$work/p")
  peer_runs+=("${timed%% *}")
  QT_QPA_PLATFORM=offscreen "$bench" "$work/1008.pdf" 1 >"$work/ours-$run.txt" 2>"$work/err.log" \
    || { echo "thumbview-bench failed:" >&2; cat "$work/err.log" "$work/ours-$run.txt" >&2; exit 1; }
  ours_runs+=("$work/ours-$run.txt")
done
peer_pixels=$(head -c 64 "$work/p-0001.ppm" | sed -n 2p)
QT_QPA_PLATFORM=offscreen "$bench" "$work/1008.pdf" 2 >"$work/two.txt" 2>"$work/err.log" \
  || { echo "thumbview-bench (two threads) failed:" >&2; cat "$work/err.log" >&2; exit 1; }
QT_QPA_PLATFORM=offscreen "$bench" "$work/1008.pdf" 1 --page-steps >"$work/paged.txt" 2>"$work/err.log" \
  || { echo "thumbview-bench (page steps) failed:" >&2; cat "$work/err.log" >&2; exit 1; }
# At zoom 2 the 1,008 small images need about 200 MiB, over the budget.
QT_QPA_PLATFORM=offscreen "$bench" "$work/1008.pdf" 2 --zoom=2 >"$work/zoomed.txt" 2>"$work/err.log" \
  || { echo "thumbview-bench (zoom 2) failed:" >&2; cat "$work/err.log" >&2; exit 1; }

# over KEY least|most: that key over the one-thread runs.
over() { for f in "${ours_runs[@]}"; do value "$1" "$f"; done | "$2"; }
one="${ours_runs[0]}"
peer=$(printf '%s\n' "${peer_runs[@]}" | least)
all=$(over all_images least)
ratio=$(echo "$all / $peer" | bc -l)
stall=$(over stall_ms most)
idle_stall=$(over idle_stall_ms most)
paint=$(over paint_median_ms least)
paint_max=$(over paint_max_ms most)
peak=$(over peak_bytes most)
budget=$(value budget_bytes "$one")
made=$(over images least)

missed=0
# row MEASURE VALUE TARGET OK(1/0/-)
row() {
  local verdict=info
  case "$4" in 1) verdict=pass ;; 0) verdict=FAIL; missed=$((missed + 1)) ;; esac
  printf '%-44s %18s %22s %6s\n' "$1" "$2" "$3" "$verdict"
}
ok() { [ "$(echo "$1" | bc -l)" = 1 ] && echo 1 || echo 0; }

echo "small images: ours $(value image_width "$one") x $(value image_height "$one"), pdftoppm ${peer_pixels/ / x }"
echo "one drawing thread; best of $runs runs for times, worst for stall and memory"
printf '%-44s %18s %22s %6s\n' measure value target result
row "open (reading the file)" "$(over open least) s" "" -
row "first screen of images after open" "$(over first_screen least) s" "" -
row "  of it after the view is shown" "$(over first_screen_from_show least) s" "" -
row "scroll to the end, images in view each step" "$(over scroll least) s" "" -
row "  of it drawing held back by the scrolls" "$(over held_back least) s" "" -
row "  steps of one viewport" "$(value scroll_steps "$one")" "" -
row "every image (open to last image)" "$all s" "" -
row "pdftoppm -scale-to 116, same pages" "$peer s" "" -
row "ours / pdftoppm" "$(printf '%.2f' "$ratio")" "<= 1.5" "$(ok "$ratio <= 1.5")"
row "pages that got an image" "$made of $pages" "$pages" "$([ "$made" = "$pages" ] && echo 1 || echo 0)"
row "longest main-thread stall ($(value stall_phase "$one"))" "$stall ms" "< 16 ms" "$(ok "$stall < 16")"
row "  a thread that only waits, same time" "$idle_stall ms" "" -
row "screenful repaint, median" "$paint ms" "< 16 ms" "$(ok "$paint < 16")"
row "screenful repaint, worst of 30" "$paint_max ms" "" -
row "peak small image memory" "$((peak / 1024 / 1024)) MiB" "<= $((budget / 1024 / 1024)) MiB" "$(ok "$peak <= $budget")"
zpeak=$(value peak_bytes "$work/zoomed.txt")
row "zoom 2 ($(value image_width "$work/zoomed.txt") x $(value image_height "$work/zoomed.txt")): peak memory" \
  "$((zpeak / 1024 / 1024)) MiB" "<= $((budget / 1024 / 1024)) MiB" "$(ok "$zpeak <= $budget")"
row "zoom 2: longest stall (two threads)" "$(value stall_ms "$work/zoomed.txt") ms" "< 16 ms" \
  "$(ok "$(value stall_ms "$work/zoomed.txt") < 16")"
row "two threads: every image" "$(value all_images "$work/two.txt") s" "" -
row "two threads: longest stall" "$(value stall_ms "$work/two.txt") ms" "" -
row "paging with the bar as a user: every image" "$(value all_images "$work/paged.txt") s" "" -
row "  of it drawing held back by the paging" "$(value held_back "$work/paged.txt") s" "" -

if [ -x "$layout" ]; then
  QT_QPA_PLATFORM=offscreen "$layout" 1008 10000 >"$work/layout.txt"
  read -r small large < <(awk '$1 == "formatForWidth" { printf "%s ", $2 } END { print "" }' "$work/layout.txt")
  row "formatForWidth, 1,008 pages (median)" "$small ms" "< 2 ms" "$(ok "$small < 2")"
  row "formatForWidth, 10,000 pages (median)" "$large ms" "" -
else
  echo "no $layout: layout not measured" >&2
  missed=$((missed + 1))
fi
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at end"
[ "$missed" = 0 ] || { echo "$missed target(s) missed"; exit 1; }

#!/usr/bin/env bash
# A long file in the window: the first picture of a 1,400-page, 96 MB file (bench/long-file.sh)
# by folivo-shot against `pdftoppm -r 72 -f 1 -l 1` of the same file, and page changes in it.
#
#   bench/long-open-vs-pdftoppm.sh [BUILD] [ROUNDS]
#
# The first picture: folivo-shot waits a fixed while before its picture and starts a whole
# program; its run on the long file's first page alone (one.pdf) is that fixed cost, taken off
# the long file's run: what is left is what the long file costs. Best of ROUNDS (default 3) each,
# the three runs of a round side by side. Targets: that net time <= 1.5 x pdftoppm's, and the
# peak above the one-page run's <= 0.5 x the file (the whole peak is printed too).
# Page changes: view-bench jump in the document window, on the long file, on its first half and
# on one copy of its 14 pages: the window's own thread per change (its CPU time; the pages are
# drawn on their own threads). Target: <= 50 ms on the long file, and the long file's within
# 1.5 x the half's (a change that does not walk the pages). The half is the one to weigh against:
# its jumps, like the long file's, each land where the sidebar has made no small image yet, and
# the window's thread finishes those it shows; in the 14-page file the sidebar holds them all
# after the first jumps, so its figure (printed too) is cheaper for that reason alone.
# Reports; exits 0 whether or not the targets are met (1 only when it cannot run). Not part of
# ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
ROUNDS="${2:-3}"
NAME=long-open-vs-pdftoppm
shot="$BUILD/app/folivo-shot"
bench="$BUILD/bench/view-bench"
[ -x "$shot" ] && [ -x "$bench" ] || { echo "$NAME: no $shot or $bench (run make build)"; exit 1; }
[ -x /usr/bin/time ] || { echo "$NAME: /usr/bin/time missing"; exit 1; }
command -v pdftoppm >/dev/null || { echo "$NAME: pdftoppm missing"; exit 1; }
export QT_QPA_PLATFORM=offscreen

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source bench/long-file.sh

# SECONDS PEAK_KB of one run.
run() {
  /usr/bin/time -f "%e %M" -o "$work/time.log" "$@" >/dev/null 2>"$work/err.log" \
    || { echo "$NAME: failed: $*" >&2; cat "$work/err.log" >&2; exit 1; }
  cat "$work/time.log"
}
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

one_t="" long_t="" peer_t="" one_m="" long_m="" peer_m=""
for _ in $(seq "$ROUNDS"); do
  rm -rf "$work/shot"
  read -r t m < <(run "$shot" "$work/one.pdf" -o "$work/shot"); one_t=$(min "$t" "$one_t"); one_m=$m
  rm -rf "$work/shot"
  read -r t m < <(run "$shot" "$work/long.pdf" -o "$work/shot"); long_t=$(min "$t" "$long_t"); long_m=$m
  read -r t m < <(run pdftoppm -r 72 -f 1 -l 1 "$work/long.pdf" "$work/p"); peer_t=$(min "$t" "$peer_t"); peer_m=$m
done
qpdf --empty --pages "$work/long.pdf" 1-$((LONG_PAGES / 2)) -- "$work/half.pdf"
read -r short_median short_max _ < <("$bench" jump "$work/short.pdf" 2>/dev/null)
read -r half_median half_max half_pages < <("$bench" jump "$work/half.pdf" 2>/dev/null)
read -r long_median long_max _ < <("$bench" jump "$work/long.pdf" 2>/dev/null)

awk -v bytes="$LONG_BYTES" -v ot="$one_t" -v lt="$long_t" -v pt="$peer_t" -v om="$one_m" -v lm="$long_m" -v pm="$peer_m" \
    -v sm="$short_median" -v sx="$short_max" -v hm="$half_median" -v hx="$half_max" -v hp="$half_pages" -v lmed="$long_median" -v lx="$long_max" 'BEGIN {
  net = lt - ot; if (net < 0) net = 0
  ratio = pt > 0 ? net / pt : 0
  peak = (lm - om) * 1024 / bytes
  printf "first picture: folivo-shot %.2f s, peak %.1f MB; its fixed cost (one page) %.2f s, %.1f MB\n", lt, lm / 1024, ot, om / 1024
  printf "pdftoppm -r 72 -f 1 -l 1: %.2f s, peak %.1f MB\n", pt, pm / 1024
  printf "first picture, net time ratio (ours / pdftoppm): %.2f (target <= 1.5): %s\n", ratio, ratio <= 1.5 ? "met" : "missed"
  printf "first picture, peak above the fixed cost: %.2f x file (target <= 0.5): %s\n", peak, peak <= 0.5 ? "met" : "missed"
  printf "page change, window thread: long file median %.1f ms (largest %.1f), %d pages %.1f ms (largest %.1f), 14 pages %.1f ms (largest %.1f)\n", lmed, lx, hp, hm, hx, sm, sx
  printf "page change, long file (target <= 50 ms): %s\n", lmed <= 50 ? "met" : "missed"
  lr = hm > 0 ? lmed / hm : 0
  printf "page change, long / half: %.2f (target <= 1.5): %s\n", lr, lr <= 1.5 ? "met" : "missed"
}'

#!/usr/bin/env bash
# A long file in the window: the first picture of a 1,400-page, 96 MB file (bench/long-file.sh)
# by folivo-shot against `pdftoppm -r 72 -f 1 -l 1` of the same file, and page changes in it.
#
#   bench/long-open-vs-pdftoppm.sh [BUILD] [ROUNDS]
#
# The first picture: folivo-shot waits a fixed while before its picture and starts a whole
# program; its run on the long file's first page alone (one.pdf) is that fixed start, printed on a
# line of its own and taken off the long file's run of the same round: what is left is what the
# long file costs. ROUNDS rounds (default 5, at least 5), the three runs of a round side by side;
# each figure is the median of the rounds with its spread (lowest to highest), and a target is met
# only when the whole spread is under it, so noise can neither hide a miss nor make one. Targets:
# that net time <= 1.5 x pdftoppm's, and the peak above the one-page run's <= 0.5 x the file (the
# whole process's time and peak are printed too, as a user meets them).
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
ROUNDS="${2:-5}"
[ "$ROUNDS" -ge 5 ] || { echo "$NAME: at least 5 rounds are needed for a median and its spread"; exit 1; }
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

source bench/measure.sh
# One line a round: one-page time and peak, long time and peak, pdftoppm's time and peak.
: >"$work/rounds"
for _ in $(seq "$ROUNDS"); do
  rm -rf "$work/shot"
  read -r ot om < <(measure "$shot" "$work/one.pdf" -o "$work/shot")
  rm -rf "$work/shot"
  read -r lt lm < <(measure "$shot" "$work/long.pdf" -o "$work/shot")
  read -r pt pm < <(measure pdftoppm -r 72 -f 1 -l 1 "$work/long.pdf" "$work/p")
  echo "$ot $om $lt $lm $pt $pm" >>"$work/rounds"
done
qpdf --empty --pages "$work/long.pdf" 1-$((LONG_PAGES / 2)) -- "$work/half.pdf"
read -r short_median short_max _ < <("$bench" jump "$work/short.pdf" 2>/dev/null)
read -r half_median half_max half_pages < <("$bench" jump "$work/half.pdf" 2>/dev/null)
read -r long_median long_max _ < <("$bench" jump "$work/long.pdf" 2>/dev/null)

awk -v bytes="$LONG_BYTES" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" \
    -v sm="$short_median" -v sx="$short_max" -v hm="$half_median" -v hx="$half_max" -v hp="$half_pages" -v lmed="$long_median" -v lx="$long_max" \
    -f bench/rounds.awk -f /dev/stdin "$work/rounds" <<'AWK'
{ n++; ot[n] = $1; om[n] = $2 / 1024; lt[n] = $3; lm[n] = $4 / 1024; pt[n] = $5; pm[n] = $6 / 1024
  net[n] = $3 - $1; ratio[n] = $5 > 0 ? ($3 - $1) / $5 : 0; whole[n] = $5 > 0 ? $3 / $5 : 0; peak[n] = ($4 - $2) * 1024 / bytes }
END {
  printf "load average at the end: %s; %d rounds, each figure the median (spread: lowest to highest)\n", load, n
  printf "fixed start (the program on one page): %.2f s (%s), peak %.1f MB (%s)\n", median(ot, n), spread(ot, n, "%.2f"), median(om, n), spread(om, n, "%.1f")
  printf "first picture, whole process: folivo-shot %.2f s (%s), peak %.1f MB; pdftoppm -r 72 -f 1 -l 1: %.2f s (%s), peak %.1f MB; ratio %.2f (%s)\n", median(lt, n), spread(lt, n, "%.2f"), median(lm, n), median(pt, n), spread(pt, n, "%.2f"), median(pm, n), median(whole, n), spread(whole, n, "%.2f")
  printf "first picture, net of the fixed start: %.2f s (%s)\n", median(net, n), spread(net, n, "%.2f")
  r = median(ratio, n); sort(ratio, n)
  printf "first picture, net time ratio (ours / pdftoppm): %.2f (%s) (target <= 1.5): %s\n", r, spread(ratio, n, "%.2f"), ratio[n] <= 1.5 ? "met" : (ratio[1] > 1.5 ? "missed" : "not met (the spread crosses the target)")
  m = median(peak, n); sort(peak, n)
  printf "first picture, peak above the fixed start: %.2f x file (%s) (target <= 0.5): %s\n", m, spread(peak, n, "%.2f"), peak[n] <= 0.5 ? "met" : (peak[1] > 0.5 ? "missed" : "not met (the spread crosses the target)")
  printf "page change, window thread: long file median %.1f ms (largest %.1f), %d pages %.1f ms (largest %.1f), 14 pages %.1f ms (largest %.1f)\n", lmed, lx, hp, hm, hx, sm, sx
  printf "page change, long file (target <= 50 ms): %s\n", lmed <= 50 ? "met" : "missed"
  lr = hm > 0 ? lmed / hm : 0
  printf "page change, long / half: %.2f (target <= 1.5): %s\n", lr, lr <= 1.5 ? "met" : "missed"
}
AWK

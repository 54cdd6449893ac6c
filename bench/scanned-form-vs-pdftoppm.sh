#!/usr/bin/env bash
# A long scanned form in the window: the first picture of a 1,400-page form (bench/scanned-form.py:
# a page image and 32 filled text fields on every page, about 45,000 widgets) by folivo-shot,
# against `pdftoppm -r 72 -f 1 -l 1` of the same file.
#
#   bench/scanned-form-vs-pdftoppm.sh [BUILD] [ROUNDS] [PAGES]
#
# folivo-shot waits a fixed while before its picture and starts a whole program; its run on the
# form's first page alone (one.pdf, the same page with its fields) is that fixed start, printed on
# a line of its own and taken off the long form's run of the same round: what is left is what the
# long form costs. ROUNDS rounds (default 5, at least 5), the three runs of a round side by side;
# each figure is the median of the rounds with its spread (lowest to highest), and the target is
# met only when the whole spread is under it. Target: that net time <= 1.5 x pdftoppm's (the
# whole process's ratio is printed too, as a user meets it).
# Reports; exits 0 whether or not the target is met (1 only when it cannot run). Not part of
# ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
NAME=scanned-form-vs-pdftoppm
BUILD="${1:-build}"
ROUNDS="${2:-5}"
PAGES="${3:-1400}"
[ "$ROUNDS" -ge 5 ] || { echo "$NAME: at least 5 rounds are needed for a median and its spread"; exit 1; }
shot="$BUILD/app/folivo-shot"
[ -x "$shot" ] || { echo "$NAME: no $shot (run make build)"; exit 1; }
[ -x /usr/bin/time ] || { echo "$NAME: /usr/bin/time missing"; exit 1; }
command -v pdftoppm >/dev/null || { echo "$NAME: pdftoppm missing"; exit 1; }
command -v qpdf >/dev/null || { echo "$NAME: qpdf missing"; exit 1; }
export QT_QPA_PLATFORM=offscreen

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 bench/scanned-form.py "$work/long.pdf" "$PAGES"
python3 bench/scanned-form.py "$work/one.pdf" 1
echo "file: $(qpdf --show-npages "$work/long.pdf") pages, $(awk -v b="$(stat -c %s "$work/long.pdf")" 'BEGIN { printf "%.1f", b / 1048576 }') MB"

source bench/measure.sh
: >"$work/rounds"
for _ in $(seq "$ROUNDS"); do
  rm -rf "$work/shot"
  read -r ot om < <(measure "$shot" "$work/one.pdf" -o "$work/shot")
  rm -rf "$work/shot"
  read -r lt lm < <(measure "$shot" "$work/long.pdf" -o "$work/shot")
  read -r pt pm < <(measure pdftoppm -r 72 -f 1 -l 1 "$work/long.pdf" "$work/p")
  echo "$ot $om $lt $lm $pt $pm" >>"$work/rounds"
done

awk -v load="$(cut -d' ' -f1-3 /proc/loadavg)" \
    -f bench/rounds.awk -f /dev/stdin "$work/rounds" <<'AWK'
{ n++; ot[n] = $1; om[n] = $2 / 1024; lt[n] = $3; lm[n] = $4 / 1024; pt[n] = $5
  net[n] = $3 - $1; ratio[n] = $5 > 0 ? ($3 - $1) / $5 : 0; whole[n] = $5 > 0 ? $3 / $5 : 0 }
END {
  printf "load average at the end: %s; %d rounds, each figure the median (spread: lowest to highest)\n", load, n
  printf "fixed start (the program on the first page alone): %.2f s (%s), peak %.1f MB\n", median(ot, n), spread(ot, n, "%.2f"), median(om, n)
  printf "first picture, whole process: folivo-shot %.2f s (%s), peak %.1f MB; pdftoppm -r 72 -f 1 -l 1: %.2f s (%s); ratio %.2f (%s)\n", median(lt, n), spread(lt, n, "%.2f"), median(lm, n), median(pt, n), spread(pt, n, "%.2f"), median(whole, n), spread(whole, n, "%.2f")
  printf "first picture, net of the fixed start: %.2f s (%s)\n", median(net, n), spread(net, n, "%.2f")
  r = median(ratio, n); sort(ratio, n)
  printf "first picture, net time ratio (ours / pdftoppm): %.2f (%s) (target <= 1.5): %s\n", r, spread(ratio, n, "%.2f"), ratio[n] <= 1.5 ? "met" : (ratio[1] > 1.5 ? "missed" : "not met (the spread crosses the target)")
}
AWK

#!/usr/bin/env bash
# Open of a long file and a walk over every page (`kvprobe info`: the page count and each page's
# boxes and rotation) against `mutool pages` on the same file, in the same run, on three files
# of 1,400 pages: our own (bench/long-file.sh: 100 copies of a 14-page paper, 96 MB, no object
# shared), a book (the same paper's pages a hundred times over from one file, so every page
# shares its fonts and content: 1 MB) and a scan (bench/long-scan.sh: one JPEG a page, 100 MB).
#
#   bench/walk-vs-mutool.sh [KVPROBE] [ROUNDS]
#
# ROUNDS rounds (default 5, at least 5), the runs of a round side by side; each figure is the
# median of the rounds with its spread (lowest to highest), and a target is met only when the
# whole spread is under it, so noise can neither hide a miss nor make one. The fixed start, each
# program's peak on one page (one.pdf: program and library loading, nothing that grows with the
# file), is printed on a line of its own. CPU=N pins both programs to processor N (taskset).
#
# Targets: peak memory <= 2 x mutool's on every file, and the probe's fixed start <= 10 MB; wall
# time <= 1.0 x mutool's. Reports; exits 0 whether or not the targets are met (1 only when it
# cannot run). Not part of ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
KVPROBE="${1:-build/tools/kvprobe}"
ROUNDS="${2:-5}"
NAME=walk-vs-mutool
[ "$ROUNDS" -ge 5 ] || { echo "$NAME: at least 5 rounds are needed for a median and its spread"; exit 1; }
[ -x "$KVPROBE" ] || { echo "$NAME: no probe at $KVPROBE (run make build)"; exit 1; }
[ -x /usr/bin/time ] || { echo "$NAME: /usr/bin/time missing"; exit 1; }
command -v mutool >/dev/null || { echo "$NAME: mutool missing"; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source bench/long-file.sh
source bench/long-scan.sh
book=()
for _ in $(seq 100); do book+=("$work/short.pdf" 1-z); done
qpdf --empty --pages "${book[@]}" -- "$work/book.pdf"

pin=()
[ -n "${CPU:-}" ] && pin=(taskset -c "$CPU")
# SECONDS PEAK_KB of one run.
source bench/measure.sh
run() { measure "${pin[@]}" "$@"; }

# One line a run: FILE ours_s ours_kb mutool_s mutool_kb.
: >"$work/rounds"
for _ in $(seq "$ROUNDS"); do
  for file in one long book scan; do
    read -r ow om < <(run "$KVPROBE" info "$work/$file.pdf")
    read -r mw mm < <(run mutool pages "$work/$file.pdf")
    echo "$file $ow $om $mw $mm" >>"$work/rounds"
  done
done

awk -v load="$(cut -d' ' -f1-3 /proc/loadavg)" -v rounds="$ROUNDS" -v long_mb="$(awk -v b="$LONG_BYTES" 'BEGIN { printf "%.1f", b / 1048576 }')" \
    -v book_mb="$(stat -c %s "$work/book.pdf" | awk '{ printf "%.1f", $1 / 1048576 }')" \
    -v scan_mb="$(awk -v b="$SCAN_BYTES" 'BEGIN { printf "%.1f", b / 1048576 }')" \
    -f bench/rounds.awk -f /dev/stdin "$work/rounds" <<'AWK'
{ f = $1; k = ++n[f]; ow[f, k] = $2; om[f, k] = $3 / 1024; mw[f, k] = $4; mm[f, k] = $5 / 1024
  pr[f, k] = $5 > 0 ? $3 / $5 : 0; tr[f, k] = $4 > 0 ? $2 / $4 : 0 }
function column(src, f, dst,   i) { for (i = 1; i <= n[f]; i++) dst[i] = src[f, i] }
END {
  printf "load average at the end: %s; %d rounds, each figure the median (spread: lowest to highest)\n", load, rounds
  column(om, "one", a); column(mm, "one", b)
  printf "fixed start (one page): kvprobe info peak %.1f MB (%s), mutool pages %.1f MB (%s) (target <= 10 MB): %s\n", median(a, rounds), spread(a, rounds, "%.1f"), median(b, rounds), spread(b, rounds, "%.1f"), verdict(a, rounds, 10)
  split("long book scan", files, " ")
  label["long"] = "our own file, " long_mb " MB"; label["book"] = "book, " book_mb " MB"; label["scan"] = "scan, " scan_mb " MB"
  for (i = 1; i <= 3; i++) {
    f = files[i]
    column(om, f, a); column(mm, f, b); column(pr, f, r); column(ow, f, c); column(mw, f, d); column(tr, f, t)
    printf "%s: kvprobe info %.2f s (%s), peak %.1f MB (%s); mutool pages %.2f s (%s), peak %.1f MB (%s)\n", label[f], median(c, rounds), spread(c, rounds, "%.2f"), median(a, rounds), spread(a, rounds, "%.1f"), median(d, rounds), spread(d, rounds, "%.2f"), median(b, rounds), spread(b, rounds, "%.1f")
    printf "  peak ratio (ours / mutool): %.2f (%s) (target <= 2.0): %s\n", median(r, rounds), spread(r, rounds, "%.2f"), verdict(r, rounds, 2.0)
    printf "  time ratio (ours / mutool): %.2f (%s) (target <= 1.0): %s\n", median(t, rounds), spread(t, rounds, "%.2f"), verdict(t, rounds, 1.0)
  }
}
AWK

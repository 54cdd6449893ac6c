#!/usr/bin/env bash
# The window's memory for pages never shown: a 1,400-page file opened in the document window,
# its first page and the sidebar's small images drawn, then left quiet (`view-bench memory`), on
# our own long file (bench/long-file.sh: 100 copies of a 14-page paper, 96 MB, no object shared)
# and on a book (the same paper's pages a hundred times over from one file, so every page shares
# its fonts and content: 1 MB, nothing but the pages' own structures grows with it).
#
#   bench/window-memory.sh [BUILD] [ROUNDS]
#
# The figure is the resident memory once the window has gone quiet, not the passing peak: it is
# what the user keeps for as long as the document stays open (the peak is printed beside it).
# The fixed start (program, libraries, the window and its drawing of one page) is the same run
# on the long file's first page alone (one.pdf), printed on a line of its own; a file's figure
# is its run's resident memory less the one-page run's of the same round, in all and divided by
# its pages. ROUNDS rounds (default 5, at least 5); each figure is the median of the rounds with
# its spread (lowest to highest), and a target is met only when the whole spread is under it.
# Targets: <= 2 KB a page and <= 0.5 x the file. Reports; exits 0 whether or not the targets
# are met (1 only when it cannot run). Not part of ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
ROUNDS="${2:-5}"
NAME=window-memory
[ "$ROUNDS" -ge 5 ] || { echo "$NAME: at least 5 rounds are needed for a median and its spread"; exit 1; }
bench="$BUILD/bench/view-bench"
[ -x "$bench" ] || { echo "$NAME: no $bench (run make build)"; exit 1; }
export QT_QPA_PLATFORM=offscreen

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source bench/long-file.sh
book=()
for _ in $(seq 100); do book+=("$work/short.pdf" 1-z); done
qpdf --empty --pages "${book[@]}" -- "$work/book.pdf"

# One line a run: FILE PAGES SETTLED_KB PEAK_KB.
: >"$work/rounds"
for _ in $(seq "$ROUNDS"); do
  for file in one long book; do
    read -r pages settled peak < <("$bench" memory "$work/$file.pdf" 2>"$work/err.log") \
      || { echo "$NAME: view-bench failed on $file.pdf" >&2; cat "$work/err.log" >&2; exit 1; }
    echo "$file $pages $settled $peak" >>"$work/rounds"
  done
done

awk -v load="$(cut -d' ' -f1-3 /proc/loadavg)" -v rounds="$ROUNDS" -v long_bytes="$LONG_BYTES" \
    -v book_bytes="$(stat -c %s "$work/book.pdf")" -f bench/rounds.awk -f /dev/stdin "$work/rounds" <<'AWK'
{ f = $1; k = ++n[f]; pages[f] = $2; settled[f, k] = $3; peak[f, k] = $4 }
END {
  printf "load average at the end: %s; %d rounds, each figure the median (spread: lowest to highest)\n", load, rounds
  for (k = 1; k <= rounds; k++) { a[k] = settled["one", k] / 1024; b[k] = peak["one", k] / 1024 }
  printf "fixed start (the window on one page): settled %.1f MB (%s), peak %.1f MB (%s)\n", median(a, rounds), spread(a, rounds, "%.1f"), median(b, rounds), spread(b, rounds, "%.1f")
  split("long book", files, " ")
  bytes["long"] = long_bytes; bytes["book"] = book_bytes
  label["long"] = "our own file"; label["book"] = "book"
  for (i = 1; i <= 2; i++) {
    f = files[i]
    for (k = 1; k <= rounds; k++) {
      above = settled[f, k] - settled["one", k]
      total[k] = above / 1024; perpage[k] = above / pages[f]; ratio[k] = above * 1024 / bytes[f]
      peakabove[k] = (peak[f, k] - peak["one", k]) / 1024
    }
    printf "%s, %d pages, %.1f MB: settled above the fixed start %.1f MB (%s), peak above it %.1f MB (%s)\n", label[f], pages[f], bytes[f] / 1048576, median(total, rounds), spread(total, rounds, "%.1f"), median(peakabove, rounds), spread(peakabove, rounds, "%.1f")
    printf "  per page never shown: %.2f KB (%s) (target <= 2 KB): %s\n", median(perpage, rounds), spread(perpage, rounds, "%.2f"), verdict(perpage, rounds, 2)
    printf "  against the file: %.2f x (%s) (target <= 0.5): %s\n", median(ratio, rounds), spread(ratio, rounds, "%.2f"), verdict(ratio, rounds, 0.5)
  }
}
AWK

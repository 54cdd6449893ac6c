#!/usr/bin/env bash
# A full save of a long file on both of the program's roads, the engine's (`kvprobe save IN
# OUT`) and the application document's (`kvprobe docsave IN -o OUT`: open, save, read-back),
# against `mutool clean IN OUT` (and `qpdf IN OUT`, printed beside) on the same file in the same
# run: wall time and peak memory. Two files of 1,400 pages: our own (bench/long-file.sh, 96 MB)
# and a scan (bench/long-scan.sh, one JPEG a page, 100 MB). Then the five largest real files of
# the corpus (0.1 to 1 MB each, REAL_FILES), each saved ten times in a row per round so that
# the clock's hundredths resolve it: kvprobe save against mutool clean, the fixed start
# included, as a user meets it.
#
# Our save flushes its file and then its folder to disk before it counts as done (a crash never
# leaves a half-written file); mutool clean flushes nothing. So beside the target, which stays
# against mutool clean as it is, each file gets a second peer, "mutool clean + sync": mutool
# clean followed by `sync OUT FOLDER` (coreutils: fsync of the output and of its folder, the same
# durable work), both inside one measured run; and a flush line: the time our save waited in its
# fsync calls, summed from `strace -T` over a separate save of the same file (strace watches only
# fsync, through seccomp, so the save runs as it always does; the timed saves run without it).
#
#   bench/save-vs-mutool.sh [BUILD] [ROUNDS]
#
# ROUNDS rounds (default 5, at least 5); each figure is the median of the rounds with its spread
# (lowest to highest), and a target is met only when the whole spread is under it. The fixed
# start (each road's peak on a one-page file: program and library loading) is printed on a line
# of its own; the targets are judged on the whole peak, as a user meets it.
# Targets: the engine's save time <= 1.0 x mutool clean's; peak <= 1.5 x the file on both roads.
# The first round's outputs are checked by qpdf --check. Reports; exits 0 whether or not the targets are met (1
# only when it cannot run). Not part of ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
ROUNDS="${2:-5}"
NAME=save-vs-mutool
KVPROBE="$BUILD/tools/kvprobe"
[ "$ROUNDS" -ge 5 ] || { echo "$NAME: at least 5 rounds are needed for a median and its spread"; exit 1; }
[ -x "$KVPROBE" ] || { echo "$NAME: no probe at $KVPROBE (run make build)"; exit 1; }
[ -x /usr/bin/time ] || { echo "$NAME: /usr/bin/time missing"; exit 1; }
command -v mutool >/dev/null || { echo "$NAME: mutool missing"; exit 1; }
command -v strace >/dev/null || { echo "$NAME: strace missing"; exit 1; }
export QT_QPA_PLATFORM=offscreen

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source bench/long-file.sh
source bench/long-scan.sh
source bench/measure.sh

check() { qpdf --check "$1" >/dev/null 2>&1 && echo clean || echo NOT-CLEAN; }

CORPUS="${CORPUS:-/work/shared/corpus}"
REAL_FILES="${REAL_FILES:-pdfjs/tracemonkey.pdf pdfjs/TAMReview.pdf pdfjs/cmykjpeg.pdf pdfjs/basicapi.pdf pdfjs/annotation-link-text-popup.pdf}"
real=()
for name in $REAL_FILES; do
  [ -f "$CORPUS/$name" ] || { echo "$NAME: no $CORPUS/$name"; exit 1; }
  cp "$CORPUS/$name" "$work/real-$(basename "$name")"
  real+=("real-$(basename "$name" .pdf)")
done
# Ten runs of one command in a row, as one measured run.
tenfold() { local i; for i in 1 2 3 4 5 6 7 8 9 10; do "$@" >/dev/null || return 1; done; }
export -f tenfold
# mutool clean, then its output and the output's folder flushed to disk: the work our save does.
clean_synced() { mutool clean "$1" "$2" && sync "$2" "$(dirname "$2")"; }
export -f clean_synced
# Seconds one save CMD... waited in fsync (its file and its folder), from strace -T.
flush_wait() {
  strace -f --seccomp-bpf -T -e trace=fsync -o "$work/strace.log" "$@" >/dev/null 2>"$work/err.log" \
    || { echo "$NAME: failed under strace: $*" >&2; cat "$work/err.log" >&2; exit 1; }
  awk '/fsync\(/ { t = $NF; gsub(/[<>]/, "", t); s += t } END { printf "%.4f\n", s }' "$work/strace.log"
}

# One line a run: FILE BYTES save_s save_kb doc_s doc_kb mutool_s mutool_kb qpdf_s qpdf_kb
# synced_s synced_kb flush_s (mutool clean + sync; our save's fsync wait).
: >"$work/rounds"
: >"$work/checks"
# One line a run of a real file: FILE BYTES save_s (ten saves) mutool_s (ten cleans)
# synced_s (ten cleans, each flushed) flush_s (one save's fsync wait).
: >"$work/real-rounds"
# qpdf --check takes longer than the saves it checks: the first round's outputs only.
for round in $(seq "$ROUNDS"); do
  for file in one long scan; do
    in="$work/$file.pdf"
    read -r sw sm < <(measure "$KVPROBE" save "$in" "$work/ours.pdf")
    [ "$round" = 1 ] && echo "$file save $(check "$work/ours.pdf")" >>"$work/checks"
    read -r dw dm < <(measure "$KVPROBE" docsave "$in" -o "$work/doc.pdf")
    [ "$round" = 1 ] && echo "$file docsave $(check "$work/doc.pdf")" >>"$work/checks"
    read -r mw mm < <(measure mutool clean "$in" "$work/mutool.pdf")
    read -r qw qm < <(measure qpdf "$in" "$work/qpdf.pdf")
    read -r yw ym < <(measure bash -c 'clean_synced "$@"' clean_synced "$in" "$work/synced.pdf")
    fw=$(flush_wait "$KVPROBE" save "$in" "$work/ours.pdf")
    echo "$file $(stat -c %s "$in") $sw $sm $dw $dm $mw $mm $qw $qm $yw $ym $fw" >>"$work/rounds"
  done
  for file in "${real[@]}"; do
    in="$work/$file.pdf"
    read -r sw sm < <(measure bash -c 'tenfold "$@"' tenfold "$KVPROBE" save "$in" "$work/ours.pdf")
    [ "$round" = 1 ] && echo "$file save $(check "$work/ours.pdf")" >>"$work/checks"
    read -r mw mm < <(measure bash -c 'tenfold "$@"' tenfold mutool clean "$in" "$work/mutool.pdf")
    read -r yw ym < <(measure bash -c 'tenfold "$@"' tenfold clean_synced "$in" "$work/synced.pdf")
    fw=$(flush_wait "$KVPROBE" save "$in" "$work/ours.pdf")
    echo "$file $(stat -c %s "$in") $sw $mw $yw $fw" >>"$work/real-rounds"
  done
done
sort -u "$work/checks" | awk '{ printf "output of %s on %s: %s under qpdf --check\n", $2, $1, $3 }'

awk -v load="$(cut -d' ' -f1-3 /proc/loadavg)" -v rounds="$ROUNDS" \
    -f bench/rounds.awk -f /dev/stdin "$work/rounds" <<'AWK'
function column(src, f, dst,   i) { for (i = 1; i <= rounds; i++) dst[i] = src[f, i] }
{ f = $1; k = ++n[f]; size[f] = $2
  sw[f, k] = $3; sm[f, k] = $4 / 1024; dw[f, k] = $5; dm[f, k] = $6 / 1024; mw[f, k] = $7; mm[f, k] = $8 / 1024; qw[f, k] = $9; qm[f, k] = $10 / 1024
  yw[f, k] = $11; ym[f, k] = $12 / 1024; fw[f, k] = $13 * 1000; fs[f, k] = $3 > 0 ? 100 * $13 / $3 : 0
  tr[f, k] = $7 > 0 ? $3 / $7 : 0; yr[f, k] = $11 > 0 ? $3 / $11 : 0; sp[f, k] = $4 * 1024 / $2; dp[f, k] = $6 * 1024 / $2 }
END {
  printf "load average at the end: %s; %d rounds, each figure the median (spread: lowest to highest)\n", load, rounds
  column(sm, "one", a); column(dm, "one", b); column(mm, "one", c)
  printf "fixed start (one page): kvprobe save peak %.1f MB (%s), kvprobe docsave %.1f MB (%s), mutool clean %.1f MB (%s)\n", median(a, rounds), spread(a, rounds, "%.1f"), median(b, rounds), spread(b, rounds, "%.1f"), median(c, rounds), spread(c, rounds, "%.1f")
  split("long scan", files, " ")
  label["long"] = "our own file"; label["scan"] = "scan"
  for (i = 1; i <= 2; i++) {
    f = files[i]
    printf "%s, %.1f MB:\n", label[f], size[f] / 1048576
    column(sw, f, a); column(sm, f, b)
    printf "  kvprobe save: %.2f s (%s), peak %.1f MB (%s)\n", median(a, rounds), spread(a, rounds, "%.2f"), median(b, rounds), spread(b, rounds, "%.1f")
    column(dw, f, a); column(dm, f, b)
    printf "  kvprobe docsave (open, save, read-back): %.2f s (%s), peak %.1f MB (%s)\n", median(a, rounds), spread(a, rounds, "%.2f"), median(b, rounds), spread(b, rounds, "%.1f")
    column(mw, f, a); column(mm, f, b)
    printf "  mutool clean: %.2f s (%s), peak %.1f MB (%s)\n", median(a, rounds), spread(a, rounds, "%.2f"), median(b, rounds), spread(b, rounds, "%.1f")
    column(qw, f, a); column(qm, f, b)
    printf "  qpdf: %.2f s (%s), peak %.1f MB (%s)\n", median(a, rounds), spread(a, rounds, "%.2f"), median(b, rounds), spread(b, rounds, "%.1f")
    column(yw, f, a); column(ym, f, b)
    printf "  mutool clean + sync (output and folder flushed, as our save does): %.2f s (%s), peak %.1f MB (%s)\n", median(a, rounds), spread(a, rounds, "%.2f"), median(b, rounds), spread(b, rounds, "%.1f")
    column(fw, f, a); column(fs, f, b)
    printf "  flush: kvprobe save waited %.0f ms (%s) in fsync, %.0f %% (%s) of its time\n", median(a, rounds), spread(a, rounds, "%.0f"), median(b, rounds), spread(b, rounds, "%.0f")
    column(tr, f, a)
    printf "  save time ratio (kvprobe save / mutool clean): %.2f (%s) (target <= 1.0): %s\n", median(a, rounds), spread(a, rounds, "%.2f"), verdict(a, rounds, 1.0)
    column(yr, f, a)
    printf "  against a peer doing the same durable work (kvprobe save / mutool clean + sync): %.2f (%s)\n", median(a, rounds), spread(a, rounds, "%.2f")
    column(sp, f, a)
    printf "  kvprobe save peak: %.2f x file (%s) (target <= 1.5): %s\n", median(a, rounds), spread(a, rounds, "%.2f"), verdict(a, rounds, 1.5)
    column(dp, f, a)
    printf "  kvprobe docsave peak: %.2f x file (%s) (target <= 1.5): %s\n", median(a, rounds), spread(a, rounds, "%.2f"), verdict(a, rounds, 1.5)
  }
}
AWK

awk -v rounds="$ROUNDS" -f bench/rounds.awk -f /dev/stdin "$work/real-rounds" <<'AWK'
function column(src, f, dst,   i) { for (i = 1; i <= rounds; i++) dst[i] = src[f, i] }
{ f = $1; k = ++n[f]; if (k == 1) order[++files] = f; size[f] = $2
  sw[f, k] = $3 / 10; mw[f, k] = $4 / 10; yw[f, k] = $5 / 10; fw[f, k] = $6 * 1000
  tr[f, k] = $4 > 0 ? $3 / $4 : 0; yr[f, k] = $5 > 0 ? $3 / $5 : 0 }
END {
  printf "five real files (each run the mean of ten in a row, the fixed start included):\n"
  for (i = 1; i <= files; i++) {
    f = order[i]
    column(sw, f, a); column(mw, f, b)
    printf "  %s, %.2f MB: kvprobe save %.3f s (%s), mutool clean %.3f s (%s)", substr(f, 6), size[f] / 1048576, median(a, rounds), spread(a, rounds, "%.3f"), median(b, rounds), spread(b, rounds, "%.3f")
    column(tr, f, a)
    printf "; ratio %.2f (%s) (target <= 1.0): %s\n", median(a, rounds), spread(a, rounds, "%.2f"), verdict(a, rounds, 1.0)
    column(yw, f, a); column(fw, f, b)
    printf "    mutool clean + sync %.3f s (%s); flush: kvprobe save waited %.1f ms (%s) in fsync\n", median(a, rounds), spread(a, rounds, "%.3f"), median(b, rounds), spread(b, rounds, "%.1f")
    column(yr, f, a)
    printf "    against a peer doing the same durable work (kvprobe save / mutool clean + sync): %.2f (%s)\n", median(a, rounds), spread(a, rounds, "%.2f")
  }
}
AWK

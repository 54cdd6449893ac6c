#!/usr/bin/env bash
# Select All and Copy of a long document through the document view (textsel-view-bench: the Edit
# menu's Select All and Copy in a shown window, the clipboard filled), against `pdftotext` over
# the same file, as whole processes: tracemonkey (../shared/corpus/pdfjs) repeated to 504 pages.
#
#   bench/select-all-view-vs-pdftotext.sh [BUILD] [ROUNDS]
#
# The driver starts a whole program and lets its window settle a fixed while before it selects;
# its run on the file's first page alone (one.pdf) is that fixed start, printed on a line of its
# own and taken off the long file's run of the same round. ROUNDS rounds (default 5, at least 5),
# the three runs of a round side by side; each figure is the median of the rounds with its spread
# (lowest to highest), and a target is met only when the whole spread is under it. Targets: the
# net time <= 1.0 x pdftotext's, the whole process's <= 1.3 x. The processor time (user and
# system, net of the fixed start's) and the peak memory above the fixed start's are printed
# beside pdftotext's. Reports; exits 0 whether or not the targets are met (1 only when it cannot
# run). Not part of ctest.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
NAME=select-all-view-vs-pdftotext
BUILD="${1:-build}"
ROUNDS="${2:-5}"
[ "$ROUNDS" -ge 5 ] || { echo "$NAME: at least 5 rounds are needed for a median and its spread"; exit 1; }
bench="$BUILD/bench/textsel-view-bench"
CORPUS="${FOLIVO_CORPUS:-../shared/corpus}"
[ -d "$CORPUS" ] || CORPUS=/work/shared/corpus
SOURCE="$CORPUS/pdfjs/tracemonkey.pdf"
[ -x "$bench" ] || { echo "$NAME: no $bench (build the bench targets)"; exit 1; }
[ -f "$SOURCE" ] || { echo "$NAME: no $SOURCE"; exit 1; }
[ -x /usr/bin/time ] || { echo "$NAME: /usr/bin/time missing"; exit 1; }
command -v pdftotext >/dev/null || { echo "$NAME: pdftotext missing (poppler-utils)"; exit 1; }
command -v qpdf >/dev/null || { echo "$NAME: qpdf missing"; exit 1; }
export QT_QPA_PLATFORM=offscreen

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
pages=$(qpdf --show-npages "$SOURCE")
copies=$(((504 + pages - 1) / pages))
args=()
for _ in $(seq "$copies"); do args+=("$SOURCE" "1-z"); done
qpdf --empty --pages "${args[@]}" -- "$work/long.pdf"
qpdf --empty --pages "$SOURCE" 1 -- "$work/one.pdf"
echo "file: $(qpdf --show-npages "$work/long.pdf") pages ($copies copies of $(basename "$SOURCE"))"

# SECONDS CPU_SECONDS PEAK_KB of one run.
run() {
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.log" "$@" >/dev/null 2>"$work/err.log" \
    || { echo "$NAME: failed: $*" >&2; cat "$work/err.log" >&2; exit 1; }
  awk '{ print $1, $2 + $3, $4 }' "$work/time.log"
}
: >"$work/rounds"
for _ in $(seq "$ROUNDS"); do
  read -r ot oc om < <(run "$bench" "$work/one.pdf")
  read -r lt lc lm < <(run "$bench" "$work/long.pdf")
  read -r pt pc pm < <(run pdftotext "$work/long.pdf" "$work/out.txt")
  echo "$ot $oc $om $lt $lc $lm $pt $pc $pm" >>"$work/rounds"
done

awk -v load="$(cut -d' ' -f1-3 /proc/loadavg)" \
    -f bench/rounds.awk -f /dev/stdin "$work/rounds" <<'AWK'
{ n++; ot[n] = $1; lt[n] = $4; pt[n] = $7; net[n] = $4 - $1; cpu[n] = $5 - $2; pc[n] = $8; mem[n] = ($6 - $3) / 1024; pm[n] = $9 / 1024
  ratio[n] = $7 > 0 ? ($4 - $1) / $7 : 0; whole[n] = $7 > 0 ? $4 / $7 : 0; cratio[n] = $8 > 0 ? ($5 - $2) / $8 : 0 }
END {
  printf "load average at the end: %s; %d rounds, each figure the median (spread: lowest to highest)\n", load, n
  printf "fixed start (the driver on the first page alone, its settling waits included): %.2f s (%s)\n", median(ot, n), spread(ot, n, "%.2f")
  printf "Select All and Copy, whole process: %.2f s (%s); pdftotext: %.2f s (%s)\n", median(lt, n), spread(lt, n, "%.2f"), median(pt, n), spread(pt, n, "%.2f")
  printf "net of the fixed start: %.2f s (%s)\n", median(net, n), spread(net, n, "%.2f")
  printf "processor time net of the fixed start: %.2f s (%s); pdftotext %.2f s; ratio %.2f (%s)\n", median(cpu, n), spread(cpu, n, "%.2f"), median(pc, n), median(cratio, n), spread(cratio, n, "%.2f")
  printf "peak memory above the fixed start: %.1f MiB (%s); pdftotext peak %.1f MiB\n", median(mem, n), spread(mem, n, "%.1f"), median(pm, n)
  printf "net time ratio (ours / pdftotext): %.2f (%s) (target <= 1.0): %s\n", median(ratio, n), spread(ratio, n, "%.2f"), verdict(ratio, n, 1.0)
  printf "whole process ratio (ours / pdftotext): %.2f (%s) (target <= 1.3): %s\n", median(whole, n), spread(whole, n, "%.2f"), verdict(whole, n, 1.3)
}
AWK

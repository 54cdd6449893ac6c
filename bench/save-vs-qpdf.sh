#!/usr/bin/env bash
# Open + full-rewrite save of a large PDF (`kvprobe save`) against qpdf rewriting the same file,
# in the same run: wall time, the ratio, and peak memory against the file size.
#
#   bench/save-vs-qpdf.sh [KVPROBE] [PAGES]
#
# KVPROBE: the probe of an optimised build (default build/tools/kvprobe; make build makes it).
# PAGES: at least this many pages in the test file (default 1200).
# Targets: time ratio <= 1.0, peak memory <= 3 x the file size; the application document's
# open, save and read-back (`kvprobe docsave`) <= 1.5 x qpdf. The script reports; it exits 0
# whether or not the targets are met (1 only when it cannot run), so CI may run it without
# failing on a busy machine. Not part of ctest.
#
# Memory is reported twice: the process's whole peak, and that peak less the probe's own
# footprint (the peak of saving a one-page file: the libraries the probe loads for its other
# subcommands, which do not grow with the file). The target is judged on the second, the
# memory the save itself takes.
#
# The test file: every page of the corpus files qpdf reads without a password, merged into one
# base file; then copies of the base in which page i carries an overlay of base page i + k
# (a different k per copy), so no two pages of the merged file are alike; then the copies
# merged into one file. It is measured twice: as merged, and rewritten with object streams.
set -euo pipefail
cd "$(dirname "$0")/.."
KVPROBE="${1:-build/tools/kvprobe}"
PAGES="${2:-1200}"
CORPUS="${FOLIVO_CORPUS:-../shared/corpus}"
[ -d "$CORPUS" ] || CORPUS=/work/shared/corpus
[ -x "$KVPROBE" ] || { echo "save-vs-qpdf: no probe at $KVPROBE (run make build)"; exit 1; }
[ -x /usr/bin/time ] || { echo "save-vs-qpdf: /usr/bin/time missing (scripts/install-deps installs it)"; exit 1; }
command -v qpdf >/dev/null || { echo "save-vs-qpdf: qpdf missing"; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Base: the pages of every corpus file qpdf checks cleanly and that needs no password.
inputs=()
while IFS=$'\t' read -r file pages password; do
  [ "$file" = file ] && continue
  [ -n "$password" ] && continue
  path="$CORPUS/$file"
  qpdf --requires-password "$path" >/dev/null 2>&1 && continue   # exit 0: a password is needed
  qpdf --check "$path" >/dev/null 2>&1 || continue
  inputs+=("$path")
done < "$CORPUS/manifest.tsv"
[ ${#inputs[@]} -gt 0 ] || { echo "save-vs-qpdf: no usable corpus files"; exit 1; }
qpdf --empty --pages "${inputs[@]}" -- "$work/base.pdf" 2>/dev/null || [ -s "$work/base.pdf" ]
n=$(qpdf --show-npages "$work/base.pdf")

copies=()
k=1
total=0
while [ "$total" -lt "$PAGES" ]; do
  s=$(( (k % (n - 1)) + 1 ))  # 1 .. n-1: the page drawn over page 1
  qpdf --empty --pages "$work/base.pdf" "$s-z" "$work/base.pdf" "1-$((s - 1))" -- "$work/shift.pdf" 2>/dev/null \
    || [ -s "$work/shift.pdf" ]
  qpdf "$work/base.pdf" --overlay "$work/shift.pdf" -- "$work/copy$k.pdf" 2>/dev/null || [ -s "$work/copy$k.pdf" ]
  copies+=("$work/copy$k.pdf")
  total=$((total + n))
  k=$((k + 1))
done
qpdf --empty --pages "${copies[@]}" -- "$work/big.pdf" 2>/dev/null || [ -s "$work/big.pdf" ]
pages=$(qpdf --show-npages "$work/big.pdf")

source bench/measure.sh

# Best of three, so a passing hiccup does not decide the ratio.
best() {
  local best_wall="" best_rss=""
  for _ in 1 2 3; do
    read -r wall rss < <(measure "$@")
    if [ -z "$best_wall" ] || awk -v a="$wall" -v b="$best_wall" 'BEGIN { exit !(a < b) }'; then
      best_wall=$wall
    fi
    best_rss=$rss
  done
  echo "$best_wall $best_rss"
}

# One row per form of the test file: as merged, and with its objects packed into object streams
# (what writers that compress their structure produce).
qpdf --object-streams=generate "$work/big.pdf" "$work/big-objstm.pdf" 2>/dev/null || [ -s "$work/big-objstm.pdf" ]
echo "file: $pages pages"
qpdf --empty --pages "$work/base.pdf" 1 -- "$work/one.pdf" 2>/dev/null || [ -s "$work/one.pdf" ]
read -r _ idle_rss < <(best "$KVPROBE" save "$work/one.pdf" "$work/one-out.pdf")
echo "probe footprint (saving one page): $((idle_rss / 1024)) MB"
for variant in big big-objstm; do
  input="$work/$variant.pdf"
  size=$(stat -c %s "$input")
  read -r ours_wall ours_rss < <(best "$KVPROBE" save "$input" "$work/ours.pdf")
  read -r qpdf_wall qpdf_rss < <(best qpdf "$input" "$work/theirs.pdf")
  qpdf --check "$work/ours.pdf" >/dev/null 2>&1 && check=clean || check="NOT CLEAN"
  [ "$variant" = big ] && label="plain" || label="object streams"
  awk -v label="$label" -v size="$size" -v ow="$ours_wall" -v orss="$ours_rss" -v qw="$qpdf_wall" -v qrss="$qpdf_rss" \
      -v check="$check" -v idle="$idle_rss" 'BEGIN {
    mb = size / 1048576
    ratio = (qw > 0) ? ow / qw : 0
    mem = orss * 1024 / size
    net = (orss - idle) * 1024 / size
    printf "\n%s: %.1f MB\n", label, mb
    printf "kvprobe save: %.2f s, peak %.1f MB (%.2f x file size); output %s under qpdf --check\n", ow, orss / 1024, mem, check
    printf "qpdf rewrite: %.2f s, peak %.1f MB\n", qw, qrss / 1024
    printf "time ratio (ours / qpdf): %.2f (target <= 1.0): %s\n", ratio, ratio <= 1.0 ? "met" : "missed"
    printf "save memory above the probe footprint: %.2f x file size (target <= 3.0): %s\n", net, net <= 3.0 ? "met" : "missed"
  }'
  # The application document's road: open, Info stamp, full rewrite and read-back of the
  # written file, as the Save As command writes a PDF.
  read -r doc_wall doc_rss < <(best "$KVPROBE" docsave "$input" -o "$work/doc.pdf")
  qpdf --check "$work/doc.pdf" >/dev/null 2>&1 && check=clean || check="NOT CLEAN"
  awk -v dw="$doc_wall" -v drss="$doc_rss" -v qw="$qpdf_wall" -v check="$check" 'BEGIN {
    ratio = (qw > 0) ? dw / qw : 0
    printf "kvprobe docsave (open, save, read-back): %.2f s, peak %.1f MB; output %s under qpdf --check\n", dw, drss / 1024, check
    printf "document save ratio (ours / qpdf): %.2f (target <= 1.5): %s\n", ratio, ratio <= 1.5 ? "met" : "missed"
  }'
done

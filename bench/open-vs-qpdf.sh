#!/usr/bin/env bash
# Open of a large file and a walk over every page (`kvprobe info`: the page count and each
# page's boxes and rotation) against `qpdf --show-npages` on the same file, in the same run:
# wall and user time, the ratio, and peak memory against the file size.
#
#   bench/open-vs-qpdf.sh [KVPROBE] [COPIES]
#
# KVPROBE: the probe of an optimised build (default build/tools/kvprobe; make build makes it).
# COPIES: how many copies of pdfjs/tracemonkey.pdf (14 pages, 1 MB) are merged (default 100:
# 1,400 pages, about 100 MB). Each copy is a file of its own, so qpdf copies every object of
# every copy and no two pages of the merged file share an object.
# Targets: time ratio <= 0.5, peak memory < half the file size. The file is in the page cache
# for both (it was just written), so the times compare the readers, not the disk. The script
# reports; it exits 0 whether or not the targets are met (1 only when it cannot run). Not part
# of ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
KVPROBE="${1:-build/tools/kvprobe}"
COPIES="${2:-100}"
CORPUS="${FOLIVO_CORPUS:-../shared/corpus}"
[ -d "$CORPUS" ] || CORPUS=/work/shared/corpus
[ -x "$KVPROBE" ] || { echo "open-vs-qpdf: no probe at $KVPROBE (run make build)"; exit 1; }
[ -x /usr/bin/time ] || { echo "open-vs-qpdf: /usr/bin/time missing (scripts/install-deps installs it)"; exit 1; }
command -v qpdf >/dev/null || { echo "open-vs-qpdf: qpdf missing"; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

NAME=open-vs-qpdf
source bench/long-file.sh
pages=$LONG_PAGES
size=$LONG_BYTES

# SECONDS USER_SECONDS PEAK_KB of one run.
measure() {
  /usr/bin/time -f "%e %U %M" -o "$work/time.log" "$@" >"$work/out.log" 2>"$work/err.log" \
    || { echo "open-vs-qpdf: failed: $*" >&2; cat "$work/err.log" >&2; exit 1; }
  cat "$work/time.log"
}

# Best of five by wall time, so a passing hiccup on a shared machine does not decide the ratio.
best() {
  local best_wall="" best_user="" best_rss=""
  for _ in 1 2 3 4 5; do
    read -r wall user rss < <(measure "$@")
    if [ -z "$best_wall" ] || awk -v a="$wall" -v b="$best_wall" 'BEGIN { exit !(a < b) }'; then
      best_wall=$wall
      best_user=$user
    fi
    best_rss=$rss
  done
  echo "$best_wall $best_user $best_rss"
}

# The probe's own footprint (the libraries it loads for its other subcommands), printed so the
# open's share of the peak can be told; the target is judged on the whole peak.
read -r _ _ idle_rss < <(best "$KVPROBE" info "$CORPUS/pdfjs/tracemonkey.pdf")
read -r ours_wall ours_user ours_rss < <(best "$KVPROBE" info "$work/long.pdf")
ours_pages=$(grep -o '"pages": *[0-9]*' "$work/out.log" | grep -o '[0-9]*$' || echo "?")
read -r qpdf_wall qpdf_user qpdf_rss < <(best qpdf --show-npages "$work/long.pdf")
awk -v size="$size" -v pages="$pages" -v ours_pages="$ours_pages" -v ow="$ours_wall" -v ou="$ours_user" -v orss="$ours_rss" \
    -v qw="$qpdf_wall" -v qu="$qpdf_user" -v qrss="$qpdf_rss" -v idle="$idle_rss" 'BEGIN {
  ratio = (qw > 0) ? ow / qw : 0
  half = orss * 1024 < size / 2
  printf "file: %d pages, %.1f MB\n", pages, size / 1048576
  printf "kvprobe info: %.2f s (user %.2f s), peak %.1f MB, %s pages\n", ow, ou, orss / 1024, ours_pages
  printf "probe footprint (a 1 MB file): %.1f MB; the open above it: %.1f MB\n", idle / 1024, (orss - idle) / 1024
  printf "qpdf --show-npages: %.2f s (user %.2f s), peak %.1f MB\n", qw, qu, qrss / 1024
  printf "time ratio (ours / qpdf): %.2f (target <= 0.5): %s\n", ratio, ratio <= 0.5 ? "met" : "missed"
  printf "peak memory: %.2f x file size (target < 0.5): %s\n", orss * 1024 / size, half ? "met" : "missed"
}'

#!/usr/bin/env bash
# Saving a document whose every page is turned against saving the same document unturned: the
# write bakes each turned page into its content and boxes, which must not make a save much
# slower. Both go through the application document's write road with its read-back
# (`kvprobe docsave`, `--turn -90` turning every page a quarter clockwise first). The unturned
# side is turned a full turn (`--turn 360`): its pages keep their rotation but have their
# objects read and handed to the write just as the turned side's, so the two saves differ by
# the bake alone.
#
#   bench/rotated-save.sh [KVPROBE] [PAGES]
#
# KVPROBE: the probe of an optimised build (default build/tools/kvprobe). PAGES: at least this
# many pages (default 500), made of the corpus files qpdf reads without a password, repeated.
# Target: the turned save's time <= 1.5 x the unturned one (the save alone, as docsave reports
# it, and the whole run). Reports; exits 0 whether or not the target is met, 1 when it cannot
# run. Not part of ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
KVPROBE="${1:-build/tools/kvprobe}"
PAGES="${2:-500}"
NAME=rotated-save
[ -x "$KVPROBE" ] || { echo "rotated-save: no probe at $KVPROBE (run make build)"; exit 1; }
command -v qpdf >/dev/null || { echo "rotated-save: qpdf missing"; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

source bench/corpus-file.sh
# Exactly PAGES pages.
qpdf --empty --pages "$work/in.pdf" "1-$PAGES" -- "$work/file.pdf" 2>/dev/null || [ -s "$work/file.pdf" ]
pages=$(qpdf --show-npages "$work/file.pdf")

source bench/measure.sh

# Best of three: "WALL SAVE_SECONDS".
best() {
  local best_wall="" best_save=""
  for _ in 1 2 3; do
    read -r wall _ < <(measure "$KVPROBE" docsave "$work/file.pdf" -o "$work/out.pdf" "$@")
    "$KVPROBE" docsave "$work/file.pdf" -o "$work/out.pdf" "$@" > "$work/report.json" 2>/dev/null
    save=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["seconds"]["save"])' "$work/report.json")
    if [ -z "$best_wall" ] || awk -v a="$wall" -v b="$best_wall" 'BEGIN { exit !(a < b) }'; then best_wall=$wall; fi
    if [ -z "$best_save" ] || awk -v a="$save" -v b="$best_save" 'BEGIN { exit !(a < b) }'; then best_save=$save; fi
  done
  echo "$best_wall $best_save"
}

read -r plain_wall plain_save < <(best --turn 360)
read -r turned_wall turned_save < <(best --turn -90)
"$KVPROBE" docsave "$work/file.pdf" -o "$work/turned.pdf" --turn -90 >/dev/null 2>&1
qpdf --check "$work/turned.pdf" >/dev/null 2>&1 && check=clean || check="NOT CLEAN"
echo "file: $pages pages"
awk -v pw="$plain_wall" -v ps="$plain_save" -v tw="$turned_wall" -v ts="$turned_save" -v check="$check" 'BEGIN {
  printf "unturned: save %.2f s, whole run %.2f s\n", ps, pw
  printf "all turned: save %.2f s, whole run %.2f s; output %s under qpdf --check\n", ts, tw, check
  r = (ps > 0) ? ts / ps : 0
  w = (pw > 0) ? tw / pw : 0
  printf "save ratio (turned / unturned): %.2f (target <= 1.5): %s\n", r, r <= 1.5 ? "met" : "missed"
  printf "whole-run ratio: %.2f\n", w
}'

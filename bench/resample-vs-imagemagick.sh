#!/usr/bin/env bash
# Scans halved as the resample strip halves them: COUNT grey letter pages at 300 ppi
# (2550 x 3300) made grey 150 ppi with JPEG 75 through the resample rules, one image object at a
# time (bench/resample-bench), against ImageMagick's `convert scan.png -resize 50% -quality 50
# out.jpg` on the same scans in the same run (PNG in, as our objects hold zlib-compressed samples;
# ImageMagick's quality 50 is the JPEG quality ours asks for at 75 %). Both are timed as their
# whole work per image, with peak memory: ours for the one process over all images (flat when
# resident memory after the last image is near that after the first), ImageMagick's per call.
# Target: no slower than ImageMagick per image, memory flat. Reports and exits 0 either way
# (1 only when it cannot run). Not part of ctest.
#
#   bench/resample-vs-imagemagick.sh [BUILD] [COUNT]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
COUNT="${2:-100}"
BENCH="$BUILD/bench/resample-bench"
[ -x "$BENCH" ] || { echo "resample-vs-imagemagick: no $BENCH (run make build)"; exit 1; }
# The program itself, not a stand-in that may sit before it on the path.
CONVERT=/usr/bin/convert
[ -x "$CONVERT" ] || CONVERT=$(command -v convert) || { echo "resample-vs-imagemagick: ImageMagick missing"; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

/usr/bin/time -f 'ours peak KB %M' -o "$work/ours.time" "$BENCH" "$COUNT" "$work" > "$work/ours.txt"
cat "$work/ours.txt"
cat "$work/ours.time"

start=$(date +%s%N)
peak=0
for ((i = 0; i < COUNT; i++)); do
  /usr/bin/time -f '%M' -o "$work/im.time" "$CONVERT" "$work/scan$i.png" -resize 50% -quality 50 "$work/out$i.jpg"
  kb=$(tail -1 "$work/im.time")
  (( kb > peak )) && peak=$kb
done
im_ms=$(echo "($(date +%s%N) - $start) / 1000000 / $COUNT" | bc -l)
ours_ms=$(sed -n 's/^resample ms per image \([0-9.]*\)/\1/p' "$work/ours.txt")
printf 'imagemagick ms per image %.1f, peak KB per call %d\n' "$im_ms" "$peak"
printf 'ours / imagemagick %.2f (target <= 1.0)\n' "$(echo "$ours_ms / $im_ms" | bc -l)"
identify -format 'imagemagick output %wx%h %[colorspace] %Q\n' "$work/out0.jpg" 2>/dev/null || true

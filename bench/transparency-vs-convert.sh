#!/usr/bin/env bash
# One tolerance step of the transparency sheet on a 4,000 x 3,000 picture against a plain copy of
# its 48 MB of RGBA bytes (bench/transparency-bench; target under 100 ms and within 3x the copy),
# with ImageMagick's `convert in.png -fuzz 5% -transparent white out.png` on the same picture
# timed in the same run and reported beside it (its time includes reading and writing PNG).
# Prints whether each target was met. Reports and exits 0 either way (1 only when it cannot run). Not part of ctest.
#
#   bench/transparency-vs-convert.sh [BUILD] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
RUNS="${2:-15}"
BENCH="$BUILD/bench/transparency-bench"
[ -x "$BENCH" ] || { echo "transparency-vs-convert: no $BENCH (run make build)"; exit 1; }
CONVERT=/usr/bin/convert
[ -x "$CONVERT" ] || CONVERT=$(command -v convert) || { echo "transparency-vs-convert: ImageMagick missing"; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$BENCH" "$RUNS" "$work" | tee "$work/bench.out"
times=()
for run in 1 2 3; do
    start=$(date +%s%N)
    "$CONVERT" "$work/in.png" -fuzz 5% -transparent white "$work/out.png"
    times+=($(( ($(date +%s%N) - start) / 1000000 )))
done
echo "convert -fuzz 5% -transparent white (PNG in and out): ${times[*]} ms"
step=$(awk '/^tolerance step/ { for (i = 1; i < NF; ++i) if ($i == "median") print $(i + 1) }' "$work/bench.out")
copy=$(awk '/^plain copy/ { for (i = 1; i < NF; ++i) if ($i == "median") print $(i + 1) }' "$work/bench.out")
awk -v s="$step" -v c="$copy" 'BEGIN {
  printf "step %.1f ms (target < 100 ms): %s\n", s, s < 100 ? "met" : "missed"
  printf "step / copy %.2f (target <= 3): %s\n", s / c, s / c <= 3 ? "met" : "missed"
}'

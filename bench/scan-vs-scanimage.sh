#!/usr/bin/env bash
# A 600-dpi colour scan of the SANE test device's whole area (1889 x 2362 pixels, 13 MB,
# "Color pattern") made into a page: read through the program's scanner session, compressed
# into its one-page PDF and read into a new document, against `scanimage --format=png` of the
# same scan (which compresses too), in the same run, best of three each. The test device is
# enabled through a private SANE_CONFIG_DIR; nothing of the machine's configuration is read.
# Target: within 2x of scanimage.
#   bash bench/scan-vs-scanimage.sh [build folder]
set -euo pipefail
build=${1:-build}
bench="$build/bench/scan-bench"
[ -x "$bench" ] || { echo "no $bench: build the project first" >&2; exit 1; }
command -v scanimage >/dev/null || { echo "scanimage is missing: scripts/install-deps" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo test > "$work/dll.conf"
export SANE_CONFIG_DIR="$work"

best() { sort -n | head -1; }
seconds() { local start=$(date +%s%N); "$@" >/dev/null 2>&1; echo "scale=4; ($(date +%s%N) - $start) / 1000000000" | bc; }

read -r ours width height < <(QT_QPA_PLATFORM=offscreen "$bench" test:0 600 3)
peer=$(for i in 1 2 3; do seconds scanimage -d test:0 --mode Color --resolution 600 --test-picture "Color pattern" --format=png -o "$work/scan.png"; done | best)
echo "scan: ${width} x ${height} pixels, colour, 600 dpi"
printf '%-44s %8s\n' "" "seconds"
printf '%-44s %8.3f\n' "ours: session, page PDF, new document" "$ours"
printf '%-44s %8.3f\n' "scanimage --format=png" "$peer"
ratio=$(echo "$ours / $peer" | bc -l)
printf 'ratio ours / scanimage: %.2f (target 2.00): %s\n' "$ratio" "$(echo "$ratio <= 2" | bc -l | sed 's/1/met/;s/0/missed/')"

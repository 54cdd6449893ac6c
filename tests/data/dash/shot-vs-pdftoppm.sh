#!/bin/sh
# Shows dash-annotations.pdf through folivo-shot at zoom 2 (144 dpi) and counts, within each
# annotation's box grown by 4 points, the pixels that differ from pdftoppm's rendering by more
# than a quarter of the range. Run from the source tree after building folivo-shot:
#   sh tests/data/dash/shot-vs-pdftoppm.sh [BUILD] [OUT]
# Readers disagree on [0 0] and [-3 2] (we stroke them solid, pdftoppm draws nothing or dashes),
# and pdftoppm insets the free text's background within its border, so only the [3 2 1] square
# is expected to match whole; the free text's dashes are compared on their blue alone.
set -e
build=${1:-build}
out=${2:-$(mktemp -d)}
here=$(dirname "$0")
QT_QPA_PLATFORM=offscreen "$build/app/folivo-shot" "$here/dash-annotations.pdf" zoom=2 -o "$out" --dump-rects >/dev/null 2>&1
pdftoppm -r 144 -png -singlefile "$here/dash-annotations.pdf" "$out/peer"
# The page's top left corner in the window: the offset near the view's page rectangle at which
# the whole page differs least from the peer's.
best=""
for x in 320 321 322 323 324; do
  for y in 229 230 231 232 233; do
    convert "$out/window.png" -crop 600x600+$x+$y +repage "$out/page.png"
    n=$(compare -metric AE -fuzz 25% "$out/page.png" "$out/peer.png" null: 2>&1 || true)
    if [ -z "$best" ] || [ "${n%.*}" -lt "${best%% *}" ]; then best="$n $x $y"; fi
  done
done
set -- $best
convert "$out/window.png" -crop 600x600+$2+$3 +repage "$out/page.png"
for box in "square-3-2-1 32 32" "square-0-0 312 32" "square-minus3-2 32 232" "freetext-3-2-1 312 232"; do
  set -- $box
  convert "$out/page.png" -crop 256x176+$2+$3 +repage "$out/ours-$1.png"
  convert "$out/peer.png" -crop 256x176+$2+$3 +repage "$out/peer-$1.png"
  n=$(compare -metric AE -fuzz 25% "$out/ours-$1.png" "$out/peer-$1.png" null: 2>&1 || true)
  for side in ours peer; do
    convert "$out/$side-$1.png" -fuzz 40% -fill black -opaque blue -fill white +opaque black "$out/$side-$1-blue.png"
  done
  b=$(compare -metric AE "$out/ours-$1-blue.png" "$out/peer-$1-blue.png" null: 2>&1 || true)
  echo "$1: $n of 45056 pixels differ; $b differ in the stroke's blue"
done
echo "pictures in $out"

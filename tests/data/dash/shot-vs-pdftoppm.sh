#!/bin/sh
# Shows dash-annotations.pdf through folivo-shot at zoom 2 (144 dpi) and counts, within each
# annotation's box grown by 4 points, the pixels that differ from pdftoppm's rendering by more
# than a quarter of the range. Run from the source tree after building folivo-shot:
#   sh tests/data/dash/shot-vs-pdftoppm.sh [BUILD] [OUT]
# Readers disagree on [0 0] and [-3 2] (we stroke them solid, pdftoppm draws nothing or dashes),
# and pdftoppm insets the free text's background within its border, so only the [3 2 1] square
# is expected to match whole; the free text's dashes are compared on their blue alone.
#
# Then the window recolours: the [3 2 1] square gets a green stroke and a yellow fill, the
# [0 0] square a [6 3] dash, both through the selection as the colour and line controls set
# them, and the file is saved. The window's picture after the recolour is compared with
# pdftoppm's rendering of the saved file, box by box.
set -e
build=${1:-build}
out=${2:-$(mktemp -d)}
here=$(dirname "$0")

# shot DIR STEPS...: the window at zoom 2 after the steps, and DIR/page.png, the page's pixels
# in it, cut at the rectangle folivo-shot reports for page 1 (DIR/page-at: WxH X Y).
shot() {
  dir=$1
  shift
  mkdir -p "$dir"
  QT_QPA_PLATFORM=offscreen "$build/app/folivo-shot" "$here/dash-annotations.pdf" zoom=2 "$@" -o "$dir" --dump-rects >/dev/null 2>&1
  python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))
x, y, w, h = r["pages"][0]["widget"]
vx, vy = r["viewInWindow"]
print("%dx%d %d %d" % (round(w), round(h), round(vx + x), round(vy + y)))' "$dir/rects.json" >"$dir/page-at"
  read -r size x y <"$dir/page-at"
  convert "$dir/window.png" -crop "$size+$x+$y" +repage "$dir/page.png"
}

# differ OURS PEER: pixels that differ by more than a quarter of the range.
differ() { n=$(compare -metric AE -fuzz 25% "$1" "$2" null: 2>&1 || true); echo "${n%.*}"; }

# check DIR PEER WHAT: fails when the page cut one pixel off in any direction is nearer the
# peer's than the page at the reported rectangle, which a wrong rectangle gives.
check() {
  read -r size x y <"$1/page-at"
  n=$(differ "$1/page.png" "$2")
  echo "$3: $n of $(identify -format '%[fx:w*h]' "$2") page pixels differ"
  for shift in "-1 0" "1 0" "0 -1" "0 1"; do
    set -- "$1" "$2" "$3" $shift
    convert "$1/window.png" -crop "$size+$((x + $4))+$((y + $5))" +repage "$1/shifted.png"
    m=$(differ "$1/shifted.png" "$2")
    if [ "$m" -lt "$n" ]; then
      echo "$3: the page one pixel off ($4, $5) is nearer the peer's ($m pixels): the page rectangle is wrong" >&2
      exit 1
    fi
  done
}

# boxes DIR PEER NAMES...: each named box of the page compared with the peer's, whole and on the
# stroke's colour alone.
boxes() {
  dir=$1
  peer=$2
  shift 2
  for box in "$@"; do
    case $box in
      square-3-2-1) at="32 32" ;;
      square-0-0) at="312 32" ;;
      square-minus3-2) at="32 232" ;;
      freetext-3-2-1) at="312 232" ;;
    esac
    set -- $at
    convert "$dir/page.png" -crop 256x176+$1+$2 +repage "$dir/ours-$box.png"
    convert "$peer" -crop 256x176+$1+$2 +repage "$dir/peer-$box.png"
    n=$(differ "$dir/ours-$box.png" "$dir/peer-$box.png")
    for side in ours peer; do
      convert "$dir/$side-$box.png" -fuzz 40% -fill black -opaque "$stroke" -fill white +opaque black "$dir/$side-$box-stroke.png"
    done
    s=$(differ "$dir/ours-$box-stroke.png" "$dir/peer-$box-stroke.png")
    echo "$box: $n of 45056 pixels differ; $s differ in the stroke's colour"
  done
}

shot "$out/opened"
pdftoppm -r 144 -png -singlefile "$here/dash-annotations.pdf" "$out/opened/peer"
check "$out/opened" "$out/opened/peer.png" "as opened"
stroke=blue
boxes "$out/opened" "$out/opened/peer.png" square-3-2-1 square-0-0 square-minus3-2 freetext-3-2-1

# Clicks with the selection tool select each square; the last, on the page's empty middle, ends
# the selection, so no handles are in the picture.
shot "$out/recoloured" tool=0,1 click=80,240 color=0,160,0 fillcolor=255,240,160 click=220,240 dash=6,3 click=150,150 \
  "save=$out/recoloured/saved.pdf"
pdftoppm -r 144 -png -singlefile "$out/recoloured/saved.pdf" "$out/recoloured/peer"
check "$out/recoloured" "$out/recoloured/peer.png" "recoloured and saved"
stroke="rgb(0,160,0)"
boxes "$out/recoloured" "$out/recoloured/peer.png" square-3-2-1
stroke=blue
boxes "$out/recoloured" "$out/recoloured/peer.png" square-0-0
echo "pictures in $out"

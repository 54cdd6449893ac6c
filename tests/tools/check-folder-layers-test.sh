#!/usr/bin/env bash
# The folder check fails on each fault it is there to catch, and names it: each row makes one
# fault in a fresh copy of the source folders and looks for the check's words about it.
set -euo pipefail
source_root="$(cd "$(dirname "$0")/../.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fresh_copy() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree"
  for folder in platform engine document import Evernote display app plugins ocr tools; do
    [ -d "$source_root/$folder" ] && cp -r "$source_root/$folder" "$work/tree/"
  done
}

failures=0
# expect STATUS WORDS: the check exits with STATUS (0 or 1) and prints a line holding WORDS.
expect() {
  local want=$1 words=$2 got=0
  out=$(bash "$work/tree/tools/check-folder-layers.sh" "$work/tree" 2>&1) || got=$?
  if [ "$got" != "$want" ] || ! grep -qF -- "$words" <<<"$out"; then
    echo "FAIL [$row]: wanted exit $want and \"$words\"; got exit $got:"
    echo "$out" | sed 's/^/    /'
    failures=$((failures + 1))
  else
    echo "ok   [$row]"
  fi
}

row="the tree as it is passes and lists the order"
fresh_copy
expect 0 "top folders: platform < engine < document < import < Evernote < display < app"
expect 0 "document/: geometry < rendering < textlayout"

row="a document file includes the view"
fresh_copy
echo '#include "JXFolivoDocDisplay.h"' >> "$work/tree/document/model/JXFolivoPage.cpp"
expect 1 "document/model/JXFolivoPage.cpp includes JXFolivoDocDisplay.h from display/, a folder above document/"

row="a geometry file includes the document: an upward layer, and a cycle named"
fresh_copy
echo '#include "JXFolivoDocument.h"' >> "$work/tree/document/geometry/JXBezierPath.cpp"
expect 1 "document/geometry/JXBezierPath.cpp includes JXFolivoDocument.h from document/model/, a layer above document/geometry/"
expect 1 "cycle: document/geometry/ and document/model/ include each other"

row="a listed exception that no longer occurs"
fresh_copy
echo 'document/geometry/JXBezierPath.cpp  JXFolivoPage.h  made up' >> "$work/tree/tools/layer-exceptions.txt"
expect 1 "'document/geometry/JXBezierPath.cpp JXFolivoPage.h' no longer occurs"

row="a source at the old flat place"
fresh_copy
echo 'int stray;' > "$work/tree/display/JXStray.cpp"
expect 1 "display/JXStray.cpp lies outside the layer folders of display/"

row="two headers of one name"
fresh_copy
cp "$work/tree/display/widgets/JXPopUpButton.h" "$work/tree/document/editing/"
expect 1 "a header of this name is"

row="Qt Widgets below display/"
fresh_copy
echo '#include <QWidget>' >> "$work/tree/document/editing/JXPageSelection.cpp"
expect 1 "document/editing/JXPageSelection.cpp uses Qt Widgets below display/"

row="a plug-in that reaches past platform/"
fresh_copy
mkdir -p "$work/tree/plugins/Stray"
echo '#include "JXFolivoDocument.h"' > "$work/tree/plugins/Stray/Stray.cpp"
expect 1 "plugins/Stray/Stray.cpp includes JXFolivoDocument.h from document/, a folder above plugins/"

row="a display folder grown past its size"
fresh_copy
# Filled to one past the limit whatever the folder holds today.
held=$(find "$work/tree/display/view" -maxdepth 1 \( -name '*.cpp' -o -name '*.h' \) | wc -l)
for n in $(seq 1 $((36 - held))); do echo "int stray$n;" > "$work/tree/display/view/JXStray$n.cpp"; done
expect 1 "display/view/ holds 36 sources, over the 35 a folder may hold"

[ "$failures" = 0 ]

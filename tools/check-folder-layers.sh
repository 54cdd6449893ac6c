#!/usr/bin/env bash
# Fails when an include points up: between the top folders, and between the layer folders inside
# a top folder that lists them.
#
# The top folders, lowest first: platform, engine, document, import, Evernote, display, app. A
# file includes only from its own folder and those before it. plugins/ and ocr/ stand on
# platform/ alone: plug-ins and the recognition helper link nothing else. Below display/, and in
# ocr/, nothing uses Qt Widgets, so that the layers can be driven and tested without a window.
#
# Inside a top folder, the layers are its CMakeLists.txt's set(FOLIVO_<TOP>_LAYERS ...) list,
# lowest first; the build reads the same list. An include that points up a layer fails unless
# tools/layer-exceptions.txt lists it with why; a listed one that no longer occurs fails too, so
# the list only shrinks. Every pair of layers that include each other (a cycle) is named.
#
# Also fails on a source outside its top folder's layer folders (a file an older branch added at
# the old flat place), on two headers of one name (includes name headers bare), and on a layer
# folder of document/ or display/ holding more than 35 sources: past that a newcomer no longer
# finds a class by its folder's concern, and the folder wants splitting.
#
# Usage: check-folder-layers.sh [ROOT]   (the source tree; by default the one holding this script)
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"
tops=(platform engine document import Evernote display app)
leaves=(plugins ocr)
no_widgets=(platform engine document import Evernote ocr)
sized=(document display)
most_sources=35
exceptions=tools/layer-exceptions.txt

layers_of() {
  local var
  var="FOLIVO_$(echo "$1" | tr '[:lower:]' '[:upper:]')_LAYERS"
  [ -f "$1/CMakeLists.txt" ] && sed -n "s/^set($var \(.*\))$/\1/p" "$1/CMakeLists.txt"
  return 0
}

# One line a top folder for the awk below: "top rank layer layer ...", leaves with rank -1.
spec=()
order="top folders:"
for i in "${!tops[@]}"; do
  spec+=("${tops[$i]} $i $(layers_of "${tops[$i]}")")
  order+=" ${tops[$i]}"
  if [ "$i" -lt $((${#tops[@]} - 1)) ]; then order+=" <"; fi
done
for leaf in "${leaves[@]}"; do spec+=("$leaf -1"); done
order+="; ${leaves[*]} on platform alone"
echo "$order"
for top in "${tops[@]}"; do
  read -r -a inner < <(layers_of "$top") || true
  if [ "${#inner[@]}" -gt 0 ]; then echo "$top/: ${inner[*]}" | sed 's/ \([^ :]\)/ < \1/2g'; fi
done

existing=()
for top in "${tops[@]}" "${leaves[@]}"; do [ -d "$top" ] && existing+=("$top"); done
files=$(find "${existing[@]}" -name '*.h' -o -name '*.cpp' | sort)

{
  printf 'SPEC %s\n' "${spec[@]}"
  printf 'NOWIDGETS %s\n' "${no_widgets[@]}"
  printf 'SIZED %s\n' "${sized[@]}"
  if [ -f "$exceptions" ]; then sed -n '/^[[:space:]]*\(#\|$\)/!s/^/EXCEPTION /p' "$exceptions"; fi
  # shellcheck disable=SC2086
  printf 'FILE %s\n' $files
  # shellcheck disable=SC2086
  if [ -n "$files" ]; then grep -H '^#include' $files | sed 's/^/INCLUDE /'; fi
} | awk '
function basename(p) { sub(/.*\//, "", p); return p }
function fail(msg) { print msg; bad = 1 }
$1 == "SPEC" {
  rank[$2] = $3
  for (i = 4; i <= NF; i++) { layerRank[$2 "/" $i] = i - 4; nlayers[$2] = NF - 3 }
  next
}
$1 == "NOWIDGETS" { noWidgets[$2] = 1; next }
$1 == "SIZED" { sized[$2] = 1; next }
$1 == "EXCEPTION" { allowed[$2 " " $3] = 1; next }
$1 == "FILE" {
  f = $2; n = split(f, part, "/"); top = part[1]
  topOf[f] = top
  if (nlayers[top] > 0) {
    if (n < 3 || !((top "/" part[2]) in layerRank))
      fail(f " lies outside the layer folders of " top "/")
    else {
      layerOf[f] = part[2]
      if (sized[top]) sources[top "/" part[2]]++
    }
  }
  if (f ~ /\.h$/) {
    name = basename(f)
    if (name in home) fail(f ": a header of this name is " home[name] " too")
    else home[name] = f
  }
  next
}
$1 == "INCLUDE" {
  line = substr($0, 9); f = line; sub(/:.*/, "", f)
  text = substr(line, length(f) + 2)
  top = topOf[f]
  if (noWidgets[top] && text ~ /^#include <(Qt?Widgets|Q(Widget|Dialog|MainWindow|MessageBox|AbstractScrollArea|Application)>)/)
    fail(f " uses Qt Widgets below display/")
  if (text !~ /^#include "/) next
  header = text; sub(/^#include "/, "", header); sub(/".*/, "", header)
  name = basename(header)
  if (!(name in home)) next
  target = home[name]; owner = topOf[target]
  if (owner != top) {
    if (rank[top] < 0 ? owner != "platform" : (rank[owner] < 0 || rank[owner] > rank[top]))
      fail(f " includes " header " from " owner "/, a folder above " top "/")
    next
  }
  if (!(f in layerOf) || !(target in layerOf) || layerOf[f] == layerOf[target]) next
  from = top "/" layerOf[f]; to = top "/" layerOf[target]
  edges[from " " to]++
  if (layerRank[to] > layerRank[from]) {
    if ((f " " header) in allowed) seen[f " " header] = 1
    else fail(f " includes " header " from " to "/, a layer above " from "/")
  }
  next
}
END {
  for (folder in sources)
    if (sources[folder] > mostSources)
      fail(folder "/ holds " sources[folder] " sources, over the " mostSources " a folder may hold; split it by concern")
  for (key in allowed)
    if (!(key in seen)) fail(exceptionsFile ": \047" key "\047 no longer occurs; take it out")
  for (key in edges) {
    split(key, ends, " ")
    back = ends[2] " " ends[1]
    if (layerRank[ends[1]] < layerRank[ends[2]] && (back in edges))
      cycles[++ncycles] = sprintf("cycle: %s/ and %s/ include each other (%d up, %d down)",
                                  ends[1], ends[2], edges[key], edges[back])
  }
  for (i = 1; i <= ncycles; i++) print cycles[i] | "sort"
  close("sort")
  if (!bad) printf "folder layers: every include points down but the %d listed\n", length(allowed)
  exit bad
}' exceptionsFile="$exceptions" mostSources="$most_sources"

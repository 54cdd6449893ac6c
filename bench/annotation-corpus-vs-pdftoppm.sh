#!/usr/bin/env bash
# Every corpus page that carries annotations as the window shows it (folivo-shot, zoom 1) against
# pdftoppm at the same resolution: the share of each page's pixels that differ by more than
# 24/255 in a channel, through the display tests' corpus comparison. Prints every page's share,
# and beside it the share left when a pixel counts only where no pixel of the other drawing
# within one pixel agrees with it (either way round: an edge a pixel off is forgiven, a missing
# mark is not); then how many files have a page over 0.05 %: all of them, and those the
# comparison's table of known differences does not explain, and the same count by the one-pixel
# rule. Target: no file over 0.05 % that the table does not explain.
#   bash bench/annotation-corpus-vs-pdftoppm.sh [build folder] [corpus folder]
set -euo pipefail
build=${1:-build}
corpus=${2:-../shared/corpus}
tests="$build/tests/display_tests"
[ -x "$tests" ] || { echo "no $tests: build the project first" >&2; exit 1; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT

status=0
FOLIVO_CORPUS=$(realpath "$corpus") QT_QPA_PLATFORM=offscreen \
  "$tests" --gtest_filter='JXFolivoAnnotationPeerCorpusTest.*' >"$out" 2>&1 || status=$?

# Report lines: "<file> p<page>: <share> %, <share> % beyond a pixel[ (known: <why>)]".
awk -v limit=0.05 -v status="$status" '
  / p[0-9]+: [0-9.]+ %+, [0-9.]+ %+ beyond a pixel/ {
    file = $1; share = $3 + 0; near = $5 + 0; known = index($0, "(known:") > 0
    pages++
    if (share > limit) { overPages++; over[file] = 1; if (!known) unexplained[file] = 1 }
    if (near > limit) { nearOver[file] = 1; if (!known) nearUnexplained[file] = 1 }
    if (share > worst) { worst = share; worstPage = $1 " " $2 }
    if (near > worstNear) { worstNear = near; worstNearPage = $1 " " $2 }
    files[file] = 1
    printf "%-62s %8.3f %% %8.3f %%%s\n", $1 " " $2, share, near, known ? "  known" : ""
  }
  END {
    for (f in files) nfiles++
    for (f in over) nover++
    for (f in unexplained) nunexplained++
    for (f in nearOver) nnear++
    for (f in nearUnexplained) nnearUnexplained++
    printf "\n%d pages of %d files compared; %d pages over %.2f %%, worst %.3f %% (%s)\n", pages, nfiles, overPages, limit, worst, worstPage
    printf "beyond a pixel: worst %.3f %% (%s); files over %.2f %%: %d, not explained by the known differences: %d\n",
      worstNear, worstNearPage, limit, nnear, nnearUnexplained
    printf "files over %.2f %%: %d of %d; not explained by the known differences: %d: %s\n", limit, nover, nfiles, nunexplained,
      (nunexplained == 0 && status == 0 && pages > 0) ? "met" : "missed"
    if (status != 0) printf "the comparison failed (status %d)\n", status
  }' "$out"

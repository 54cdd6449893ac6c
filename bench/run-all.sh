#!/usr/bin/env bash
# Every benchmark in bench/ once, one after another: the scripts against their peers and the C++
# drivers no script runs, each with the fewest rounds that still give an honest figure (five where
# it takes rounds). Each one's whole output goes into a folder; then one table: per figure the
# benchmark, its figure, its peer's, the target, the spread of its rounds, met or missed, the load
# when the benchmark began and how long it ran. A benchmark that needs what is missing here (a
# program, a service, a scanner, a build of its driver) says "not run" and why.
#
#   bench/run-all.sh [BUILD]          run all (BUILD: default build), from the source tree's top
#   RUN_ALL_ONLY=REGEX                only the benchmarks whose name matches (grep -E)
#   RUN_ALL_OUT=DIR                   the output folder (default BUILD/bench-results/DATE-TIME)
#   RUN_ALL_TIMEOUT=SECONDS           a benchmark still running then is stopped (default 7200)
#   bench/run-all.sh --list           the benchmarks and their command lines; runs nothing
#   bench/run-all.sh --table DIR      the table again from a folder of an earlier run
#
# Run it on a quiet machine: the figures are wall times and peaks, and most scripts run their peer
# in the same run so that a ratio survives some load, but not a machine shared with builds. The
# whole run takes a few hours (see docs/benchmarks.md). Not part of ctest.
set -u
cd "$(dirname "$0")/.." || exit 1

mode=run
case "${1:-}" in
  --list) mode=list; shift ;;
  --table) mode=table; results="${2:-}"; shift 2 2>/dev/null || shift ;;
esac
BUILD="${1:-build}"
CORPUS="${FOLIVO_CORPUS:-../shared/corpus}"
TRACEMONKEY="$CORPUS/pdfjs/tracemonkey.pdf"
B="$BUILD/bench"

# name | programs it needs besides the build's | command line (run by bash from the tree's top)
plan() {
  cat <<EOF
annotation-corpus-vs-pdftoppm|pdftoppm|bash bench/annotation-corpus-vs-pdftoppm.sh $BUILD $CORPUS
combine-vs-qpdf|qpdf dbus-daemon|TRIES=5 bash bench/combine-vs-qpdf.sh $BUILD
content-vs-mutool|mutool|bash bench/content-vs-mutool.sh $B/content-bench $TRACEMONKEY 5
deskew-vs-convert|convert pdftoppm|bash bench/deskew-vs-convert.sh $BUILD $CORPUS
document-search-vs-pdftotext|pdftotext qpdf|bash bench/document-search-vs-pdftotext.sh $B/document-search-bench the 5
drop-vs-qpdf|qpdf|bash bench/drop-vs-qpdf.sh $BUILD
imager-vs-pdftoppm|pdftoppm|bash bench/imager-vs-pdftoppm.sh $BUILD $CORPUS
imprint-sharing||bash bench/imprint-sharing.sh $BUILD/tools/kvprobe
long-open-vs-pdftoppm|pdftoppm qpdf|bash bench/long-open-vs-pdftoppm.sh $BUILD 5
many-objects||bash bench/many-objects.sh $BUILD/tools/kvprobe
note-export-vs-curl|curl md5sum bc python3|bash bench/note-export-vs-curl.sh $BUILD 100 5
note-upload-vs-curl|curl python3|bash bench/note-upload-vs-curl.sh $BUILD 50 5
ocr-vs-tesseract|tesseract gs pdftoppm|bash bench/ocr-vs-tesseract.sh $B/ocr-bench $BUILD/plugins/FolivoOCR
open-vs-qpdf|qpdf|bash bench/open-vs-qpdf.sh $BUILD/tools/kvprobe
print-vs-lp|lp lpstat lpadmin pdftocairo pdfinfo qpdf|TRIES=5 bash bench/print-vs-lp.sh $BUILD
resample-vs-imagemagick|convert|bash bench/resample-vs-imagemagick.sh $BUILD
rotated-save||bash bench/rotated-save.sh $BUILD/tools/kvprobe
save-vs-mutool|mutool qpdf|bash bench/save-vs-mutool.sh $BUILD 5
save-vs-qpdf|qpdf|bash bench/save-vs-qpdf.sh $BUILD/tools/kvprobe
scan-vs-scanimage|scanimage|bash bench/scan-vs-scanimage.sh $BUILD
scanned-form-vs-pdftoppm|pdftoppm python3|bash bench/scanned-form-vs-pdftoppm.sh $BUILD 5
script-calls|dbus-daemon|bash bench/script-calls.sh $BUILD
search-text-vs-pdftotext|pdftotext qpdf|bash bench/search-text-vs-pdftotext.sh $B/search-bench 1000 5
select-all-view-vs-pdftotext|pdftotext qpdf|bash bench/select-all-view-vs-pdftotext.sh $BUILD 5
select-all-vs-pdftotext|pdftotext qpdf|bash bench/select-all-vs-pdftotext.sh $B/textsel-bench 5
split-vs-qpdf|qpdf dbus-daemon|bash bench/split-vs-qpdf.sh $BUILD
svg-tree-vs-xmlwf|xmlwf|bash bench/svg-tree-vs-xmlwf.sh $BUILD
thumbnails-vs-pdftoppm|pdftoppm|bash bench/thumbnails-vs-pdftoppm.sh $BUILD $CORPUS
thumbview-vs-pdftoppm|pdftoppm qpdf|bash bench/thumbview-vs-pdftoppm.sh $BUILD $CORPUS 5
transparency-vs-convert|convert|bash bench/transparency-vs-convert.sh $BUILD 5
undo-vs-qpdf|qpdf|bash bench/undo-vs-qpdf.sh $BUILD
view-scroll|qpdf|bash bench/view-scroll.sh $BUILD $CORPUS
walk-vs-mutool|mutool qpdf|bash bench/walk-vs-mutool.sh $BUILD/tools/kvprobe 5
webimport-vs-serial||bash bench/webimport-vs-serial.sh $B/webimport-bench
window-memory|qpdf|bash bench/window-memory.sh $BUILD 5
first-page-words-vs-pdftotext|pdftotext python3|python3 bench/first-page-words-vs-pdftotext.py $BUILD/tools/kvprobe $CORPUS
page-text-gate|python3|python3 bench/page-text-gate.py $BUILD/tools/kvprobe $CORPUS
arrange-bench||QT_QPA_PLATFORM=offscreen $B/arrange-bench
drag-bench||QT_QPA_PLATFORM=offscreen $B/drag-bench $TRACEMONKEY
edam-bench||$B/edam-bench 5
edam-sync-bench||$B/edam-sync-bench 5
field-bench||QT_QPA_PLATFORM=offscreen $B/field-bench 5
gradient-bench||QT_QPA_PLATFORM=offscreen $B/gradient-bench 5
library-bench||QT_QPA_PLATFORM=offscreen $B/library-bench
look-composition-bench||QT_QPA_PLATFORM=offscreen $B/look-composition-bench
mark-painter-bench||QT_QPA_PLATFORM=offscreen $B/mark-painter-bench $TRACEMONKEY 5
path-bench||$B/path-bench 5
scribble-bench||QT_QPA_PLATFORM=offscreen $B/scribble-bench $TRACEMONKEY
selection-bench||QT_QPA_PLATFORM=offscreen $B/selection-bench $TRACEMONKEY
text-edit-bench||QT_QPA_PLATFORM=offscreen $B/text-edit-bench 5
text-layout-bench||QT_QPA_PLATFORM=offscreen $B/text-layout-bench 5
EOF
}

# The peer each benchmark is measured against, as its output names it: its first line naming the
# peer with a figure is the peer's figure in the table.
peer_of() {
  case "$1" in
    *-vs-*) echo "${1##*-vs-}" ;;
    edam-bench | edam-sync-bench) echo "Thrift" ;;
    script-calls) echo "Peer.Ping" ;;
    *) echo "" ;;
  esac
}

# The table from a folder of outputs (NAME.out, NAME.meta: "load seconds status").
table() {
  local dir="$1"
  printf '%-30s | %-44s | %-34s | %-22s | %-22s | %-12s | %5s | %7s\n' \
    benchmark figure "peer's figure" target spread verdict load ran
  printf '%s\n' "$(printf '%.0s-' $(seq 190))"
  plan | while IFS='|' read -r name _ _; do
    [ -f "$dir/$name.meta" ] || continue
    read -r load seconds status <"$dir/$name.meta"
    awk -v name="$name" -v load="$load" -v seconds="$seconds" -v status="$status" -v peer="$(peer_of "$name")" '
      function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
      function cut(s, n) { s = trim(s); gsub(/[ \t]+/, " ", s); return length(s) > n ? substr(s, 1, n - 1) "~" : s }
      function row(figure, peerfig, target, spread, verdict) {
        printf "%-30s | %-44s | %-34s | %-22s | %-22s | %-12s | %5s | %6ss\n", name, cut(figure, 44), cut(peerfig, 34),
          cut(target, 22), cut(spread, 22), cut(verdict, 22), load, seconds
        name = "  \""  # later rows of the same benchmark
      }
      { lines[++n] = $0 }
      # A heading (a line at the margin without a target) names what the indented lines under it measure.
      /^[^ \t]/ && !/target/ { heading[n] = $0 }
      # The peer figure: the first line that names the peer and holds a number, not a target line.
      peer != "" && peerline == "" && index(tolower($0), tolower(peer)) && /[0-9]/ && !/target/ { peerline = $0 }
      END {
        if (status == "notrun") { row("not run or failed: " lines[n], "", "", "", ""); exit }
        if (status == "timeout") { row("stopped: ran past the time limit", "", "", "", ""); exit }
        for (i = 1; i <= n; i++) {
          line = lines[i]
          if (i in heading) section = heading[i]
          # A figure with its verdict: a line naming its target, or a row of a table ending in one.
          if (!((line ~ /target/ && line ~ /(met|missed|pass|FAIL)/) || line ~ /[ :](met|missed|pass|FAIL)[).]*$/)) continue
          found++
          # Every verdict on the line (a line may hold two targets), in order.
          verdict = ""; rest = line
          while (match(rest, /not met|missed|met|pass|FAIL/)) {
            verdict = verdict (verdict == "" ? "" : "/") substr(rest, RSTART, RLENGTH)
            rest = substr(rest, RSTART + RLENGTH)
          }
          target = ""
          if (match(line, /target[^):]*/)) target = substr(line, RSTART + 7, RLENGTH - 7)
          spread = ""
          if (match(line, /[0-9.]+( [a-zA-Z]+)? ?(to|–) ?[0-9.]+/)) spread = substr(line, RSTART, RLENGTH)
          # The figure: what the line says before its target, without the spread.
          figure = line
          sub(/ *\(target.*$/, "", figure); sub(/[ ;]*target.*$/, "", figure)
          # A target on a line of its own refers to the figure on the line above.
          if (figure ~ /^[ \t]*$/ && i > 1) {
            figure = lines[i - 1]
            if (spread == "" && match(figure, /[0-9.]+( [a-zA-Z]+)? ?(to|–) ?[0-9.]+/)) spread = substr(figure, RSTART, RLENGTH)
          }
          if (spread != "") { s = index(figure, spread); if (s) figure = substr(figure, 1, s - 1) substr(figure, s + length(spread)) }
          gsub(/\( *\)|\(, *[^)]*\)/, "", figure)
          peerfig = ""
          if (match(line, /ours *\/ *[^):]+/)) { peerfig = "ratio to " substr(line, RSTART + 7, RLENGTH - 7); gsub(/ *\(?ours *\/ *[^):]+\)?/, "", figure) }
          at = peerfig != "" ? 0 : peer != "" ? index(tolower(figure), tolower(peer)) : 0
          # "ours / peer: 0.8" is a ratio to the peer, not a figure of the peer.
          if (at > 1 && substr(figure, 1, at - 1) ~ /\/ *$/) peerfig = "ratio to " peer
          else if (at > 1) { peerfig = substr(figure, at); figure = substr(figure, 1, at - 1); sub(/[ ,]+$/, "", figure) }
          else if (peerfig == "" && peerline != "") peerfig = peerline
          if (line ~ /^[ \t]/ && section != "") figure = cut(section, 18) ": " trim(figure)
          if (spread == "") spread = "-"
          row(figure, peerfig, target, spread, verdict)
        }
        if (!found) {
          # No target printed: its last line that holds a figure.
          for (i = n; i > 0 && lines[i] !~ /[0-9]/; i--) ;
          row(i ? lines[i] : "(no output)", peerline, "none printed", "", status == "0" ? "-" : "exit " status)
        } else if (status != "0")
          row("(exit " status ")", "", "", "", "")
      }' "$dir/$name.out"
  done
}

case "$mode" in
  list) plan | awk -F'|' '{ printf "%-30s %s\n", $1, $3 }'; exit 0 ;;
  table) [ -d "$results" ] || { echo "run-all: no folder $results" >&2; exit 1; }; table "$results"; exit 0 ;;
esac

[ -d "$B" ] || { echo "run-all: no $B (run make build)" >&2; exit 1; }
OUT="${RUN_ALL_OUT:-$BUILD/bench-results/$(date +%Y%m%d-%H%M%S)}"
mkdir -p "$OUT" || exit 1
LIMIT="${RUN_ALL_TIMEOUT:-7200}"
echo "run-all: outputs in $OUT"

plan | while IFS='|' read -r name needs command; do
  [ -n "${RUN_ALL_ONLY:-}" ] && ! grep -Eq -- "$RUN_ALL_ONLY" <<<"$name" && continue
  load=$(cut -d' ' -f1 /proc/loadavg)
  missing=""
  for tool in $needs; do command -v "$tool" >/dev/null || missing="$missing $tool"; done
  driver=$(grep -o "$B/[a-z-]*" <<<"$command" | head -1)
  if [ -n "$missing" ]; then
    echo "no$missing here" >"$OUT/$name.out"; echo "$load 0 notrun" >"$OUT/$name.meta"
  elif [ -n "$driver" ] && [ ! -x "$driver" ]; then
    echo "no $driver (a sanitizer build has no benchmarks)" >"$OUT/$name.out"; echo "$load 0 notrun" >"$OUT/$name.meta"
  else
    echo "run-all: $name (load $load): $command"
    start=$(date +%s)
    timeout --kill-after=60 "$LIMIT" bash -c "$command" </dev/null >"$OUT/$name.out" 2>&1
    status=$?
    seconds=$(($(date +%s) - start))
    if [ "$status" = 124 ] || [ "$status" = 137 ]; then
      status=timeout
    elif [ "$status" != 0 ] && ! grep -q target "$OUT/$name.out"; then
      # A script that cannot run here says why on its last line and exits 1.
      status=notrun
    fi
    echo "$load $seconds $status" >"$OUT/$name.meta"
  fi
done

table "$OUT" | tee "$OUT/table.txt"

#!/usr/bin/env bash
# Printing long documents: a 504-page file (the corpus's tracemonkey.pdf 36 times over, merged
# by qpdf) and a 500-page text listing (print-bench text).
#  - Composing the print job on A4 sheets (print-bench compose: open the file, write the job)
#    against `pdftocairo -pdf` of the same file, both timed as whole runs of a program, best of
#    TRIES (default 1). Targets: time <= 0.2 x pdftocairo; the job <= 1.5 x the source's size.
#  - Printing to a completed job through a scheduler of the script's own (cupsd from a
#    temporary folder, a file: queue on cups-filters' generic PDF printer, A4 media): compose
#    and submit (print-bench print) against `lp` of the source, each until the scheduler says
#    the job is completed. Target: <= 1.5 x lp.
# Reports and exits 0 whether or not the targets are met (1 only when it cannot run). Runs as
# root or as an ordinary user. Not part of ctest.
#
#   bench/print-vs-lp.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
TRIES="${TRIES:-1}"
BENCH="$BUILD/bench/print-bench"
NAME=print-vs-lp
[ -x "$BENCH" ] || { echo "$NAME: no $BENCH (run make build)"; exit 1; }
for tool in qpdf pdftocairo pdfinfo lp lpstat lpadmin; do
  command -v "$tool" >/dev/null || { echo "$NAME: $tool missing"; exit 1; }
done
CUPSD=$(command -v cupsd || echo /usr/sbin/cupsd)
PPD=/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd
[ -x "$CUPSD" ] && [ -f "$PPD" ] || { echo "$NAME: cupsd or cups-filters missing"; exit 1; }
CORPUS="${FOLIVO_CORPUS:-../shared/corpus}"
[ -d "$CORPUS" ] || CORPUS=/work/shared/corpus
SOURCE="$CORPUS/pdfjs/tracemonkey.pdf"
[ -f "$SOURCE" ] || { echo "$NAME: no $SOURCE"; exit 1; }

# Short, so that the scheduler's socket path stays within the 107 bytes a socket may have.
work="$(mktemp -d /tmp/print-vs-lp.XXXXXX)"
cupsd_pid=""
cleanup() {
  if [ -n "$cupsd_pid" ]; then kill "$cupsd_pid" 2>/dev/null || true; wait "$cupsd_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
. bench/fastest.sh

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
kb() { echo $(( $(stat -c %s "$1") / 1024 )); }

copies=()
for _ in $(seq 36); do copies+=("$SOURCE"); done
qpdf --empty --pages "${copies[@]}" -- "$work/tracemonkey-504.pdf"
"$BENCH" text 500 "$work/text-500.pdf" 2>/dev/null

printf '%-18s %5s %9s %10s %13s %7s %8s %9s %8s\n' document pages "source KB" "compose s" "pdftocairo s" ratio "job KB" "job/src" "cairo KB"
for doc in tracemonkey-504 text-500; do
  in="$work/$doc.pdf"
  ours=$(fastest "$BENCH" compose "$in" "$work/$doc-job.pdf")
  cairo=$(fastest pdftocairo -pdf "$in" "$work/$doc-cairo.pdf")
  [ -s "$work/$doc-job.pdf" ] || { echo "$NAME: no job composed of $doc"; exit 1; }
  printf '%-18s %5s %9s %10s %13s %7s %8s %9s %8s\n' "$doc" "$(pdfinfo "$in" | awk '/^Pages:/ {print $2}')" "$(kb "$in")" \
    "$ours" "$cairo" "$(ratio "$ours" "$cairo")" "$(kb "$work/$doc-job.pdf")" \
    "$(ratio "$(stat -c %s "$work/$doc-job.pdf")" "$(stat -c %s "$in")")" "$(kb "$work/$doc-cairo.pdf")"
done
echo "targets: compose ratio <= 0.20, job/src <= 1.50"

# The scheduler: everything in its folder, anyone on its socket may do anything. Its filters run
# as "lp" under root and must reach its folder.
chmod 755 "$work"
d="$work/cupsd"
mkdir -p "$d"/{spool,tmp,cache,state,log,ppd}
cat > "$d/cupsd.conf" <<EOF
Listen $d/cups.sock
LogLevel warn
MaxLogSize 0
ErrorPolicy abort-job
WebInterface No
Browsing No
BrowseLocalProtocols none
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
EOF
cat > "$d/cups-files.conf" <<EOF
ServerRoot $d
RequestRoot $d/spool
TempDir $d/tmp
CacheDir $d/cache
StateDir $d/state
ErrorLog $d/log/error_log
AccessLog $d/log/access_log
PageLog $d/log/page_log
FileDevice Yes
EOF
# As root cupsd runs its filters as "lp"; anyone else it must be told to run them as themselves.
if [ "$(id -u)" -ne 0 ]; then
  printf 'User %s\nGroup %s\nSystemGroup %s\n' "$(id -un)" "$(id -gn)" "$(id -gn)" >> "$d/cups-files.conf"
fi
"$CUPSD" -f -c "$d/cupsd.conf" -s "$d/cups-files.conf" >"$d/log/stdout" 2>&1 &
cupsd_pid=$!
export CUPS_SERVER="$d/cups.sock"
unset LPDEST PRINTER
# lpstat -r answers 0 either way: its words tell.
answers() { lpstat -r 2>/dev/null | grep -qx "scheduler is running"; }
for _ in $(seq 200); do answers && break; sleep 0.05; done
answers || { echo "$NAME: cupsd did not start"; cat "$d/log/stdout" "$d/log/error_log" 2>/dev/null; exit 1; }
lpadmin -p q -E -v "file://$d/out.pdf" -P "$PPD" 2>/dev/null

# Waits until the scheduler lists job q-ID as finished (the pages printed, reported below, tell
# a completed job from one that stopped); fails after ten minutes.
completed() {
  for _ in $(seq 12000); do
    lpstat -W completed -o q 2>/dev/null | grep -q "^q-$1 " && return 0
    sleep 0.05
  done
  return 1
}
ours_print() {
  local id
  id=$("$BENCH" print "$1" q 2>"$work/print-bench.err") || { cat "$work/print-bench.err" >&2; return 1; }
  completed "$id"
}
lp_print() {
  local id
  id=$(lp -d q -o media=iso_a4_210x297mm -t lp "$1" | sed -n 's/^request id is q-\([0-9]*\).*/\1/p') && completed "$id"
}
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" || { echo "$NAME: failed: $*" >&2; cat "$d/log/error_log" >&2 2>/dev/null; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

printf '\n%-18s %8s %7s %7s %9s %8s\n' "to a completed job" "ours s" "lp s" ratio "ours pages" "lp pages"
for doc in tracemonkey-504 text-500; do
  in="$work/$doc.pdf"
  ours=$(seconds ours_print "$in")
  ours_pages=$(pdfinfo "$d/out.pdf" | awk '/^Pages:/ {print $2}')
  peer=$(seconds lp_print "$in")
  peer_pages=$(pdfinfo "$d/out.pdf" | awk '/^Pages:/ {print $2}')
  printf '%-18s %8s %7s %7s %9s %8s\n' "$doc" "$ours" "$peer" "$(ratio "$ours" "$peer")" "$ours_pages" "$peer_pages"
done
echo "target: ratio <= 1.50"

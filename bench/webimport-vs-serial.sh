#!/usr/bin/env bash
# The web-page import of a generated 50-page local site (an index and 49 linked pages) against
# the same loader printing the same pages one after another, in the same run.
#
#   bench/webimport-vs-serial.sh [BENCH] [PAGES]
#
# BENCH: the driver of an optimised build (default build/bench/webimport-bench). Each run's loader
# is prepared as the dialog prepares the import's when it opens, and starts once its pages are up.
# Prints both runs in pages per minute, the peak memory of the program with its web engine
# processes, and whether the target was met: the import within 0.5 x the serial time; then the
# import with Create pressed as soon as the dialog opens, for comparison. Also prints where the
# import's time goes (see webimport-bench.cpp).
# Exits 0 whatever the figures (1 only when it cannot run). Not part of ctest.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
BENCH="${1:-build/bench/webimport-bench}"
PAGES="${2:-50}"
NAME=webimport-vs-serial
[ -x "$BENCH" ] || { echo "$NAME: no driver at $BENCH (build the bench targets)"; exit 1; }
out=$("$BENCH" "$PAGES" 2>/dev/null) || { echo "$NAME: the driver failed"; echo "$out"; exit 1; }
serial=$(awk '/^serial/ { print $4 }' <<<"$out")
import=$(awk '/^import/ { print $4 }' <<<"$out")
joined=$(awk '/^import/ { print $7 }' <<<"$out")
peak=$(awk '/^peak/ { print $3 }' <<<"$out")
echo "processors: $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v p="$PAGES" -v s="$serial" 'BEGIN { printf "serial: %d pages in %.2f s, %.0f pages per minute\n", p, s, p * 60 / s }'
awk -v p="$PAGES" -v s="$import" -v j="$joined" 'BEGIN { printf "import: %d pages in %.2f s, %.0f pages per minute (%d joined)\n", p, s, p * 60 / s, j }'
echo "peak memory with the web engine's processes: $peak MB"
# Where the import's time goes: the loader alone with every page at once, a page's mean time in
# each run, the join, and the main thread's share.
grep -E '^(serial|parallel|loaded|main thread|prepared)' <<<"$out" | sed 's/^/  /'
ratio=$(awk -v a="$import" -v b="$serial" 'BEGIN { printf "%.2f", a / b }')
verdict=$(awk -v v="$ratio" 'BEGIN { print (v + 0 <= 0.5) ? "met" : "missed" }')
echo "import / serial: $ratio (target <= 0.5): $verdict"
# Create pressed as the dialog opens: its pages start with the import, as before they were prepared.
atonce=$(awk '/^at once/ { print $5 }' <<<"$out")
awk -v a="$atonce" -v b="$serial" 'BEGIN { printf "with Create pressed at once: %.2f s, %.2f of the serial time\n", a, a / b }'

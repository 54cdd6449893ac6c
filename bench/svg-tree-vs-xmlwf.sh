#!/usr/bin/env bash
# A generated drawing of about SIZE_MB megabytes (groups each holding a path with 12 points of
# path data and a text) read into the XML tree (svg-tree-bench), against `xmlwf` checking the same
# file in the same run; peak memory of both from GNU time -v.
#
#   bench/svg-tree-vs-xmlwf.sh [BUILD] [SIZE_MB]
#
# BUILD: an optimised build folder (default build). SIZE_MB: default 50. Targets: the tree's time
# within 5 x xmlwf's, and its peak memory under 8 x the file size (the input is held whole). The
# script reports and exits 0 whether or not they are met (1 only when it cannot run).
# Not part of ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
SIZE_MB="${2:-50}"
BENCH="$BUILD/bench/svg-tree-bench"
[ -x "$BENCH" ] || { echo "svg-tree-vs-xmlwf: no $BENCH (run make build)"; exit 1; }
command -v xmlwf >/dev/null || { echo "svg-tree-vs-xmlwf: xmlwf missing (package expat)"; exit 1; }
[ -x /usr/bin/time ] || { echo "svg-tree-vs-xmlwf: GNU time missing"; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 - "$work/in.svg" "$SIZE_MB" <<'PY'
import sys
path, megabytes = sys.argv[1], int(sys.argv[2])
target = megabytes * 1000 * 1000
with open(path, "w") as f:
    f.write('<svg xmlns="http://www.w3.org/2000/svg" width="1000" height="1000">\n')
    written, i = 0, 0
    while written < target:
        points = " ".join(f"{(i * 7 + k * 13) % 997}.{k} {(i * 11 + k * 5) % 991}.{k}" for k in range(12))
        group = (f'<g id="e_Mark_x2C__{i}">\n  <path id="p{i}" d="M {points} Z" stroke-width="1.5" fill="none"/>\n'
                 f'  <text x="{i % 1000}" y="{i % 977}">mark number {i}</text>\n</g>\n')
        f.write(group)
        written += len(group)
        i += 1
    f.write("</svg>\n")
PY
bytes=$(stat -c %s "$work/in.svg")

# "<seconds> <peak kB>" of a command, from GNU time -v. The seconds are CPU time (user and
# system): on a machine shared with builds, wall time measured the neighbours as much as the code.
measure() {
  /usr/bin/time -v "$@" >"$work/out" 2>"$work/time" || { cat "$work/out" "$work/time"; exit 1; }
  local user system kb
  user=$(sed -n 's/.*User time (seconds): //p' "$work/time")
  system=$(sed -n 's/.*System time (seconds): //p' "$work/time")
  kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time")
  echo "$(echo "$user + $system" | bc) $kb"
}

best_xmlwf=""; best_tree=""; tree_kb=0; xmlwf_kb=0
for run in 1 2 3; do
  read -r s kb < <(measure xmlwf "$work/in.svg")
  if [ -z "$best_xmlwf" ] || [ "$(echo "$s < $best_xmlwf" | bc)" = 1 ]; then best_xmlwf=$s; xmlwf_kb=$kb; fi
  read -r s kb < <(measure "$BENCH" "$work/in.svg")
  if [ -z "$best_tree" ] || [ "$(echo "$s < $best_tree" | bc)" = 1 ]; then best_tree=$s; tree_kb=$kb; fi
done
cat "$work/out"
printf 'file: %.1f MB\n' "$(echo "$bytes / 1000000" | bc -l)"
printf 'xmlwf: %.2f s CPU, peak %d MB (best of 3)\n' "$best_xmlwf" "$((xmlwf_kb / 1024))"
printf 'tree (whole process, reading the file included): %.2f s CPU, peak %d MB (best of 3)\n' "$best_tree" "$((tree_kb / 1024))"
printf 'tree / xmlwf time: %.2f x (target <= 5)\n' "$(echo "$best_tree / $best_xmlwf" | bc -l)"
printf 'tree peak / file size: %.2f x (target < 8)\n' "$(echo "$tree_kb * 1024 / $bytes" | bc -l)"
exit 0

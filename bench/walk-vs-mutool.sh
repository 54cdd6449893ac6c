#!/usr/bin/env bash
# Open of a 1,400-page, 96 MB file (bench/long-file.sh) and a walk over every page (`kvprobe
# info`: the page count and each page's boxes and rotation) against `mutool pages` on the same
# file, in the same run, best of ROUNDS (default 5) each, the two runs of a round side by side.
#
#   bench/walk-vs-mutool.sh [KVPROBE] [ROUNDS]
#
# CPU=N pins both programs to processor N (taskset), so a loaded machine's scheduling weighs on
# both alike.
#
# Targets: wall time <= 1.0 x mutool's, peak memory <= 2 x mutool's. The probe's footprint on a
# 1 MB file (the libraries the engine loads: Qt and the platform layer) is printed so the open's
# share of the peak can be told; the target is judged on the whole peak. Reports; exits 0 whether or not
# the targets are met (1 only when it cannot run). Not part of ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
KVPROBE="${1:-build/tools/kvprobe}"
ROUNDS="${2:-5}"
NAME=walk-vs-mutool
[ -x "$KVPROBE" ] || { echo "$NAME: no probe at $KVPROBE (run make build)"; exit 1; }
[ -x /usr/bin/time ] || { echo "$NAME: /usr/bin/time missing"; exit 1; }
command -v mutool >/dev/null || { echo "$NAME: mutool missing"; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source bench/long-file.sh

# SECONDS USER_SECONDS PEAK_KB of one run.
pin=()
[ -n "${CPU:-}" ] && pin=(taskset -c "$CPU")
run() {
  /usr/bin/time -f "%e %U %M" -o "$work/time.log" "${pin[@]}" "$@" >"$work/out.log" 2>"$work/err.log" \
    || { echo "$NAME: failed: $*" >&2; cat "$work/err.log" >&2; exit 1; }
  cat "$work/time.log"
}

ow="" ou="" om="" mw="" mu="" mm=""
for _ in $(seq "$ROUNDS"); do
  read -r w u m < <(run "$KVPROBE" info "$work/long.pdf")
  if [ -z "$ow" ] || awk -v a="$w" -v b="$ow" 'BEGIN { exit !(a < b) }'; then ow=$w; ou=$u; fi; om=$m
  read -r w u m < <(run mutool pages "$work/long.pdf")
  if [ -z "$mw" ] || awk -v a="$w" -v b="$mw" 'BEGIN { exit !(a < b) }'; then mw=$w; mu=$u; fi; mm=$m
done
read -r _ _ idle < <(run "$KVPROBE" info "$work/short.pdf")
awk -v ow="$ow" -v ou="$ou" -v om="$om" -v mw="$mw" -v mu="$mu" -v mm="$mm" -v idle="$idle" 'BEGIN {
  ratio = mw > 0 ? ow / mw : 0
  peak = mm > 0 ? om / mm : 0
  printf "kvprobe info: %.2f s (user %.2f s), peak %.1f MB (on a 1 MB file: %.1f MB)\n", ow, ou, om / 1024, idle / 1024
  printf "mutool pages: %.2f s (user %.2f s), peak %.1f MB\n", mw, mu, mm / 1024
  printf "time ratio (ours / mutool): %.2f (target <= 1.0): %s\n", ratio, ratio <= 1.0 ? "met" : "missed"
  printf "peak ratio (ours / mutool): %.2f (target <= 2.0): %s\n", peak, peak <= 2.0 ? "met" : "missed"
}'
